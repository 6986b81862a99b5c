#pragma once
// The one owner of the terminal's state: the modes found at start, the bytes
// that give the terminal back, and the handlers that send them on every way
// out (normal end, atexit, std::terminate, fatal and stop signals). What a
// signal handler sends is prepared in advance in a fixed buffer, so the handler
// only calls write() and ioctl(). The handlers are installed once there is
// something to give back: a run whose terminal is never changed (its output
// in a pipe, its keyboard no terminal) leaves the signals as it found them.
#include <csignal>
#include <string>

#include "platform/linux/terminal/TerminalModes.h"

namespace tarvole {

class TerminalRestore {
 public:
  TerminalRestore() = default;
  ~TerminalRestore();
  TerminalRestore(const TerminalRestore&) = delete;
  TerminalRestore& operator=(const TerminalRestore&) = delete;

  // Puts the keyboard terminal in the console's raw mode (no echo, no line
  // editing, no flow control; signals stay on), remembering the modes found.
  // False when fd is not a terminal.
  bool TakeModes(int fd);
  bool HasModes() const { return modesFd_ >= 0; }
  // Where the prepared bytes go (-1: nowhere).
  void SetOutput(int fd) { outputFd_ = fd; }
  // The bytes that give the screen back from the state it is in now; called
  // whenever that state changes. Cut to the buffer's size.
  void Prepare(const std::string& bytes);

  // Gives the terminal back: the prepared bytes, then the modes found (keys
  // typed ahead are left for the shell). Safe to call twice, and from a
  // signal handler.
  void Restore() noexcept;
  // Takes the terminal again after a stop.
  void Retake() noexcept;

  // Makes this the terminal that the process-wide handlers give back; they
  // are installed (once per process) as soon as the terminal's state is
  // first changed. A closed pipe is told by its write's EPIPE from now on.
  void InstallHandlers();

  // Set by the handlers, taken by the console at its next flush.
  bool TakeResumed();
  bool TakeResized();
  // While the program polls for keys, a Ctrl-C typed at the terminal is a key
  // (a SIGINT sent with kill still ends the program).
  void SetWaitingForKeys(bool waiting) { waitingForKeys_ = waiting ? 1 : 0; }
  bool InterruptKeyWaiting() const { return interruptKey_ != 0; }
  bool TakeInterruptKey();

  // For the signal handlers: plain flag writes, nothing else.
  bool WaitingForKeys() const { return waitingForKeys_ != 0; }
  void NoteInterruptKey() { interruptKey_ = 1; }
  void NoteResized() { resized_ = 1; }

 private:
  volatile sig_atomic_t waitingForKeys_ = 0;
  volatile sig_atomic_t interruptKey_ = 0;
  volatile sig_atomic_t resumed_ = 0;
  volatile sig_atomic_t resized_ = 0;
  static constexpr int kMaxBytes = 512;
  struct Prepared {
    char bytes[kMaxBytes];
    int length = 0;
  };
  Prepared prepared_[2];
  volatile sig_atomic_t active_ = 0;
  // 0: given back (or never taken); 1: taken.
  volatile sig_atomic_t taken_ = 0;
  int modesFd_ = -1;
  int outputFd_ = -1;
  bool handlersWanted_ = false;
  TerminalModes found_{};
  TerminalModes raw_{};

  // Before the first change to the terminal.
  void HandlersBeforeChange() {
    if (handlersWanted_) InstallNow();
  }
  static void InstallNow();
};

}  // namespace tarvole
