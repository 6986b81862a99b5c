#include "platform/linux/terminal/TerminalConsoleBase.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "platform/linux/SystemCalls.h"

namespace tarvole {
namespace {

void SleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

TerminalConsoleBase::TerminalConsoleBase(int rows, const TerminalSetup& setup, KeyboardSource keyboard)
    : Console(rows),
      setup_(setup),
      keyboardSource_(keyboard),
      keyboard_(keyboard.fd, keyboard.terminal),
      lights_(keyboard.terminal ? keyboard.fd : -1, setup.term) {
  SetInitialLockFlags(lights_.InitialLockFlags());
  if (setup_.installHandlers) restore_.InstallHandlers();
}

TerminalConsoleBase::~TerminalConsoleBase() {
  restore_.Restore();
  lights_.ToneOff();
  if (keyboardSource_.owned) close(keyboardSource_.fd);
}

namespace {

// A pause that has just run out with no key has asked the terminal already.
constexpr auto kQuietAnswerHolds = std::chrono::milliseconds(1);

}  // namespace

bool TerminalConsoleBase::KeyKnownWaiting() {
  restore_.SetWaitingForKeys(true);
  Flush();
  // Nobody can see the screen any more: whatever waits for a key must not.
  if (outputGone_) return true;
  TakeKeyboard();
  if (restore_.InterruptKeyWaiting()) return true;
  return keyboard_.KeyRead();
}

bool TerminalConsoleBase::IsKeyWaiting() {
  if (KeyKnownWaiting()) return true;
  // The monitor tests for a key just after each pause: a pause that ran out
  // with nothing come is the answer, without one more system call a pass.
  const bool quiet = quietAt_ && std::chrono::steady_clock::now() - *quietAt_ < kQuietAnswerHolds;
  quietAt_.reset();
  return !quiet && keyboard_.KeyWaiting();
}

void TerminalConsoleBase::FlushKeyboard() {
  Flush();
  TakeKeyboard();
  keyboard_.Flush();
  restore_.TakeInterruptKey();
}

void TerminalConsoleBase::PauseMs(int milliseconds) {
  Flush();
  SleepMs(milliseconds);
}

void TerminalConsoleBase::PauseUntilKey(int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  quietAt_.reset();
  // No look at the terminal before the wait: a key already there ends it at once.
  while (!KeyKnownWaiting()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    if (keyboard_.Fd() < 0) {
      SleepMs(static_cast<int>(left.count()));
      return;
    }
    // Wakes with the first byte of a key, or with Ctrl-C's signal.
    if (keyboard_.Poll(static_cast<int>(left.count()))) {
      quietAt_ = std::chrono::steady_clock::now();
      return;
    }
  }
}

void TerminalConsoleBase::SpeakerOn(int hertz) {
  if (lights_.ToneOn(hertz)) return;
  Ring();
}

void TerminalConsoleBase::SpeakerOff() { lights_.ToneOff(); }

void TerminalConsoleBase::LockFlagsChanged() { SendLights(lights_.SetLights(LockFlags())); }

void TerminalConsoleBase::TakeKeyboard() {
  if (keyboardRaw_) return;
  keyboardRaw_ = true;
  if (keyboardSource_.terminal) restore_.TakeModes(keyboardSource_.fd);
}

void TerminalConsoleBase::WriteOut(const std::string& bytes) {
  if (outputGone_ || bytes.empty()) return;
  if (setup_.outputClosed) {
    outputGone_ = true;
    outputError_ = EBADF;
    return;
  }
  errno = 0;
  if (WriteAll(setup_.outputFd, bytes.data(), bytes.size())) return;
  // The run goes on without output; a closed pipe is only the reader gone.
  outputGone_ = true;
  if (errno != EPIPE) outputError_ = errno != 0 ? errno : EIO;
}

}  // namespace tarvole
