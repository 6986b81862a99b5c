#include "platform/linux/guard/GuardedQuestions.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "platform/linux/guard/GuardedBatch.h"

namespace tarvole {
namespace {

// Idle helpers kept of each kind: enough for a pass and for the slow drives
// it asks again, so that no pass has to start one.
constexpr int kIdleHelpersKept = 4;
std::int64_t ToNs(std::chrono::milliseconds ms) { return static_cast<std::int64_t>(ms.count()) * 1'000'000; }

}  // namespace


GuardedQuestions::GuardedQuestions(std::chrono::milliseconds deadline) : deadline_(deadline) {}

bool GuardedQuestions::MapBoard() {
  if (board_ != nullptr) return true;
  if (boardTried_) return false;
  boardTried_ = true;
  // Made before any helper, so that a forked one sees the same pages. Pages
  // never written cost nothing; a run whose questions are all answered
  // without a helper maps none.
  void* memory = mmap(nullptr, sizeof(HelperBoard), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    unguarded_ = errno;
    return false;
  }
  board_ = new (memory) HelperBoard;
  pool_ = std::make_unique<HelperPool>(*board_);
  return true;
}

GuardedQuestions::~GuardedQuestions() {
  if (pool_ == nullptr) return;
  if (leaveToExit_) {
    pool_->LeaveAllToExit();
    return;
  }
  const bool allEnded = pool_->EndAll();
  pool_.reset();
  // A helper killed this instant may still be writing an answer: its board
  // stays until the program ends.
  if (allEnded) munmap(board_, sizeof(HelperBoard));
}

void GuardedQuestions::Ask(std::span<const GuardedQuestion> questions, std::span<Reply> replies,
                           std::chrono::milliseconds patience) {
  for (Reply& r : replies) r = Reply{};
  // Nothing to ask and nothing out (the live monitor's pass over drives the
  // program asks itself): no batch, no look at the helpers, which wait idle.
  if (questions.empty() && out_.Empty()) return;
  const auto plan = PlanQuestions(questions);
  std::vector<PendingQuestion> pending(plan.size());
  const std::int64_t start = NowNs();
  if (board_ != nullptr) {
    pool_->FindEnded();
    out_.Collect(*board_, hooks_.released);
  }
  // Out since an earlier batch: its late answer, or Out again, unasked.
  for (std::size_t k = 0; k < plan.size(); ++k) {
    const GuardedQuestion& q = questions[plan[k].first];
    OutstandingQuestions::Entry* entry = out_.Find(q.probe->work, q.text);
    if (entry == nullptr) continue;
    pending[k].state = PendingQuestion::State::Resolved;
    if (entry->answered) {
      pending[k].reply = ReplyOf(entry->result, entry->answer.data(), true);
      out_.Remove(entry);
    } else {
      pending[k].reply.outcome = Outcome::Out;
    }
  }
  // Without a board nothing can be out: here is a question for a helper, and
  // the board is mapped for it now.
  if (!MapBoard()) {
    AskWithoutBoard(questions, plan, pending);
  } else {
    GuardedBatch batch(BatchGround{*board_, *pool_, out_, uses_, unguarded_, retryStartNs_, onLongWait_, onAskingHere_, hooks_},
                       questions, plan, pending, start);
    batch.Run(start + ToNs(std::min(patience, deadline_)));
    TellHeld(hooks_.afterNs);
    pool_->KeepIdle(kIdleHelpersKept);
  }
  for (std::size_t k = 0; k < plan.size(); ++k) {
    for (const std::size_t i : plan[k].askers) {
      if (i < replies.size()) replies[i] = pending[k].reply;
    }
  }
}

void GuardedQuestions::AskWithoutBoard(std::span<const GuardedQuestion> questions,
                                       std::span<const PlannedQuestion> plan, std::span<PendingQuestion> pending) {
  std::string question;
  std::string answer(kAnswerRoom, '\0');
  if (onAskingHere_) onAskingHere_();
  if (onLongWait_) onLongWait_();
  const ProgramDirectoryKept kept;
  for (std::size_t k = 0; k < plan.size(); ++k) {
    if (pending[k].state == PendingQuestion::State::Resolved) continue;
    pending[k].state = PendingQuestion::State::Resolved;
    const int after = plan[k].after;
    if (after >= 0 && pending[static_cast<std::size_t>(after)].reply.outcome != Outcome::Answered) continue;
    const GuardedQuestion& q = questions[plan[k].first];
    if (q.text.size() >= kQuestionRoom) {
      pending[k].reply.outcome = Outcome::Failed;
      continue;
    }
    question = q.text;
    long result = q.probe->work(question.c_str(), question.size(), answer.data(), answer.size());
    if (result > static_cast<long>(answer.size())) result = -1;
    pending[k].reply = ReplyOf(result, answer.data(), false);
  }
}

GuardedQuestions::Reply GuardedQuestions::AskOne(const Probe& probe, std::string text, std::uint64_t tag) {
  return AskOne(probe, std::move(text), tag, deadline_);
}

GuardedQuestions::Reply GuardedQuestions::AskOne(const Probe& probe, std::string text, std::uint64_t tag,
                                                 std::chrono::milliseconds patience) {
  GuardedQuestion q;
  q.probe = &probe;
  q.text = std::move(text);
  q.tag = tag;
  Reply reply;
  Ask(std::span<const GuardedQuestion>(&q, 1), std::span<Reply>(&reply, 1), patience);
  return reply;
}

void GuardedQuestions::TellHeld(std::int64_t afterNs) {
  if (board_ == nullptr) return;
  out_.TellHeld(NowNs(), afterNs, [this](std::uint64_t tag, int slot) {
    const pid_t helper = pool_->HolderOf(slot);
    if (hooks_.held) hooks_.held(tag, helper);
    return helper;
  });
}

void GuardedQuestions::TellStillOut() {
  if (board_ == nullptr) return;
  out_.Collect(*board_, hooks_.released);
  TellHeld(0);
}

void GuardedQuestions::CollectLate() {
  if (board_ != nullptr) out_.Collect(*board_, hooks_.released);
}

bool GuardedQuestions::IsOutAbout(std::uint64_t tag) {
  if (tag == 0) return false;
  CollectLate();
  return out_.AnyOutWith(tag);
}

bool GuardedQuestions::IsOut(const Probe& probe, std::string_view text) {
  CollectLate();
  const OutstandingQuestions::Entry* entry = out_.Find(probe.work, text);
  return entry != nullptr && !entry->answered;
}

std::optional<std::chrono::milliseconds> GuardedQuestions::OutFor(const Probe& probe, std::string_view text) {
  CollectLate();
  const OutstandingQuestions::Entry* entry = out_.Find(probe.work, text);
  if (entry == nullptr || entry->answered) return std::nullopt;
  return std::chrono::milliseconds((NowNs() - entry->askedNs) / 1'000'000);
}

}  // namespace tarvole
