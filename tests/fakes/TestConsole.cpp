/*
 * Runs a console on a fake clock that only pauses move, with keys from a script. A key arrives at
 * a set time or after a number of key tests and waits until a flush; testing for it does not use
 * it up. Calls are logged in order with the clock and cursor row.
 */
#include "fakes/TestConsole.h"

namespace tarvole::testing {

TestConsole::TestConsole(int rows, std::uint8_t startupAttribute) : Console(rows, startupAttribute) {}

int TestConsole::WaitingKeys() const {
  int arrived = 0;
  for (const auto t : keyTimes_) arrived += t <= nowMs_ ? 1 : 0;
  for (const auto n : keyAfterTests_) arrived += n <= keyTests_ ? 1 : 0;
  return arrived - flushedKeys_;
}

bool TestConsole::IsKeyWaiting() {
  // Asked before the count goes up, so PressKeyAfterTests(2) first shows at the third test.
  const bool waiting = WaitingKeys() > 0;
  ++keyTests_;
  Record(ConsoleEvent::KeyTest, waiting ? 1 : 0);
  return waiting;
}

void TestConsole::FlushKeyboard() {
  flushedKeys_ += WaitingKeys();
  Record(ConsoleEvent::Flush, 0);
}

void TestConsole::Present() {
  Record(ConsoleEvent::Present, 0);
  if (onPresent) onPresent();
}

void TestConsole::PauseMs(int milliseconds) {
  // Recorded before the clock moves, so atMs is the pause's start.
  Record(ConsoleEvent::Pause, milliseconds);
  nowMs_ += milliseconds;
}

void TestConsole::PauseUntilKey(int milliseconds) {
  std::int64_t end = nowMs_ + milliseconds;
  // A key scripted by its test's number comes at that test, never in a pause.
  if (WaitingKeys() > 0 && keyAfterTests_.empty()) end = nowMs_;
  for (const auto t : keyTimes_) {
    // Finds the earliest key inside the pause, whatever order they were scripted in: at 100 ms, a
    // 50 ms pause with keys at 130 and 120 ends at 120. A key at exactly 150 cuts nothing.
    if (t > nowMs_ && t < end) end = t;
  }
  // Uncut, it is the plain pause, which a test's console may watch.
  if (end == nowMs_ + milliseconds) {
    PauseMs(milliseconds);
    return;
  }
  Record(ConsoleEvent::Pause, milliseconds);
  nowMs_ = end;
}

void TestConsole::SpeakerOn(int hertz) { Record(ConsoleEvent::SpeakerOn, hertz); }
void TestConsole::SpeakerOff() { Record(ConsoleEvent::SpeakerOff, 0); }
void TestConsole::Bell() { Record(ConsoleEvent::Bell, 0); }
void TestConsole::CursorShapeChanged() { Record(ConsoleEvent::CursorShape, CursorVisible() ? 1 : 0); }
void TestConsole::LockFlagsChanged() { Record(ConsoleEvent::LockFlags, LockFlags()); }

void TestConsole::SaveTextScreen(ScreenSaveArea& area) {
  Console::SaveTextScreen(area);
  Record(ConsoleEvent::Save, 0);
}

void TestConsole::RestoreTextScreen(const ScreenSaveArea& area) {
  Console::RestoreTextScreen(area);
  // Recorded last, so the event holds the cursor row after the restore.
  Record(ConsoleEvent::Restore, 0);
}

void TestConsole::Record(ConsoleEvent::Kind kind, int value) {
  events_.push_back(ConsoleEvent{kind, value, nowMs_, Screen().CursorRow()});
}

std::vector<ConsoleEvent> TestConsole::EventsOf(ConsoleEvent::Kind kind) const {
  std::vector<ConsoleEvent> out;
  for (const auto& e : events_) {
    if (e.kind == kind) out.push_back(e);
  }
  return out;
}

}  // namespace tarvole::testing
