#pragma once
// What the live console and the transcript share: the keyboard, the speaker and
// the lights, the terminal's modes and the way they are given back, and
// standard output with the first error it gave.
#include <chrono>
#include <optional>
#include <string>

#include "platform/Console.h"
#include "platform/linux/terminal/TerminalConsole.h"
#include "platform/linux/terminal/TerminalKeyboard.h"
#include "platform/linux/terminal/TerminalLights.h"
#include "platform/linux/terminal/TerminalRestore.h"

namespace tarvole {

// The keyboard a console reads: its descriptor, whether the console opened
// it, and whether it is a terminal (asked once, when it was found).
struct KeyboardSource {
  int fd = -1;
  bool owned = false;
  bool terminal = false;
};

class TerminalConsoleBase : public Console {
 public:
  TerminalConsoleBase(int rows, const TerminalSetup& setup, KeyboardSource keyboard);
  ~TerminalConsoleBase() override;

  bool IsKeyWaiting() override;
  void FlushKeyboard() override;
  void PauseMs(int milliseconds) override;
  void PauseUntilKey(int milliseconds) override;
  void SpeakerOn(int hertz) override;
  void SpeakerOff() override;

  // Writes everything still to be written and gives the terminal back; the
  // console does nothing more after it. Safe to call twice.
  virtual void Finish() = 0;
  // The error of the first write standard output refused, a closed pipe
  // excepted; 0 when there was none.
  int OutputError() const { return outputError_; }

 protected:
  // Sends what is pending before the program waits; a transcript has nothing to send.
  virtual void Flush() {}
  // The bell, or the lights' bytes for a terminal emulator: what a console
  // with nobody watching drops.
  virtual void Ring() {}
  virtual void SendLights(const std::string& /*bytes*/) {}

  void Bell() override { Ring(); }
  void LockFlagsChanged() override;

  void WriteOut(const std::string& bytes);
  bool OutputGone() const { return outputGone_; }
  // Raw keys from the keyboard terminal, taken at the first need.
  void TakeKeyboard();

  TerminalSetup setup_;
  KeyboardSource keyboardSource_;
  TerminalRestore restore_;
  TerminalKeyboard keyboard_;
  TerminalLights lights_;

 private:
  // Everything IsKeyWaiting tells but the terminal's own answer.
  bool KeyKnownWaiting();

  bool keyboardRaw_ = false;
  // When the last pause ran out with no key come: the test just after it
  // needs no new question.
  std::optional<std::chrono::steady_clock::time_point> quietAt_;
  bool outputGone_ = false;
  int outputError_ = 0;
};

}  // namespace tarvole
