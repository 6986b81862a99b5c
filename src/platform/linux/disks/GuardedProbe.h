#pragma once
// Asks the filesystem something that may never come back (statfs on a dead
// network mount, the type of a mount point) in a helper process, so the
// program can give up on it after a deadline and still exit: a thread stuck in
// the kernel would keep the process from ending, a child process does not.
//
// One helper serves every question in turn, over a socket, so a pass costs a
// few system calls per question rather than a fork. A helper that misses its
// deadline is left behind with its question and a fresh one serves the rest.
// The questions of a whole pass can go in one batch: one wake-up each way for
// all of them, however many drives there are.
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace tarvole {

// Runs in the helper: writes at most `capacity` bytes of answer to `out` and
// returns their count, or -1 for a failure. The helper is a fork of the
// program, so a function of the program is the same function there; it may
// allocate, and must not touch the terminal or anything shared.
using ProbeWork = long (*)(const char* path, char* out, std::size_t capacity);

// Where a batch's questions and answers are laid out, shared with its helper.
struct BatchArea;

// A helper process, the program's end of its socket, and the memory it shares
// with the program for batches.
struct ProbeHelper {
  pid_t pid = -1;
  int fd = -1;
  BatchArea* area = nullptr;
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

  struct Question {
    ProbeWork work = nullptr;
    std::string_view path;
    std::chrono::milliseconds deadline{1000};
  };
  struct Reply {
    bool asked = false;  // false: after a question that timed out, never run
    Result result = Result::Failed;
    std::string answer;
  };
  // Asks the questions in order, in as few exchanges as the shared memory
  // allows, each with its own deadline counted from when the helper starts on
  // it, so a slow question ahead does not eat into the next one's time. Stops
  // at the first that times out: its helper is handed over in `leftBehind`, and
  // those after it are not asked. Returns how many were dealt with.
  std::size_t AskBatch(std::span<const Question> questions, std::span<Reply> replies, ProbeHelper& leftBehind);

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

struct GuardedQuestion;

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
  // Whether a question with this work and path is left behind in any slot: a
  // batch asks one path once for many drives.
  bool IsStuckOn(ProbeWork work, const std::string& path);

  struct Stuck {
    ProbeHelper helper;
    ProbeWork work = nullptr;
    std::string path;
  };
  std::map<int, Stuck> stuck_;

  friend void RunGuardedBatch(HelperPool& pool, std::span<GuardedQuestion> questions);
};

// One question of a pass, for RunGuardedBatch.
struct GuardedQuestion {
  GuardedProbe* probe = nullptr;
  int slot = 0;
  std::string path;
  ProbeWork work = nullptr;
  // A drive: once one of its questions does not answer, the later ones of the
  // same group are not asked either (NoAnswer), since its figures are gone
  // for the pass anyway and each would wait out a deadline of its own.
  int group = 0;
  GuardedProbe::Outcome outcome = GuardedProbe::Outcome::Failed;
  std::string answer;
};

// Runs every question as GuardedProbe::Run would, in order, but in one batch
// to the pool's helper: a question still stuck gives StillStuck unasked, the
// same work on the same path is run once for all that ask it, and one that
// misses its deadline is left behind in its probe while a fresh helper takes
// the rest. Each probe's own deadline applies to its questions.
void RunGuardedBatch(HelperPool& pool, std::span<GuardedQuestion> questions);

}  // namespace tarvole
