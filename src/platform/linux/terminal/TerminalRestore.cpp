#include "platform/linux/terminal/TerminalRestore.h"
#include "platform/linux/SystemCalls.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace tarvole {
namespace {

// The terminal the process-wide handlers give back. A process has one
// terminal; the handlers need a place to find it.
TerminalRestore* g_owner = nullptr;
bool g_installed = false;

// The signal again, now with its default action, unblocked: the handler that
// calls this is running with it blocked.
void RaiseWithDefaultAction(int signal) noexcept {
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

void DieOf(int signal) noexcept {
  RaiseWithDefaultAction(signal);
  _exit(128 + signal);
}

void OnEndSignal(int signal, siginfo_t* info, void*) {
  TerminalRestore* owner = g_owner;
  // A Ctrl-C typed at the terminal comes from the kernel; kill(1) is a user.
  if (signal == SIGINT && owner != nullptr && owner->WaitingForKeys() && info != nullptr &&
      info->si_code == SI_KERNEL) {
    owner->NoteInterruptKey();
    return;
  }
  if (owner != nullptr) owner->Restore();
  DieOf(signal);
}

void OnCrashSignal(int signal) {
  if (g_owner != nullptr) g_owner->Restore();
  // A fault raised by an instruction comes back when the handler returns, now
  // with the default action; the raise covers abort() and kill(1).
  RaiseWithDefaultAction(signal);
}

void InstallStop();

void OnStop(int) {
  const int saved = errno;
  TerminalRestore* owner = g_owner;
  if (owner != nullptr) owner->Restore();
  RaiseWithDefaultAction(SIGTSTP);
  // Running again.
  InstallStop();
  if (owner != nullptr) owner->Retake();
  errno = saved;
}

void OnContinue(int) {
  const int saved = errno;
  if (g_owner != nullptr) g_owner->Retake();
  errno = saved;
}

void OnResize(int) {
  if (g_owner != nullptr) g_owner->NoteResized();
}

void Install(int signal, void (*handler)(int), int flags = SA_RESTART) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void InstallStop() { Install(SIGTSTP, OnStop); }

void RestoreAtExit() {
  if (g_owner != nullptr) g_owner->Restore();
}

[[noreturn]] void RestoreOnTerminate() {
  if (g_owner != nullptr) g_owner->Restore();
  std::abort();
}

}  // namespace

TerminalRestore::~TerminalRestore() {
  Restore();
  if (g_owner == this) g_owner = nullptr;
}

bool TerminalRestore::TakeModes(int fd) {
  if (!ReadTerminalModes(fd, found_)) return false;
  raw_ = RawModes(found_);
  HandlersBeforeChange();
  if (!WriteTerminalModes(fd, raw_)) return false;
  modesFd_ = fd;
  taken_ = 1;
  return true;
}

void TerminalRestore::Prepare(const std::string& bytes) {
  const int next = active_ ? 0 : 1;
  Prepared& slot = prepared_[next];
  slot.length = static_cast<int>(std::min<std::size_t>(bytes.size(), kMaxBytes));
  std::memcpy(slot.bytes, bytes.data(), static_cast<std::size_t>(slot.length));
  if (slot.length > 0) HandlersBeforeChange();
  taken_ = 1;
  active_ = next;
}

void TerminalRestore::Restore() noexcept {
  if (!taken_) return;
  taken_ = 0;
  const Prepared& slot = prepared_[active_];
  if (outputFd_ >= 0 && slot.length > 0) WriteAll(outputFd_, slot.bytes, static_cast<std::size_t>(slot.length));
  // Keys typed ahead stay for the shell: only the key that ends a wait, and
  // what arrives with it, is dropped (TerminalKeyboard::Flush).
  if (modesFd_ >= 0) WriteTerminalModes(modesFd_, found_);
}

void TerminalRestore::Retake() noexcept {
  if (modesFd_ >= 0) WriteTerminalModes(modesFd_, raw_);
  taken_ = 1;
  resumed_ = 1;
}

void TerminalRestore::InstallHandlers() {
  g_owner = this;
  handlersWanted_ = true;
  static bool pipeIgnored = false;
  if (!pipeIgnored) {
    // A closed pipe shows up as EPIPE on write; the console stops writing then.
    ::signal(SIGPIPE, SIG_IGN);
    pipeIgnored = true;
  }
  if (taken_) InstallNow();
}

void TerminalRestore::InstallNow() {
  if (g_installed) return;
  g_installed = true;
  // A stack of its own, so a stack overflow can still give the terminal back.
  static char alternateStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);

  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction action {};
    action.sa_sigaction = OnEndSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    Install(signal, OnCrashSignal, SA_ONSTACK | SA_NODEFER);
  }
  InstallStop();
  Install(SIGCONT, OnContinue);
  Install(SIGWINCH, OnResize);
  std::atexit(RestoreAtExit);
  std::set_terminate(RestoreOnTerminate);
}

bool TerminalRestore::TakeResumed() {
  if (!resumed_) return false;
  resumed_ = 0;
  return true;
}

bool TerminalRestore::TakeResized() {
  if (!resized_) return false;
  resized_ = 0;
  return true;
}

bool TerminalRestore::TakeInterruptKey() {
  if (!interruptKey_) return false;
  interruptKey_ = 0;
  return true;
}

}  // namespace tarvole
