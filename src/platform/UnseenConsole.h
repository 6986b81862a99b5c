#pragma once
// A console that nobody sees, for runs whose output is a report on standard
// output: the screen model is kept, nothing reaches a device, no key ever waits
// and nothing waits for one.
#include "platform/Console.h"

namespace tarvole {

class UnseenConsole final : public Console {
 public:
  bool IsInteractive() const override { return false; }
  bool IsKeyWaiting() override { return false; }
  void FlushKeyboard() override {}
  void PauseMs(int) override {}
  void SpeakerOn(int) override {}
  void SpeakerOff() override {}

 protected:
  void Bell() override {}
};

}  // namespace tarvole
