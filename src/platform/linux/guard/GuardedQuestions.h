#pragma once
// Questions to the filesystems that may never come back (statfs of a dead
// network mount, the label of a device that no longer answers), asked of
// helper processes so that the program can give up on any of them and go on:
// a thread stuck in the kernel would keep the program from ending, a helper
// process does not. This is the guard's front door; the rest of guard/ is its
// engine and the record of the mounts a helper stayed stuck in.
//
// The questions of a batch are asked side by side. They go to the board all at
// once, an idle helper takes them one after another, and whenever the helpers
// have made no progress for a moment (one is on a question that does not come
// back, or is stopped) another helper takes the rest: one helper per question
// that does not answer, the others together. Every question has its deadline
// counted from when it was asked, whatever the helpers do.
//
// The words of guard/:
//   probe      one kind of question: the work a helper runs (statfs of a path,
//              a label, a sector) and where it may run (WorkPlace). HelperBoard.h
//   board      the memory shared with the helpers: a queue of slots, each a
//              question and the room for its answer, and two futex counters.
//   slot       one question on the board: posted by the program, claimed by a
//              helper, done, emptied again by the program. HelperBoard.h
//   seat       a helper's place at the board (seat 0 is the program's own, for
//              questions it must ask itself when no helper can be had).
//   arena      where the questions and answers of the slots in use are packed.
//   pool       the helper processes serving one board. HelperPool.h
//   batch      the questions of one call to Ask, posted and waited for
//              together. GuardedBatch.h, after QuestionPlan.h has merged the
//              questions asked twice and ordered a drive's label after its space.
//   patience   how long a batch waits for its answers (at most the deadline);
//              a question not answered by then is left out, not withdrawn.
//   out        a question a helper has started and not answered when its batch
//              had to go on, kept from batch to batch (OutstandingQuestions.h):
//              never asked twice meanwhile; its answer, once it comes, is the
//              late answer of the next batch that asks it.
//   stall      a moment (10 ms) in which no helper made progress: one more
//              helper is started for the questions still posted.
//   stuck      out longer than the deadline; told once, with the helper it
//              holds, and written in the record of stuck mounts (StuckRecord.h).
//   long wait  a batch that keeps the program waiting past 10 ms: the program
//              is told, so that what it has drawn can be shown meanwhile.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/linux/guard/GuardedBatch.h"
#include "platform/linux/guard/HelperBoard.h"
#include "platform/linux/guard/HelperPool.h"
#include "platform/linux/guard/OutstandingQuestions.h"
#include "platform/linux/guard/QuestionPlan.h"

namespace tarvole {

class GuardedQuestions {
 public:
  using Outcome = GuardedOutcome;
  using Reply = GuardedReply;

  // A question out longer than `deadline` is stuck.
  explicit GuardedQuestions(std::chrono::milliseconds deadline = std::chrono::seconds(1));
  ~GuardedQuestions();
  GuardedQuestions(const GuardedQuestions&) = delete;
  GuardedQuestions& operator=(const GuardedQuestions&) = delete;

  // Asks every question, side by side, and waits until each awaited one has
  // answered or `patience` (at most the deadline) has passed since the call.
  // A question still out from an earlier batch is not asked again: it gives
  // Out while it runs, and its late answer once it has come.
  void Ask(std::span<const GuardedQuestion> questions, std::span<Reply> replies, std::chrono::milliseconds patience);
  // One question, waited for until the deadline, or `patience` when less.
  Reply AskOne(const Probe& probe, std::string text, std::uint64_t tag = 0);
  Reply AskOne(const Probe& probe, std::string text, std::uint64_t tag, std::chrono::milliseconds patience);
  // Whether this question is out and has not answered yet. Never waits.
  bool IsOut(const Probe& probe, std::string_view text);
  // Whether any question with this tag (not 0) is out and has not answered.
  bool IsOutAbout(std::uint64_t tag);

  // Told once for each question a helper has held unanswered for a while
  // (HeldAfter, 100 ms unless set): its tag and the helper, which may never
  // come back. Told early, so that a program killed meanwhile has already
  // said so. Such a question that does answer after all is told again, to
  // OnReleased, with the same helper.
  void OnHeld(std::function<void(std::uint64_t tag, pid_t helper)> hook) { hooks_.held = std::move(hook); }
  void OnReleased(std::function<void(std::uint64_t tag, pid_t helper)> hook) { hooks_.released = std::move(hook); }
  void SetHeldAfter(std::chrono::milliseconds after) { hooks_.afterNs = static_cast<std::int64_t>(after.count()) * 1'000'000; }
  // Called once in a batch that keeps the program waiting (kLongWaitNs and
  // more), and before the program asks a question itself, which may never
  // return: what it has drawn can then be shown while it waits.
  void OnLongWait(std::function<void()> hook) { onLongWait_ = std::move(hook); }
  // Called just before the program asks a question itself, no helper being
  // had (see Unguarded): what may then hold it for good can be said first.
  void OnAskingHere(std::function<void()> hook) { onAskingHere_ = std::move(hook); }
  // Tells every question still out as held, however long it has been out:
  // for when the program leaves them behind.
  void TellStillOut();
  // How long this question has been out, when it is out and has not
  // answered. Never waits.
  std::optional<std::chrono::milliseconds> OutFor(const Probe& probe, std::string_view text);
  // The program is about to end. Its helpers die with it, each killed by the
  // kernel once the program has gone: ending them here would only make the
  // program wait, on its way out, for them and the memory they share to go.
  // The destructor then lets go of them and leaves their board mapped.
  void LeaveHelpersToExit() { leaveToExit_ = true; }

  std::chrono::milliseconds Deadline() const { return deadline_; }
  // Helpers started so far: what the questions cost in processes.
  int HelpersStarted() const { return pool_ ? pool_->Started() : 0; }
  // Whether the board shared with the helpers has been mapped: not until a
  // question needs a helper.
  bool BoardMapped() const { return board_ != nullptr; }
  // 0 while every question has been asked of a helper; otherwise the errno
  // of the reason one had to be asked by the program itself.
  int Unguarded() const { return unguarded_; }

 private:
  // Reads the late answers that have come.
  void CollectLate();
  // Tells the questions out `afterNs` and more, not yet told, as held.
  void TellHeld(std::int64_t afterNs);
  void AskWithoutBoard(std::span<const GuardedQuestion> questions, std::span<const PlannedQuestion> plan,
                       std::span<PendingQuestion> pending);
  // Maps the board (once: a refusal stands); false without one.
  bool MapBoard();

  std::chrono::milliseconds deadline_;
  HelperBoard* board_ = nullptr;
  bool boardTried_ = false;
  std::unique_ptr<HelperPool> pool_;
  OutstandingQuestions out_;
  std::uint32_t uses_ = 0;
  int unguarded_ = 0;
  bool leaveToExit_ = false;
  // Until when the system's last refusal of a helper stands.
  std::int64_t retryStartNs_ = 0;
  HeldHooks hooks_;
  std::function<void()> onLongWait_;
  std::function<void()> onAskingHere_;
};

}  // namespace tarvole
