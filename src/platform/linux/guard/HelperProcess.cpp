#include "platform/linux/guard/HelperProcess.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/guard/RawSystemCalls.h"

namespace tarvole {
namespace {

// Room for the board's loop and one work: no work keeps big buffers on its
// stack (answers are written into the board). The lowest page is a guard.
constexpr std::size_t kStackSize = 64 * 1024;
constexpr std::size_t kGuardSize = 4096;

struct StartNote {
  HelperBoard* board;
  int seat;
  WorkPlace runs;
  pid_t parent;
};

// The first steps in the helper, before it serves: signals were blocked by the
// program around the start, so none of the program's handlers can run here.
[[noreturn]] void Serve(const StartNote note) {
  raw::Call(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
  // The program ended before the line above: nothing would kill this one.
  if (raw::Call(SYS_getppid) != note.parent) raw::ExitProcess(1);
  raw::Call(SYS_close_range, 0, ~0L & 0xFFFFFFFFL, 0);
  ServeBoard(*note.board, note.seat, note.runs);
}

int CloneEntry(void* argument) { Serve(*static_cast<const StartNote*>(argument)); }

// Every signal blocked while a process is made, so that the new one starts
// with all of them blocked, and none is lost to the program.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &previous_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

std::optional<HelperProcess> HelperProcess::Start(HelperBoard& board, int seat, WorkPlace place, int& error) {
  const StartNote note{&board, seat, place, getpid()};
  if (place == WorkPlace::SharedMemory && raw::kSharedHelpers) {
    void* stack = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
      error = errno;
      return std::nullopt;
    }
    mprotect(stack, kGuardSize, PROT_NONE);
    // The note goes at the top of the helper's own stack, where it stays
    // while the program goes on.
    auto* top = static_cast<char*>(stack) + kStackSize - sizeof(StartNote);
    top -= reinterpret_cast<std::uintptr_t>(top) % 64;
    auto* placed = new (top) StartNote(note);
    pid_t pid = -1;
    {
      SignalsHeld held;
      pid = clone(CloneEntry, top, CLONE_VM | SIGCHLD, placed);
      if (pid < 0) error = errno;
    }
    if (pid < 0) {
      munmap(stack, kStackSize);
      return std::nullopt;
    }
    return HelperProcess(pid, stack, seat, place);
  }
  pid_t pid = -1;
  {
    SignalsHeld held;
    pid = fork();
    if (pid == 0) Serve(note);
    if (pid < 0) error = errno;
  }
  if (pid < 0) return std::nullopt;
  return HelperProcess(pid, nullptr, seat, WorkPlace::OwnMemory);
}

HelperProcess::HelperProcess(HelperProcess&& other) noexcept
    : pid_(other.pid_),
      stack_(other.stack_),
      seat_(other.seat_),
      runs_(other.runs_),
      killed_(other.killed_),
      ended_(other.ended_) {
  other.Reset();
}

HelperProcess& HelperProcess::operator=(HelperProcess&& other) noexcept {
  if (this != &other) {
    LetGo();
    pid_ = other.pid_;
    stack_ = other.stack_;
    seat_ = other.seat_;
    runs_ = other.runs_;
    killed_ = other.killed_;
    ended_ = other.ended_;
    other.Reset();
  }
  return *this;
}

HelperProcess::~HelperProcess() { LetGo(); }

void HelperProcess::LetGo() noexcept {
  if (pid_ > 0) {
    Kill();
    // Reaped now if it has already gone; otherwise it is reaped once the
    // program has ended, and its stack, which it may still stand on, is left.
    Ended();
  }
  Reset();
}

void HelperProcess::Reset() noexcept {
  pid_ = -1;
  stack_ = nullptr;
  killed_ = false;
  ended_ = false;
}

void HelperProcess::Kill() {
  if (pid_ <= 0 || killed_ || ended_) return;
  kill(pid_, SIGKILL);
  killed_ = true;
}

bool HelperProcess::Ended() {
  if (pid_ <= 0 || ended_) return true;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  // Not ours to reap any more (reaped elsewhere): gone all the same.
  if (got == 0) return false;
  ended_ = true;
  if (stack_ != nullptr) munmap(stack_, kStackSize);
  stack_ = nullptr;
  return true;
}

}  // namespace tarvole
