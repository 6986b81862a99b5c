#include "platform/linux/HostReportStream.h"

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include "platform/linux/SystemCalls.h"
#include "platform/linux/terminal/TerminalCapabilities.h"
#include "platform/linux/terminal/TerminalConsole.h"

namespace tarvole {
namespace {

volatile std::sig_atomic_t stopAsked = 0;

void OnStopSignal(int) { stopAsked = 1; }

// The pen for one coloured piece: the terminal's own pen, then the colour's
// foreground alone, so the piece sits on the user's background as the rest of
// the line does.
std::optional<TerminalCapabilities> ColourTerminal(int fd) {
  if (!isatty(fd)) return std::nullopt;
  const TerminalSetup setup = TerminalSetupFromEnvironment();
  if (setup.noColour) return std::nullopt;
  auto caps = LoadTerminalCapabilities(setup.term);
  if (!caps || caps->colours == 0) return std::nullopt;
  return caps;
}

class HostReportStream final : public ReportStream {
 public:
  explicit HostReportStream(int fd) : fd_(fd), caps_(ColourTerminal(fd)) {
    // A reader that has gone is the end of the report, not a reason to die.
    signal(SIGPIPE, SIG_IGN);
  }

  bool ShowsColour() const override { return caps_.has_value(); }

  void Write(std::string_view utf8) override { line_.append(utf8); }

  void WriteInColour(std::uint8_t colour, std::string_view utf8) override {
    if (!caps_) {
      line_.append(utf8);
      return;
    }
    // From a black-on-black pen only the foreground changes.
    line_ += caps_->resetAttributes + AttributeChange(*caps_, std::uint8_t{0x00}, colour & 0x0F);
    line_.append(utf8);
    line_ += caps_->resetAttributes;
  }

  bool EndLine() override {
    line_.push_back('\n');
    if (!gone_ && !WriteAll(fd_, line_.data(), line_.size())) gone_ = true;
    line_.clear();
    return !gone_;
  }

  void StopOnSignals() override {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the wait between passes is cut short by the signal.
    action.sa_flags = 0;
    for (const int s : {SIGINT, SIGTERM}) sigaction(s, &action, nullptr);
  }

  bool Wait(int milliseconds) override {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!StopAsked()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return true;
      // Asking for no event still reports the reader's end of a pipe closing.
      pollfd p{fd_, 0, 0};
      const int n = poll(&p, 1, static_cast<int>(left));
      if (n > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) gone_ = true;
    }
    return false;
  }

  bool StopAsked() const override { return stopAsked != 0 || gone_; }

 private:
  int fd_;
  std::optional<TerminalCapabilities> caps_;
  std::string line_;
  bool gone_ = false;
};

}  // namespace

std::unique_ptr<ReportStream> OpenReportStream(int fd) { return std::make_unique<HostReportStream>(fd); }

}  // namespace tarvole
