#pragma once
// One helper process and its life. A helper whose work keeps to raw system
// calls is a clone that shares the program's memory, on a stack of its own:
// nothing of the program's is copied, so it starts in a few microseconds. One
// whose work needs libraries (libblkid allocates) is a fork, with memory of its
// own. Either way it blocks every signal, holds none of the program's files
// (left behind stuck in the kernel, it must not keep the terminal or a pipe
// open) and is killed by the kernel when the program ends, so ending the
// program needs no kill and no wait.
//
// The object owns the process: it moves, it is never copied, and nothing it
// does ever waits for the process.
#include <sys/types.h>

#include <cstddef>
#include <optional>

#include "platform/linux/guard/HelperBoard.h"

namespace tarvole {

class HelperProcess {
 public:
  // Starts a helper that serves `board` from `seat`, for work of `place`. It
  // dies with the program: the kernel kills it when the program has gone.
  // Nothing when the system gives no process (or no stack); `error` then
  // says why.
  static std::optional<HelperProcess> Start(HelperBoard& board, int seat, WorkPlace place, int& error);

  HelperProcess(HelperProcess&& other) noexcept;
  HelperProcess& operator=(HelperProcess&& other) noexcept;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  // Kills the process if it is still there; never waits for it.
  ~HelperProcess();

  pid_t Pid() const { return pid_; }
  int Seat() const { return seat_; }
  // What it may run: OwnMemory runs everything.
  WorkPlace Runs() const { return runs_; }

  // Sends SIGKILL. A helper stuck in the kernel dies when the kernel lets it go.
  void Kill();
  // True once the process has ended; it is then reaped, and its stack freed.
  bool Ended();
  // Lets go of the process without killing it: the program is ending, and the
  // kernel kills the helper when it has (see Start). Its stack stays.
  void LeaveToExit() noexcept { Reset(); }

 private:
  HelperProcess(pid_t pid, void* stack, int seat, WorkPlace runs) : pid_(pid), stack_(stack), seat_(seat), runs_(runs) {}
  void Reset() noexcept;
  void LetGo() noexcept;

  pid_t pid_ = -1;
  void* stack_ = nullptr;  // a clone's own stack; a fork has none of ours
  int seat_ = -1;
  WorkPlace runs_ = WorkPlace::SharedMemory;
  bool killed_ = false;
  bool ended_ = false;
};

}  // namespace tarvole
