/*
 * Carries out colour, cursor and text calls on one TextScreen and tells the derived console,
 * through virtual hooks, of bells, clearing, cursor shape and lock flags. The state changes before
 * its hook runs, so an override reads the new value. Each colour setter rewrites its own bits of
 * the current attribute and keeps the rest.
 */
#include "platform/Console.h"

namespace tarvole {

Console::Console(int rows, std::uint8_t startupAttribute) : screen_(rows, startupAttribute) {}

void Console::SetTextColour(std::uint8_t colour) {
  const std::uint8_t background = screen_.Attribute() & 0x70;
  // Colour 20 gives 4 with the blink bit, 0x84; on background 0x10 the attribute becomes 0x94.
  const std::uint8_t foreground = colour <= 15 ? colour : static_cast<std::uint8_t>((colour % 16) | 0x80);
  screen_.SetAttribute(static_cast<std::uint8_t>(background | foreground));
}

void Console::SetBackgroundColour(std::uint8_t colour) {
  // 0x8F keeps the blink bit and the foreground.
  const std::uint8_t rest = screen_.Attribute() & 0x8F;
  screen_.SetAttribute(static_cast<std::uint8_t>(rest | ((colour % 8) << 4)));
}

void Console::RestoreStartupAttribute() { screen_.SetAttribute(screen_.StartupAttribute()); }

void Console::GiveBackAtExit() {
  ShowCursor();
  SetBackgroundColour(0);
  SetTextColour(7);
  RestoreStartupAttribute();
}

void Console::ClearScreen() {
  screen_.Clear();
  ScreenCleared();
}

void Console::MoveCursorTo(int column, int row) { screen_.MoveCursorTo(column, row); }

void Console::WriteText(const Text& text) {
  // A whole run of text at a time: a bell in it rings where it stands.
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t put = screen_.PutText(rest);
    // PutText must take at least one byte: with none taken, this index would fall before the text.
    const bool bell = rest[put - 1] == '\x07';
    rest.remove_prefix(put);
    if (bell) Bell();
  }
}

void Console::WriteChar(std::uint8_t character) {
  if (screen_.Put(character)) Bell();
}

void Console::WriteLineEnd() { screen_.LineEnd(); }

void Console::SetCursorShape(std::uint8_t start, std::uint8_t /*end*/) {
  cursorVisible_ = (start & 0x20) == 0;
  CursorShapeChanged();
}

void Console::SetLockFlags(std::uint8_t mask) {
  lockFlags_ = static_cast<std::uint8_t>(lockFlags_ | mask);
  LockFlagsChanged();
}

void Console::ClearLockFlags(std::uint8_t mask) {
  lockFlags_ = static_cast<std::uint8_t>(lockFlags_ & ~mask);
  LockFlagsChanged();
}

void Console::SaveTextScreen(ScreenSaveArea& area) { screen_.Save(area); }

void Console::RestoreTextScreen(const ScreenSaveArea& area) { screen_.Restore(area); }

}  // namespace tarvole
