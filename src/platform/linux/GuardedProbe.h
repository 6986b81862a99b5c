#pragma once
// Asks the filesystem something that may never come back (statfs on a dead
// network mount, the type of a mount point) in a short-lived child process, so
// the program can give up on it after a deadline and still exit: a thread stuck
// in the kernel would keep the process from ending, a child process does not.
#include <chrono>
#include <cstddef>
#include <map>
#include <string>

#include <sys/types.h>

namespace tarvole {

// Runs in the child: writes at most `capacity` bytes of answer to `out` and
// returns their count, or -1 for a failure. The program has one thread, so the
// child may allocate; it must not touch the terminal or anything shared.
using ProbeWork = long (*)(const char* path, char* out, std::size_t capacity);

class GuardedProbe {
 public:
  enum class Outcome { Answered, Failed, NoAnswer, StillStuck };

  explicit GuardedProbe(std::chrono::milliseconds deadline = std::chrono::seconds(1)) : deadline_(deadline) {}
  ~GuardedProbe();
  GuardedProbe(const GuardedProbe&) = delete;
  GuardedProbe& operator=(const GuardedProbe&) = delete;

  // Runs `work` on `path` for the caller's `slot` (one per drive). A query that
  // does not answer within the deadline gives NoAnswer and is left behind; while
  // it stays stuck, later calls for the same slot give StillStuck at once, without
  // starting another. Once it has ended, the slot is asked afresh.
  Outcome Run(int slot, const std::string& path, ProbeWork work, std::string& answer);

  // True while the slot's last query is left behind and has not ended.
  bool IsStuck(int slot);

 private:
  struct LeftBehind {
    pid_t pid;
    int fd;
  };
  void Drop(std::map<int, LeftBehind>::iterator it);

  std::chrono::milliseconds deadline_;
  std::map<int, LeftBehind> stuck_;
};

}  // namespace tarvole
