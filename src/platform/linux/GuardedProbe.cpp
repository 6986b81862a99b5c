#include "platform/linux/GuardedProbe.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tarvole {
namespace {

// Room for a whole path and its kind.
constexpr std::size_t kMaxAnswer = 4096 + 64;
// A path and what a question adds to it (a sector number).
constexpr std::size_t kMaxPath = 4096 + 64;
// A question: which work, then the path. An answer: the work's result, then
// its bytes. A datagram socket keeps each one whole, so no framing is needed.
constexpr std::size_t kRequestSize = sizeof(ProbeWork) + kMaxPath;
constexpr std::size_t kReplySize = sizeof(std::int64_t) + kMaxAnswer;

[[noreturn]] void Serve(int fd, pid_t parent) {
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
  char request[kRequestSize + 1];
  char reply[kReplySize];
  for (;;) {
    const ssize_t n = recv(fd, request, kRequestSize, 0);
    if (n == 0) _exit(0);  // the program has let go of this helper
    if (n < 0) {
      if (errno == EINTR) continue;
      _exit(1);
    }
    std::int64_t result = -1;
    if (static_cast<std::size_t>(n) >= sizeof(ProbeWork)) {
      ProbeWork work = nullptr;
      std::memcpy(&work, request, sizeof work);
      request[n] = '\0';
      result = work(request + sizeof work, reply + sizeof result, kMaxAnswer);
      if (result > static_cast<std::int64_t>(kMaxAnswer)) result = -1;
    }
    std::memcpy(reply, &result, sizeof result);
    const std::size_t length = sizeof result + (result > 0 ? static_cast<std::size_t>(result) : 0);
    while (send(fd, reply, length, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
  }
}

// For a helper that may still be in the kernel: never wait for it.
void AbandonHelper(ProbeHelper& helper) {
  kill(helper.pid, SIGKILL);
  int status = 0;
  waitpid(helper.pid, &status, WNOHANG);
  close(helper.fd);
  helper = ProbeHelper{};
}

bool SetReceiveTimeout(int fd, long ms) {
  const timeval t{ms / 1000, static_cast<suseconds_t>((ms % 1000) * 1000)};
  return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) == 0;
}

}  // namespace

void EndHelper(ProbeHelper& helper) {
  if (helper.pid <= 0) return;
  kill(helper.pid, SIGKILL);
  close(helper.fd);
  int status = 0;
  while (waitpid(helper.pid, &status, 0) < 0 && errno == EINTR) {
  }
  helper = ProbeHelper{};
}

HelperPool::~HelperPool() { Retire(); }

void HelperPool::Retire() {
  EndHelper(idle_);
  timeoutMs_ = -1;
}

bool HelperPool::Start() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return false;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) Serve(fds[1], parent);
  close(fds[1]);
  idle_ = ProbeHelper{pid, fds[0]};
  timeoutMs_ = -1;
  ++started_;
  return true;
}

HelperPool::Result HelperPool::Ask(ProbeWork work, const std::string& path, std::chrono::milliseconds deadline,
                                   std::string& answer, ProbeHelper& leftBehind) {
  answer.clear();
  if (path.size() > kMaxPath) return Result::Failed;  // no filesystem takes such a path
  const auto until = std::chrono::steady_clock::now() + deadline;
  char request[kRequestSize];
  std::memcpy(request, &work, sizeof work);
  std::memcpy(request + sizeof work, path.data(), path.size());
  const std::size_t length = sizeof work + path.size();

  for (int attempt = 0;; ++attempt) {
    if (idle_.fd < 0 && !Start()) return Result::Failed;
    ssize_t sent = 0;
    do {
      sent = send(idle_.fd, request, length, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent == static_cast<ssize_t>(length)) break;
    // The helper has gone (killed from outside): one fresh one, once.
    Retire();
    if (attempt > 0) return Result::Failed;
  }

  char reply[kReplySize];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      leftBehind = idle_;
      idle_ = ProbeHelper{};
      timeoutMs_ = -1;
      return Result::TimedOut;
    }
    // A timed receive waits and reads in one call. Interrupted, it is not
    // restarted, so the deadline holds through the program's signals. The
    // timeout set for an earlier question serves while it overshoots the
    // deadline by no more than a millisecond; a shorter one just loops.
    if (timeoutMs_ <= 0 || timeoutMs_ > left + 1) {
      if (!SetReceiveTimeout(idle_.fd, left)) {
        AbandonHelper(idle_);
        return Result::Failed;
      }
      timeoutMs_ = left;
    }
    const ssize_t n = recv(idle_.fd, reply, sizeof reply, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < static_cast<ssize_t>(sizeof(std::int64_t))) {
      // Ended without answering (the work crashed it, or it was killed).
      if (n == 0) {
        Retire();
      } else {
        AbandonHelper(idle_);
      }
      return Result::Failed;
    }
    std::int64_t result = -1;
    std::memcpy(&result, reply, sizeof result);
    if (result < 0) return Result::Failed;
    const auto got = static_cast<std::size_t>(n) - sizeof result;
    answer.assign(reply + sizeof result, static_cast<std::size_t>(result) < got ? static_cast<std::size_t>(result) : got);
    return Result::Answered;
  }
}

GuardedProbe::~GuardedProbe() {
  for (auto& [slot, helper] : stuck_) AbandonHelper(helper);
}

bool GuardedProbe::IsStuck(int slot) {
  auto it = stuck_.find(slot);
  if (it == stuck_.end()) return false;
  char reply[kReplySize];
  const ssize_t n = recv(it->second.fd, reply, sizeof reply, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  // It has answered at last, or ended: the answer is stale by now, and the
  // helper, back to waiting for a question, can be ended without a wait. The
  // pool already has another.
  EndHelper(it->second);
  stuck_.erase(it);
  return false;
}

GuardedProbe::Outcome GuardedProbe::Run(int slot, const std::string& path, ProbeWork work, std::string& answer) {
  answer.clear();
  if (IsStuck(slot)) return Outcome::StillStuck;
  ProbeHelper left;
  switch (pool_->Ask(work, path, deadline_, answer, left)) {
    case HelperPool::Result::Answered:
      return Outcome::Answered;
    case HelperPool::Result::TimedOut:
      stuck_[slot] = left;
      return Outcome::NoAnswer;
    case HelperPool::Result::Failed:
      break;
  }
  return Outcome::Failed;
}

}  // namespace tarvole
