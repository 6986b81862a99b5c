#pragma once
// The console of the tests: the exact screen model, keys that arrive on a script,
// a clock that does not sleep, and a record of the speaker, lights and pauses.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Console.h"

namespace tarvole::testing {

struct ConsoleEvent {
  enum Kind { Pause, SpeakerOn, SpeakerOff, Bell, LockFlags, CursorShape, Flush, KeyTest, Save, Restore, Present };
  Kind kind;
  int value = 0;            // ms, Hz, the lock flags after the change, 1 for a visible cursor, key test answer
  std::int64_t atMs = 0;    // the fake clock when it happened
  int cursorRow = 0;        // where the cursor stood
};

class TestConsole : public Console {
 public:
  explicit TestConsole(int rows = 25, std::uint8_t startupAttribute = 0x07);

  // A key that waits from the given fake time on (0: from the start).
  void PressKeyAt(std::int64_t ms) { keyTimes_.push_back(ms); }
  // A key that waits once IsKeyWaiting has been asked `calls` times already.
  void PressKeyAfterTests(int calls) { keyAfterTests_.push_back(calls); }
  void SetInteractive(bool interactive) { interactive_ = interactive; }
  void SetLockFlagsDirectly(std::uint8_t flags) { SetInitialLockFlags(flags); }

  bool IsInteractive() const override { return interactive_; }
  bool IsKeyWaiting() override;
  void FlushKeyboard() override;
  void Present() override;
  // Called at every Present, for a test to look at the screen at that moment.
  std::function<void()> onPresent;
  void PauseMs(int milliseconds) override;
  // Ends when a key arrives on the script, as the terminal's does; recorded as
  // the pause asked for. A pause no key cuts is PauseMs itself.
  void PauseUntilKey(int milliseconds) override;
  void SpeakerOn(int hertz) override;
  void SpeakerOff() override;
  void SaveTextScreen(ScreenSaveArea& area) override;
  void RestoreTextScreen(const ScreenSaveArea& area) override;

  std::int64_t NowMs() const { return nowMs_; }
  int KeyTests() const { return keyTests_; }
  const std::vector<ConsoleEvent>& Events() const { return events_; }
  std::vector<ConsoleEvent> EventsOf(ConsoleEvent::Kind kind) const;

 protected:
  void Bell() override;
  void CursorShapeChanged() override;
  void LockFlagsChanged() override;

 private:
  void Record(ConsoleEvent::Kind kind, int value);
  int WaitingKeys() const;

  bool interactive_ = true;
  std::int64_t nowMs_ = 0;
  int keyTests_ = 0;
  int flushedKeys_ = 0;
  std::vector<std::int64_t> keyTimes_;
  std::vector<int> keyAfterTests_;
  std::vector<ConsoleEvent> events_;
};

}  // namespace tarvole::testing
