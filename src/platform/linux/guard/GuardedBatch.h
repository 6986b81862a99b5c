#pragma once
// One batch of questions on the board: put there in rounds as slots and room
// allow (a question that must wait for another behind it, for the same
// helper), waited for until every awaited one has answered or the batch's time
// is up, with more helpers started whenever those there stall, and at the end
// what no helper started taken back and what one has started left out.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "platform/linux/guard/HelperBoard.h"
#include "platform/linux/guard/HelperPool.h"
#include "platform/linux/guard/OutstandingQuestions.h"
#include "platform/linux/guard/QuestionPlan.h"

namespace tarvole {

// Where a distinct question of the batch stands.
struct PendingQuestion {
  enum class State { Open, OnBoard, Resolved } state = State::Open;
  int slot = -1;
  GuardedReply reply;
  pid_t heldBy = -1;  // told as held by this helper (0: by none known); -1: not told
};

// Who is told of a question held unanswered, and when it comes back.
struct HeldHooks {
  std::function<void(std::uint64_t tag, pid_t helper)> held, released;
  std::int64_t afterNs = 100'000'000;
};

// What a batch shares with the batches before and after it.
struct BatchGround {
  HelperBoard& board;
  HelperPool& pool;
  OutstandingQuestions& out;
  std::uint32_t& uses;         // the slot uses counted so far
  int& unguarded;              // why a question was asked without a helper, an errno; 0: never
  std::int64_t& retryStartNs;  // until when the system's last refusal of a helper stands
  const std::function<void()>& onLongWait;  // see GuardedQuestions::OnLongWait
  const std::function<void()>& onAskingHere;  // see GuardedQuestions::OnAskingHere
  const HeldHooks& hooks;                   // see GuardedQuestions::OnHeld
};

// How long a batch keeps the program waiting before it says so.
inline constexpr std::int64_t kLongWaitNs = 10'000'000;

// The program's own clock (the helpers never read one).
std::int64_t NowNs();
// The reply a slot's result gives.
GuardedReply ReplyOf(std::int64_t result, const char* answer, bool late);

class GuardedBatch {
 public:
  GuardedBatch(BatchGround ground, std::span<const GuardedQuestion> questions, std::span<const PlannedQuestion> plan,
               std::span<PendingQuestion> pending, std::int64_t startNs)
      : o_(ground), board_(ground.board), pool_(ground.pool), questions_(questions), plan_(plan), pending_(pending),
        startNs_(startNs) {}

  // Asks, waits until `untilNs` at most, and leaves every question resolved.
  void Run(std::int64_t untilNs);

 private:
  using Pending = PendingQuestion;
  using Reply = GuardedReply;
  using Outcome = GuardedOutcome;

  BoardSlot& SlotOf(std::size_t k) { return board_.slots[pending_[k].slot]; }
  void Resolve(std::size_t k, Reply reply);
  void ResolveFollowers();
  bool Taken(int s) const;
  int FreeSlot(int from) const;
  std::vector<std::pair<std::size_t, std::size_t>> UsedArena() const;
  static long TakeArena(std::vector<std::pair<std::size_t, std::size_t>>& used, std::size_t bytes);
  void PostRound();
  void EnsureHelpers();
  bool AnyPosted(WorkPlace place, bool chainedToo);
  int PostedCount(WorkPlace place);
  void NoteProgress(std::int64_t now);
  void MindTheStall(std::int64_t now);
  void StartOrAskHere(WorkPlace place);
  std::uint32_t AwaitedOnBoard() const;
  bool AnyDone();
  void Collect();
  void TellHeld(std::int64_t now);
  void TellReleased(std::size_t k);
  bool AllAwaitedResolved() const;
  void Finish();

  BatchGround o_;
  HelperBoard& board_;
  HelperPool& pool_;
  std::span<const GuardedQuestion> questions_;
  std::span<const PlannedQuestion> plan_;
  std::span<Pending> pending_;
  std::int64_t startNs_;
  std::int64_t lastPostNs_ = 0;
  std::int64_t lastStartNs_ = 0;
  int starts_ = 0;
  std::vector<int> roundSlots_;
  std::uint32_t progressSeen_ = 0;
  std::int64_t lastProgressNs_ = 0;
  std::int64_t lastLookNs_ = 0;
  int stalls_ = 0;  // stalls in a row, without progress between them
  // Which of this batch's questions each slot holds; -1: none.
  std::array<int, kBoardSlots> owner_ = [] {
    std::array<int, kBoardSlots> none{};
    none.fill(-1);
    return none;
  }();
};

}  // namespace tarvole
