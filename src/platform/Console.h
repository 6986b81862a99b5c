#pragma once
// The console: the colour text screen, keyboard, speaker, lock lights and timing.
// The screen operations act on the console's TextScreen with the exact DOS
// semantics; what reaches a real device is the business of each console.
#include <cstdint>

#include "platform/Text.h"
#include "platform/TextScreen.h"

namespace tarvole {

class Console {
 public:
  explicit Console(int rows = 25, std::uint8_t startupAttribute = 0x07);
  virtual ~Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Colours. A text colour above 15 blinks with the colour mod 16; the
  // background keeps only its low three bits.
  void SetTextColour(std::uint8_t colour);
  void SetBackgroundColour(std::uint8_t colour);
  void RestoreStartupAttribute();

  void ClearScreen();
  void MoveCursorTo(int column, int row);
  int CursorColumn() const { return screen_.CursorColumn(); }
  int CursorRow() const { return screen_.CursorRow(); }
  void WriteText(const Text& text);
  void WriteChar(std::uint8_t character);
  void WriteLineEnd();
  // Wipes `count` cells from the cursor on, as writing blanks would, but the
  // cells are cleared ones: in the start-up colours a terminal shows them in
  // its own colours, as it shows the rest of a cleared screen.
  void WriteBlanks(int count) { screen_.Blank(count); }
  // Off: the screen holds still; what would scroll it goes below its bottom row,
  // out of sight (see TextScreen::SetScrolling).
  void SetScrolling(bool on) { screen_.SetScrolling(on); }

  // Bit 5 of the start scan line switches the cursor off.
  void SetCursorShape(std::uint8_t start, std::uint8_t end);
  bool CursorVisible() const { return cursorVisible_; }
  // The two cursor shapes the program uses: none while it draws, the underline
  // it gives back.
  void HideCursor() { SetCursorShape(0x20, 0x00); }
  void ShowCursor() { SetCursorShape(0x0C, 0x0D); }
  // How every way out of a run leaves the console: the cursor shown, light grey
  // on black, then the attribute found at start-up.
  void GiveBackAtExit();

  // Keyboard lock flags: 40h Caps, 20h Num, 10h Scroll Lock; the lights follow.
  void SetLockFlags(std::uint8_t mask);
  void ClearLockFlags(std::uint8_t mask);
  std::uint8_t LockFlags() const { return lockFlags_; }

  // False when nobody watches the screen live (output to a file or a pipe): what
  // would wait for a key must not.
  virtual bool IsInteractive() const { return true; }

  // True while a keystroke waits; the keystroke stays.
  virtual bool IsKeyWaiting() = 0;
  // Drops every waiting keystroke.
  virtual void FlushKeyboard() = 0;
  virtual void PauseMs(int milliseconds) = 0;
  // A pause that a key cuts short, so that a key ends what waits on it at once;
  // the key stays. A console that cannot tell waits the whole pause.
  virtual void PauseUntilKey(int milliseconds) { PauseMs(milliseconds); }
  virtual void SpeakerOn(int hertz) = 0;
  virtual void SpeakerOff() = 0;

  // What has been drawn so far is to be seen during the wait that follows (not
  // a pause), such as the measuring of slow drives; a console that draws as it
  // goes need not act. A console may hold it back until the wait proves long
  // (WaitIsLong): shown before a wait of a millisecond, it would only be drawn
  // over at once.
  virtual void Present() {}
  // The wait after Present has lasted: what it held back is shown now.
  virtual void WaitIsLong() {}

  // The first 25 rows, character and attribute bytes; the cursor is not saved.
  virtual void SaveTextScreen(ScreenSaveArea& area);
  virtual void RestoreTextScreen(const ScreenSaveArea& area);

  TextScreen& Screen() { return screen_; }
  const TextScreen& Screen() const { return screen_; }

 protected:
  // A 07h byte was written: it rings, it puts nothing on the screen.
  virtual void Bell() = 0;
  virtual void CursorShapeChanged() {}
  // Every cell was just blanked: a mirror of the screen cannot see this in the
  // cells alone when they were blank before.
  virtual void ScreenCleared() {}
  virtual void LockFlagsChanged() {}
  void SetInitialLockFlags(std::uint8_t flags) { lockFlags_ = flags; }

 private:
  TextScreen screen_;
  bool cursorVisible_ = true;
  std::uint8_t lockFlags_ = 0;
};

}  // namespace tarvole
