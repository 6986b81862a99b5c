#pragma once
// Asks the filesystem something that may never come back (statfs on a dead
// network mount, the type of a mount point) in a helper process, so the
// program can give up on it after a deadline and still exit: a thread stuck in
// the kernel would keep the process from ending, a child process does not.
//
// One helper serves every question in turn, over a socket, so a pass costs a
// few system calls per question rather than a fork. A helper that misses its
// deadline is left behind with its question and a fresh one serves the rest.
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include <sys/types.h>

namespace tarvole {

// Runs in the helper: writes at most `capacity` bytes of answer to `out` and
// returns their count, or -1 for a failure. The helper is a fork of the
// program, so a function of the program is the same function there; it may
// allocate, and must not touch the terminal or anything shared.
using ProbeWork = long (*)(const char* path, char* out, std::size_t capacity);

// A helper process and the program's end of its socket.
struct ProbeHelper {
  pid_t pid = -1;
  int fd = -1;
};

// The helper that is free for the next question, started at the first one.
// Probes share a pool, so one helper serves the program's every kind of
// question.
class HelperPool {
 public:
  enum class Result { Answered, Failed, TimedOut };

  HelperPool() = default;
  ~HelperPool();
  HelperPool(const HelperPool&) = delete;
  HelperPool& operator=(const HelperPool&) = delete;

  // Asks `work` of `path` and waits for the answer until `deadline`. On
  // TimedOut the helper that has the question is handed over in `leftBehind`
  // (the pool has none then; the next question starts another).
  Result Ask(ProbeWork work, const std::string& path, std::chrono::milliseconds deadline, std::string& answer,
             ProbeHelper& leftBehind);

  // How many helpers this pool has started: what a pass costs in forks.
  int Started() const { return started_; }

 private:
  bool Start();
  void Retire();

  ProbeHelper idle_;
  int started_ = 0;
  // The receive timeout the idle helper's socket is set to, in milliseconds.
  long timeoutMs_ = -1;
};

// Ends a helper that is known not to be stuck in the kernel, and reaps it.
void EndHelper(ProbeHelper& helper);

class GuardedProbe {
 public:
  enum class Outcome { Answered, Failed, NoAnswer, StillStuck };

  // A probe with a pool of its own.
  explicit GuardedProbe(std::chrono::milliseconds deadline = std::chrono::seconds(1))
      : GuardedProbe(std::make_shared<HelperPool>(), deadline) {}
  GuardedProbe(std::shared_ptr<HelperPool> pool, std::chrono::milliseconds deadline)
      : pool_(std::move(pool)), deadline_(deadline) {}
  ~GuardedProbe();
  GuardedProbe(const GuardedProbe&) = delete;
  GuardedProbe& operator=(const GuardedProbe&) = delete;

  // Runs `work` on `path` for the caller's `slot` (one per drive). A query that
  // does not answer within the deadline gives NoAnswer and is left behind; while
  // it stays stuck, later calls for the same slot give StillStuck at once, without
  // starting another. Once it has answered or ended, the slot is asked afresh.
  Outcome Run(int slot, const std::string& path, ProbeWork work, std::string& answer);

  // True while the slot's last query is left behind and has not ended. Never
  // waits: the late answer is read only when it is already there.
  bool IsStuck(int slot);

  HelperPool& Pool() { return *pool_; }

 private:
  std::shared_ptr<HelperPool> pool_;
  std::chrono::milliseconds deadline_;
  std::map<int, ProbeHelper> stuck_;
};

}  // namespace tarvole
