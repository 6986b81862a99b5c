#include "platform/linux/terminal/LiveConsole.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/linux/terminal/TerminalCharset.h"
#include "platform/linux/terminal/TerminalRenderer.h"

namespace tarvole {
namespace {

using Clock = std::chrono::steady_clock;

// An update this small reaches the terminal in one write, which it reads in
// one go: no synchronized-output brackets around it.
constexpr std::size_t kOneWrite = 4096;
// The terminal may still be reflowing or clearing when the first repaint
// after a resize arrives: one more, a moment later.
constexpr auto kRepaintAfterResize = std::chrono::milliseconds(150);

struct Position {
  int row = 0;
  int column = 0;
  bool operator==(const Position&) const = default;
};

class LiveConsole final : public TerminalConsoleBase {
 public:
  LiveConsole(const TerminalSetup& setup, KeyboardSource keyboard, TerminalCapabilities caps, WindowSize size,
              const Meanwhile& meanwhile)
      : TerminalConsoleBase(size.rows, setup, keyboard),
        caps_(std::move(caps)),
        charset_(TerminalCharset::For(setup.codeset, &caps_)),
        renderer_(caps_, !setup.noColour, size.columns, size.rows, charset_) {
    Screen().onScroll = [this] { renderer_.ScrollUp(Screen(), pending_); };
    restore_.SetOutput(setup_.outputFd);
    TakeKeyboard();
    if (meanwhile) meanwhile();
    // The terminal is not asked where its cursor is: its answer would come on
    // the keyboard, among the keys typed ahead, which a single pass must leave
    // for the shell, and a terminal that never answers would cost a wait. The
    // program flows from where the cursor stands, taken as the bottom row of
    // the model, column unknown, with moves made from there.
    Screen().MoveCursorTo(1, Screen().Rows());
    renderer_.CursorAt(Screen().Rows(), 0);
    pending_ += caps_.autowrapOff;
    if (charset_.UsesLineDrawing()) pending_ += caps_.enableLineDrawing;
    PrepareRestore();
  }

  ~LiveConsole() override { Finish(); }

  bool IsInteractive() const override { return true; }
  // Held back until the wait proves long: each write to a terminal wakes
  // whatever reads it, and a pass over drives that answer at once draws over
  // it within the millisecond.
  void Present() override { presentDue_ = true; }
  void WaitIsLong() override {
    if (presentDue_) Flush();
  }

  void Finish() override {
    if (finished_) return;
    // The last changes and what gives the terminal back, in one write: each
    // write to a terminal wakes whatever reads it.
    std::string out = TakeUpdate();
    finished_ = true;
    out += ExitBytes(false);
    WriteOut(out);
    restore_.Prepare({});
    restore_.Restore();
  }

  void SaveTextScreen(ScreenSaveArea& area) override {
    Console::SaveTextScreen(area);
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
    Console::RestoreTextScreen(area);
    if (alternate_) {
      std::string out = pending_;
      pending_.clear();
      // A terminal may take no notice of its second screen (GNU screen without
      // altscreen): the page is wiped before leaving it, so that no page is left
      // behind and the prompt comes back at column 1 of a cleared screen.
      renderer_.PlainPen(out);
      out += caps_.clearScreen;
      out += caps_.leaveAlternate;
      WriteOut(out);
      alternate_ = false;
      // Resized meanwhile, the terminal reflowed its main screen on its own.
      if (!mainScreen_ || !renderer_.Restore(*mainScreen_)) renderer_.Adopt(Screen());
    } else {
      // Without a second screen nothing can give back what the page covered:
      // the page is cleared, and the prompt comes at column 1 of its top row.
      renderer_.PlainPen(pending_);
      pending_ += caps_.clearScreen.empty() ? caps_.MoveTo(1, 1) : caps_.clearScreen;
      renderer_.Adopt(Screen());
    }
    mainScreen_.reset();
    // The terminal's cursor is where the shell left it (or at the top of the
    // cleared screen); the model's stays at the page's end until the program
    // writes again.
    detachedAt_ = Position{Screen().CursorRow(), Screen().CursorColumn()};
    Flush();
  }

 protected:
  void Ring() override {
    if (caps_.bell.empty()) return;
    extras_ += caps_.bell;
    Flush();
  }

  void SendLights(const std::string& bytes) override { extras_ += bytes; }

  void ScreenCleared() override {
    renderer_.Cleared(Screen(), pending_);
    detachedAt_.reset();
  }

  void Flush() override {
    if (finished_) return;
    const std::string out = TakeUpdate();
    if (out.empty()) return;
    WriteOut(out);
    PrepareRestore();
  }

