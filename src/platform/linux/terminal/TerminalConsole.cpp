#include "platform/linux/terminal/TerminalConsole.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/Cp437.h"
#include "platform/linux/terminal/TerminalCapabilities.h"
#include "platform/linux/terminal/TerminalKeyboard.h"
#include "platform/linux/terminal/TerminalLights.h"
#include "platform/linux/terminal/TerminalRenderer.h"
#include "platform/linux/terminal/TerminalRestore.h"
#include "platform/linux/SystemCalls.h"

namespace tarvole {
namespace {

using Clock = std::chrono::steady_clock;

struct WindowSize {
  int columns = 80;
  int rows = 25;
};

std::optional<WindowSize> QueryWindowSize(int fd) {
  winsize size{};
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return WindowSize{size.ws_col, size.ws_row};
}

// Whether the answer to a query written on one descriptor can be read on the
// other. /dev/tty has a device number of its own, so the session tells.
bool SameTerminal(int a, int b) {
  if (a == b) return true;
  struct stat sa{}, sb{};
  if (fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && sa.st_rdev == sb.st_rdev) return true;
  const pid_t sessionA = tcgetsid(a);
  return sessionA >= 0 && sessionA == tcgetsid(b);
}

void SleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Row text as UTF-8 glyphs with trailing blanks trimmed: the transcript form.
std::string RowLine(const std::vector<Cell>& cells, std::size_t first) {
  std::string line;
  for (std::size_t i = first; i < first + TextScreen::kColumns; ++i) AppendGlyphUtf8(line, cells[i].character);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Everything the console needs from the world, gathered before the model is
// built (the model's height is the terminal's).
struct Start {
  TerminalSetup setup;
  std::optional<TerminalCapabilities> caps;
  int keyboardFd = -1;
  bool ownsKeyboardFd = false;
  WindowSize size;
};

Start Gather(const TerminalSetup& setup) {
  Start start;
  start.setup = setup;
  if (setup.keyboardFd >= 0) {
    start.keyboardFd = setup.keyboardFd;
  } else {
    start.keyboardFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    start.ownsKeyboardFd = start.keyboardFd >= 0;
    if (start.keyboardFd < 0) start.keyboardFd = STDIN_FILENO;
  }
  if (isatty(setup.outputFd)) start.caps = LoadTerminalCapabilities(setup.term);
  if (start.caps) {
    auto size = QueryWindowSize(setup.outputFd);
    if (!size) size = QueryWindowSize(start.keyboardFd);
    if (size) start.size = *size;
  }
  return start;
}

class TerminalConsole final : public Console {
 public:
  explicit TerminalConsole(Start start)
      : Console(start.caps ? start.size.rows : TextScreen::kSavedRows),
        setup_(start.setup),
        live_(start.caps.has_value()),
        caps_(start.caps ? std::move(*start.caps) : TerminalCapabilities{}),
        keyboardFd_(start.keyboardFd),
        ownsKeyboardFd_(start.ownsKeyboardFd),
        keyboard_(start.keyboardFd),
        lights_(isatty(start.keyboardFd) ? start.keyboardFd : -1),
        renderer_(caps_, !setup_.noColour, start.size.columns,
                  Screen().Rows()),
        transcriptModel_(static_cast<std::size_t>(Screen().Rows() * TextScreen::kColumns), Cell{}),
        transcriptOwned_(transcriptModel_.size(), false) {
    SetInitialLockFlags(lights_.InitialLockFlags());
    if (setup_.installHandlers) restore_.InstallHandlers();
    Screen().onScroll = [this] { OnScroll(); };
    if (live_) {
      restore_.SetOutput(setup_.outputFd);
      if (isatty(keyboardFd_)) {
        restore_.TakeModes(keyboardFd_);
        keyboardRaw_ = true;
      }
      AskWhereTheCursorIs();
      if (!caps_.autowrapOff.empty()) pending_ += caps_.autowrapOff;
      PrepareRestore();
    }
  }

  ~TerminalConsole() override {
    if (live_) {
      Flush();
      // The normal end leaves the cursor where the program put it, below what
      // it drew; only modes and pen go back.
      restore_.Prepare(ExitBytes(false));
    } else {
      WriteTranscript();
    }
    restore_.Restore();
    lights_.ToneOff();
    if (ownsKeyboardFd_) close(keyboardFd_);
  }

  bool IsInteractive() const override { return live_; }

  void Present() override { Flush(); }

  bool IsKeyWaiting() override {
    restore_.SetWaitingForKeys(true);
    Flush();
    TakeKeyboard();
    if (restore_.interruptKey_) return true;
    return keyboard_.KeyWaiting();
  }

  void FlushKeyboard() override {
    Flush();
    TakeKeyboard();
    keyboard_.Flush();
    restore_.TakeInterruptKey();
  }

  void PauseMs(int milliseconds) override {
    Flush();
    SleepMs(milliseconds);
  }

  void SpeakerOn(int hertz) override {
    if (lights_.ToneOn(hertz)) return;
    Ring();
  }

  void SpeakerOff() override { lights_.ToneOff(); }

  void SaveTextScreen(ScreenSaveArea& area) override {
    Console::SaveTextScreen(area);
    if (!live_) {
      TrackTranscript();
      savedTranscriptOwned_ = transcriptOwned_;
      savedTranscriptModel_ = transcriptModel_;
      return;
    }
    Flush();
    if (alternate_) return;
    mainScreen_ = renderer_.Save();
    if (!caps_.enterAlternate.empty()) {
      WriteOut(caps_.enterAlternate);
      alternate_ = true;
    }
    // The page is the program's from corner to corner.
    renderer_.Forget();
    renderer_.OwnAll();
    PrepareRestore();
  }

  void RestoreTextScreen(const ScreenSaveArea& area) override {
    if (!live_) {
      // A file cannot take a page back: what the page showed stays in the
      // transcript, and the screen under it carries on.
      TrackTranscript();
      AppendTranscriptRows();
      Console::RestoreTextScreen(area);
      if (!savedTranscriptModel_.empty() && savedTranscriptModel_.size() == transcriptModel_.size()) {
        transcriptOwned_ = savedTranscriptOwned_;
        transcriptModel_ = savedTranscriptModel_;
      }
      TrackTranscript();
      return;
    }
    Console::RestoreTextScreen(area);
    if (alternate_) {
      std::string out = pending_;
      pending_.clear();
      out += caps_.leaveAlternate;
      WriteOut(out);
      alternate_ = false;
      if (mainScreen_) renderer_.Restore(*mainScreen_);
      // The terminal put its cursor back where it stood before the page; the
      // model's cursor stays at the page's end until the program writes again.
      cursorDetached_ = true;
    } else {
      // Without a second screen the page is painted over.
      renderer_.Forget();
      renderer_.OwnAll();
    }
    mainScreen_.reset();
    Flush();
  }

 protected:
  void Bell() override { Ring(); }

  void CursorShapeChanged() override { Flush(); }

  void LockFlagsChanged() override {
    const std::string bytes = lights_.SetLights(LockFlags());
    if (live_) extras_ += bytes;
  }

  void ScreenCleared() override {
    if (live_) {
      renderer_.OwnAll();
    } else {
      std::fill(transcriptOwned_.begin(), transcriptOwned_.end(), true);
    }
    cursorDetached_ = false;
  }

 private:
  // Raw mode only once keys are asked for when nothing is drawn live: a
  // transcript run never changes the terminal's modes unless it has to.
  void TakeKeyboard() {
    if (keyboardRaw_) return;
    keyboardRaw_ = true;
    if (isatty(keyboardFd_)) restore_.TakeModes(keyboardFd_);
  }

  void AskWhereTheCursorIs() {
    int row = Screen().Rows();
    int column = 1;
    if (!caps_.cursorQuery.empty() && isatty(keyboardFd_) && SameTerminal(keyboardFd_, setup_.outputFd)) {
      keyboard_.ExpectReports();
      // The mode query comes first: a terminal answers in order, so the cursor
      // report closes both. Terminals that do not know DECRQM skip it.
      WriteOut("\x1b[?2026$p" + caps_.cursorQuery);
      const auto deadline = Clock::now() + std::chrono::milliseconds(setup_.cursorQueryMs);
      while (keyboard_.Answers().cursorRow == 0 && Clock::now() < deadline && !keyboard_.Ended()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        keyboard_.Poll(static_cast<int>(std::max<long long>(1, left.count())));
      }
      const auto& answers = keyboard_.Answers();
      if (answers.cursorRow > 0) {
        row = std::clamp(answers.cursorRow, 1, Screen().Rows());
        column = std::clamp(answers.cursorColumn, 1, TextScreen::kColumns);
      }
      if (answers.synchronizedOutput == 1 || answers.synchronizedOutput == 2) caps_.UseSynchronizedOutput();
    }
    Screen().MoveCursorTo(column, row);
  }

  void OnScroll() {
    if (live_) {
      renderer_.ScrollUp(Screen(), pending_);
      return;
    }
    TrackTranscript();
    bool owned = transcripting_;
    for (std::size_t i = 0; i < TextScreen::kColumns && !owned; ++i) owned = transcriptOwned_[i];
    if (owned) {
      transcripting_ = true;
      transcript_ += RowLine(transcriptModel_, 0) + "\n";
    }
    const auto width = static_cast<std::ptrdiff_t>(TextScreen::kColumns);
    std::move(transcriptModel_.begin() + width, transcriptModel_.end(), transcriptModel_.begin());
    std::move(transcriptOwned_.begin() + width, transcriptOwned_.end(), transcriptOwned_.begin());
    const std::size_t last = transcriptModel_.size() - TextScreen::kColumns;
    for (std::size_t i = last; i < transcriptModel_.size(); ++i) {
      transcriptModel_[i] = Cell{' ', Screen().Attribute()};
      transcriptOwned_[i] = false;
    }
  }

  void Ring() {
    if (!live_ || caps_.bell.empty()) return;
    extras_ += caps_.bell;
    Flush();
  }

  void Flush() {
    if (!live_) return;
    std::string out;
    if (restore_.TakeResized()) Resize();
    if (repaintAfterResize_ && Clock::now() >= *repaintAfterResize_) {
      // The terminal may still have been reflowing or clearing when the first
      // repaint after a resize arrived: one more, a moment later.
      repaintAfterResize_.reset();
      renderer_.Forget();
    }
    if (restore_.TakeResumed()) {
      // Back from a stop: the shell may have used the terminal meanwhile.
      if (alternate_) out += caps_.enterAlternate;
      out += caps_.autowrapOff;
      if (!cursorShown_) out += caps_.hideCursor;
      renderer_.Forget();
      if (alternate_) renderer_.OwnAll();
    }
    const bool hide = !CursorVisible() && cursorShown_;
    if (hide && !caps_.hideCursor.empty()) {
      out += caps_.hideCursor;
      cursorShown_ = false;
    }
    out += pending_;
    pending_.clear();
    const std::size_t before = out.size();
    renderer_.Update(Screen(), out, !cursorDetached_);
    if (cursorDetached_ && out.size() != before) {
      cursorDetached_ = false;
      renderer_.Update(Screen(), out, true);
    }
    out += extras_;
    extras_.clear();
    if (CursorVisible() && !cursorShown_) {
      out += caps_.showCursor;
      cursorShown_ = true;
    }
    if (out.empty()) return;
    if (!caps_.syncBegin.empty()) out = caps_.syncBegin + out + caps_.syncEnd;
    WriteOut(out);
    PrepareRestore();
  }

  void Resize() {
    const auto size = QueryWindowSize(setup_.outputFd);
    if (!size) return;
    Screen().Resize(size->rows);
    renderer_.Resize(size->columns, Screen().Rows());
    if (alternate_) renderer_.OwnAll();
    repaintAfterResize_ = Clock::now() + std::chrono::milliseconds(150);
  }

  // What gives the screen back: pen, cursor, autowrap, main screen. After a
  // signal the cursor also goes below what was drawn, so the prompt does not
  // land inside the table.
  std::string ExitBytes(bool afterSignal) const {
    std::string out = caps_.syncEnd;
    out += caps_.resetAttributes;
    out += caps_.showCursor;
    out += caps_.autowrapOn;
    if (alternate_) {
      out += caps_.leaveAlternate;
    } else if (afterSignal) {
      const int lowest = renderer_.LowestOwnedRow();
      if (lowest > 0) {
        const int rows = renderer_.Rows();
        out += caps_.MoveTo(std::min(lowest + 1, rows), 1);
        if (lowest >= rows) out += "\n";
      }
    }
    return out;
  }

  void PrepareRestore() { restore_.Prepare(ExitBytes(true)); }

  void WriteOut(const std::string& bytes) {
    if (outputGone_) return;
    // A closed pipe or a vanished terminal: the run goes on without output.
    if (!WriteAll(setup_.outputFd, bytes.data(), bytes.size())) outputGone_ = true;
  }

  // --- The transcript of a run that is not drawn live ---

  void TrackTranscript() {
    for (int row = 1; row <= Screen().Rows(); ++row) {
      for (int column = 1; column <= TextScreen::kColumns; ++column) {
        const auto i = static_cast<std::size_t>((row - 1) * TextScreen::kColumns + (column - 1));
        const Cell& cell = Screen().At(column, row);
        if (!(cell == transcriptModel_[i])) {
          transcriptModel_[i] = cell;
          transcriptOwned_[i] = true;
        }
      }
    }
  }

  // Rows from the first the program wrote (or from the top once rows have
  // gone to the transcript) to the last that shows anything.
  void AppendTranscriptRows() {
    const int rows = Screen().Rows();
    int first = transcripting_ ? 1 : 0;
    int last = 0;
    for (int row = 1; row <= rows; ++row) {
      const auto start = static_cast<std::size_t>((row - 1) * TextScreen::kColumns);
      bool owned = false;
      for (std::size_t i = start; i < start + TextScreen::kColumns; ++i) owned = owned || transcriptOwned_[i];
      if (owned && first == 0) first = row;
      if (owned && !RowLine(transcriptModel_, start).empty()) last = row;
    }
    if (first == 0) return;
    for (int row = first; row <= last; ++row) {
      transcript_ += RowLine(transcriptModel_, static_cast<std::size_t>((row - 1) * TextScreen::kColumns)) + "\n";
    }
    transcripting_ = transcripting_ || last >= first;
  }

  void WriteTranscript() {
    TrackTranscript();
    AppendTranscriptRows();
    WriteOut(transcript_);
  }

  TerminalSetup setup_;
  bool live_;  // drawn live on a terminal; otherwise a transcript at the end
  TerminalCapabilities caps_;
  int keyboardFd_;
  bool ownsKeyboardFd_;
  bool keyboardRaw_ = false;
  TerminalRestore restore_;
  TerminalKeyboard keyboard_;
  TerminalLights lights_;
  TerminalRenderer renderer_;
  std::optional<TerminalRenderer::Snapshot> mainScreen_;
  std::string pending_;   // scrolls and modes waiting for the next flush
  std::string extras_;    // bell and lights, sent after the cells
  bool cursorShown_ = true;
  bool cursorDetached_ = false;
  bool alternate_ = false;
  bool outputGone_ = false;
  std::optional<Clock::time_point> repaintAfterResize_;

  std::vector<Cell> transcriptModel_;
  std::vector<bool> transcriptOwned_;
  std::vector<Cell> savedTranscriptModel_;
  std::vector<bool> savedTranscriptOwned_;
  std::string transcript_;
  bool transcripting_ = false;
};

}  // namespace

TerminalSetup TerminalSetupFromEnvironment() {
  TerminalSetup setup;
  const char* term = std::getenv("TERM");
  setup.term = term != nullptr ? term : "";
  const char* noColour = std::getenv("NO_COLOR");
  setup.noColour = noColour != nullptr && *noColour != '\0';
  return setup;
}

std::unique_ptr<Console> OpenTerminalConsole(const TerminalSetup& setup) {
  return std::make_unique<TerminalConsole>(Gather(setup));
}

std::unique_ptr<Console> OpenTerminalConsole() { return OpenTerminalConsole(TerminalSetupFromEnvironment()); }

}  // namespace tarvole
