#include "platform/linux/GuardedProbe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tarvole {
namespace {

// Room for a whole path and its kind.
constexpr std::size_t kMaxAnswer = 4096 + 64;

[[noreturn]] void RunChild(int fd, pid_t parent, const char* path, ProbeWork work) {
  // Signals meant for the program (the terminal's Ctrl-C, window changes) must
  // not run its handlers here; only SIGKILL ends this process.
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  // Left behind when the program ends: go with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  // A helper that outlives the program (stuck where even SIGKILL waits) must
  // not keep the terminal or any other file of it open.
  if (fd > 0) close_range(0, static_cast<unsigned>(fd - 1), 0);
  close_range(static_cast<unsigned>(fd + 1), ~0U, 0);
  char buffer[kMaxAnswer];
  const long n = work(path, buffer, sizeof buffer);
  if (n >= 0) {
    const ssize_t written = write(fd, buffer, static_cast<std::size_t>(n));
    (void)written;
  }
  _exit(n >= 0 ? 0 : 1);
}

void ReapNow(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

bool Readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int r = poll(&p, 1, timeoutMs);
    if (r >= 0) return r > 0;
    if (errno != EINTR) return true;  // let the read below find out
  }
}

}  // namespace

GuardedProbe::~GuardedProbe() {
  for (auto& [slot, child] : stuck_) {
    kill(child.pid, SIGKILL);
    int status = 0;
    waitpid(child.pid, &status, WNOHANG);  // never wait for it: it may still be in the kernel
    close(child.fd);
  }
}

void GuardedProbe::Drop(std::map<int, LeftBehind>::iterator it) {
  ReapNow(it->second.pid);
  close(it->second.fd);
  stuck_.erase(it);
}

bool GuardedProbe::IsStuck(int slot) {
  auto it = stuck_.find(slot);
  if (it == stuck_.end()) return false;
  if (!Readable(it->second.fd, 0)) return true;
  // It has answered or ended at last: its answer is stale, ask again next time.
  Drop(it);
  return false;
}

GuardedProbe::Outcome GuardedProbe::Run(int slot, const std::string& path, ProbeWork work, std::string& answer) {
  answer.clear();
  if (IsStuck(slot)) return Outcome::StillStuck;

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Outcome::Failed;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return Outcome::Failed;
  }
  if (pid == 0) {
    close(fds[0]);
    RunChild(fds[1], parent, path.c_str(), work);
  }
  close(fds[1]);

  const auto until = std::chrono::steady_clock::now() + deadline_;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Readable(fds[0], static_cast<int>(left.count()) + 1)) {
      if (std::chrono::steady_clock::now() < until) continue;
      stuck_[slot] = LeftBehind{pid, fds[0]};
      return Outcome::NoAnswer;
    }
    break;
  }
  char buffer[kMaxAnswer];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::Answered : Outcome::Failed;
}

}  // namespace tarvole
