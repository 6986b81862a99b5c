#include "platform/linux/HostReportStream.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// The mode a new file gets from the user's umask, as a shell's > would give it.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// `bytes` as the whole of `path`: written beside it under a name of its own,
// then renamed over it, so that a reader finds the old file or the new one,
// never a part. 0, or the errno of what failed (nothing is left behind).
int ReplaceWhole(const std::string& path, const std::string& bytes, mode_t mode) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  if (fchmod(fd, mode) != 0 || !WriteAll(fd, bytes.data(), bytes.size())) error = errno != 0 ? errno : EIO;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) unlink(temporary.c_str());
  return error;
}

class HostReportStream final : public ReportStream {
 public:
  HostReportStream(int fd, bool outputClosed) : fd_(fd), outputClosed_(outputClosed) {
    // A reader that has gone is the end of the report, not a reason to die.
    signal(SIGPIPE, SIG_IGN);
  }

  bool ShowsColour() const override { return Caps().has_value(); }

  void Write(std::string_view utf8) override { line_.append(utf8); }

  void WriteInColour(std::uint8_t colour, std::string_view utf8) override {
    const std::optional<TerminalCapabilities>& caps = Caps();
    if (!caps) {
      line_.append(utf8);
      return;
    }
    // From a black-on-black pen only the foreground changes.
    line_ += caps->resetAttributes + AttributeChange(*caps, std::uint8_t{0x00}, colour & 0x0F);
    line_.append(utf8);
    line_ += caps->resetAttributes;
  }

  bool EndLine() override {
    line_.push_back('\n');
    if (file_) {
      report_ += line_;
    } else if (!gone_ && !failed_) {
      // A stop asked meanwhile lets the report end whole.
      Send(line_);
    }
    line_.clear();
    return !gone_ && !failed_;
  }

  bool EndReport() override {
    if (!file_ || failed_) return !gone_ && !failed_;
    if (const int error = ReplaceWhole(*file_, report_, mode_); error != 0) Fail(error, *file_);
    report_.clear();
    return !failed_;
  }

  void ReplaceFileEachReport(const std::string& path) override {
    file_ = path;
    mode_ = NewFileMode();
    caps_.reset();
    capsKnown_ = true;
  }

  bool Failed() const override { return failed_; }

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
      // Asking for no event still reports the reader's end of a pipe closing;
      // a report written to a file has no reader to watch.
      pollfd p{file_ ? -1 : fd_, 0, 0};
      const int n = poll(&p, 1, static_cast<int>(left));
      if (n > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) gone_ = true;
    }
    return false;
  }

  bool StopAsked() const override { return stopAsked != 0 || gone_ || failed_; }

 private:
  // Whether the output is a colour terminal, and how to colour on it: looked
  // at when a report first asks, so that a report without colour (JSON, the
  // metrics) reads no terminal description.
  const std::optional<TerminalCapabilities>& Caps() const {
    if (!capsKnown_) {
      caps_ = ColourTerminal(fd_);
      capsKnown_ = true;
    }
    return caps_;
  }

  void Send(const std::string& bytes) {
    if (outputClosed_) return Fail(EBADF);
    errno = 0;
    if (WriteAll(fd_, bytes.data(), bytes.size())) return;
    // A closed pipe is only the reader gone: it has all it wanted.
    if (errno == EPIPE) {
      gone_ = true;
      return;
    }
    Fail(errno != 0 ? errno : EIO);
  }

  // Said at once, and once: the run ends with it.
  void Fail(int error, const std::string& what = "") {
    if (!failed_) TellWriteError(error, what);
    failed_ = true;
  }

  int fd_;
  bool outputClosed_;
  mutable std::optional<TerminalCapabilities> caps_;
  mutable bool capsKnown_ = false;
  std::string line_;
  std::optional<std::string> file_;
  mode_t mode_ = 0644;
  std::string report_;
  bool gone_ = false;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<ReportStream> OpenReportStream(int fd, bool outputClosed) {
  return std::make_unique<HostReportStream>(fd, outputClosed);
}

}  // namespace tarvole