 private:
  // What the terminal needs to show the screen as the model has it now.
  std::string TakeUpdate() {
    presentDue_ = false;
    if (restore_.TakeResized()) Resize();
    if (repaintAfterResize_ && Clock::now() >= *repaintAfterResize_) {
      repaintAfterResize_.reset();
      renderer_.Forget();
    }
    std::string out;
    if (restore_.TakeResumed()) {
      // Back from a stop: the shell may have used the terminal meanwhile.
      if (alternate_) out += caps_.enterAlternate;
      out += caps_.autowrapOff;
      if (!cursorShown_) out += caps_.hideCursor;
      if (charset_.UsesLineDrawing()) out += caps_.enableLineDrawing;
      renderer_.Forget();
      if (alternate_) renderer_.OwnAll();
    }
    if (!CursorVisible() && cursorShown_ && !caps_.hideCursor.empty()) {
      out += caps_.hideCursor;
      cursorShown_ = false;
    }
    out += pending_;
    pending_.clear();
    if (detachedAt_ && !(*detachedAt_ == Position{Screen().CursorRow(), Screen().CursorColumn()})) {
      detachedAt_.reset();
    }
    // A hidden cursor need not follow the model's: a pass that changes
    // nothing but the title sends the title alone.
    std::string cells;
    renderer_.Update(Screen(), cells, !detachedAt_ && CursorVisible());
    if (detachedAt_ && !cells.empty() && !caps_.saveCursor.empty()) {
      cells = caps_.saveCursor + cells + caps_.restoreCursor;
      renderer_.LoseCursor();
    }
    out += cells;
    out += extras_;
    extras_.clear();
    if (CursorVisible() && !cursorShown_) {
      out += caps_.showCursor;
      cursorShown_ = true;
    }
    if (!caps_.syncBegin.empty() && out.size() > kOneWrite) out = caps_.syncBegin + out + caps_.syncEnd;
    return out;
  }

  void Resize() {
    const auto size = QueryWindowSize(setup_.outputFd);
    if (!size) return;
    Screen().Resize(size->rows);
    renderer_.Resize(size->columns, size->rows);
    if (alternate_) renderer_.OwnAll();
    repaintAfterResize_ = Clock::now() + kRepaintAfterResize;
  }

  // The cursor to a fresh line below `row`: the next row, or a new line at the
  // bottom of the terminal.
  std::string Below(int row) const {
    const int rows = renderer_.Rows();
    if (row <= 0) return {};
    if (row < rows) return renderer_.MoveFromCursor(row + 1, 1);
    return renderer_.MoveFromCursor(rows, 1) + "\n";
  }

  // What gives the screen back: pen, cursor, autowrap, main screen, and the
  // cursor at column 1 of a line of its own, below what the program drew.
  std::string ExitBytes(bool afterSignal) const {
    std::string out = caps_.syncEnd;
    if (charset_.UsesLineDrawing()) out += caps_.leaveLineDrawing;
    out += caps_.resetAttributes;
    out += caps_.showCursor;
    out += caps_.autowrapOn;
    if (alternate_) return out + caps_.leaveAlternate;
    // After a page the cursor is back where the shell left it.
    if (detachedAt_) return out;
    const int lowest = renderer_.LowestDrawnRow();
    if (afterSignal) return out + Below(lowest);
    const int row = Screen().CursorRow();
    if (Screen().CursorColumn() == 1 && row <= renderer_.Rows()) return out + renderer_.MoveFromCursor(row, 1);
    // The cursor stands after the text on its row, or below the terminal's
    // bottom row where a screen that does not scroll cut what it drew.
    return out + Below(std::max(lowest, std::min(row, renderer_.Rows())));
  }

  void PrepareRestore() { restore_.Prepare(ExitBytes(true)); }

  TerminalCapabilities caps_;
  TerminalCharset charset_;
  TerminalRenderer renderer_;
  std::optional<TerminalRenderer::Snapshot> mainScreen_;
  std::string pending_;  // scrolls and modes waiting for the next flush
  std::string extras_;   // bell and lights, sent after the cells
  bool cursorShown_ = true;
  bool alternate_ = false;
  bool finished_ = false;
  bool presentDue_ = false;
  std::optional<Position> detachedAt_;
  std::optional<Clock::time_point> repaintAfterResize_;
};

}  // namespace

std::optional<WindowSize> QueryWindowSize(int fd, bool* terminal) {
  winsize size{};
  const bool answered = fd >= 0 && ioctl(fd, TIOCGWINSZ, &size) == 0;
  if (terminal != nullptr) *terminal = answered;
  if (!answered || size.ws_row == 0 || size.ws_col == 0) return std::nullopt;
  return WindowSize{size.ws_col, size.ws_row};
}

std::unique_ptr<TerminalConsoleBase> MakeLiveConsole(const TerminalSetup& setup, KeyboardSource keyboard,
                                                     TerminalCapabilities caps, WindowSize size,
                                                     const Meanwhile& meanwhile) {
  return std::make_unique<LiveConsole>(setup, keyboard, std::move(caps), size, meanwhile);
}

}  // namespace tarvole
