#include "platform/linux/disks/GuardedQuestions.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "platform/linux/disks/RawSystemCalls.h"

namespace tarvole {
namespace {

// How long the helpers may make no progress at all while questions wait for
// one before another helper is started for them. A statfs or a label takes
// microseconds; a helper this late is on a question that may never return.
constexpr std::int64_t kStallNs = 3'000'000;
// Idle helpers kept of each kind: enough for a pass and for the slow drives
// it asks again, so that no pass has to start one.
constexpr int kIdleHelpersKept = 4;
// After the system has refused a helper, how long before asking it again.
constexpr std::int64_t kRetryStartNs = 100'000'000;

std::int64_t ToNs(std::chrono::milliseconds ms) { return static_cast<std::int64_t>(ms.count()) * 1'000'000; }

GuardedQuestions::Reply ReplyOf(std::int64_t result, const char* answer, bool late) {
  GuardedQuestions::Reply r;
  r.late = late;
  if (result == kNotAsked) return r;
  if (result < 0) {
    r.outcome = GuardedQuestions::Outcome::Failed;
    return r;
  }
  r.outcome = GuardedQuestions::Outcome::Answered;
  r.answer.assign(answer, static_cast<std::size_t>(result));
  return r;
}

}  // namespace

struct GuardedQuestions::Pending {
  enum class State { Open, OnBoard, Resolved } state = State::Open;
  int slot = -1;
  Reply reply;
};

// One call of Ask: the questions on the board, the wait, and what is left.
class GuardedQuestions::Batch {
 public:
  Batch(GuardedQuestions& owner, std::span<const GuardedQuestion> questions, std::span<const PlannedQuestion> plan,
        std::span<Pending> pending, std::int64_t startNs)
      : o_(owner), board_(*owner.board_), crew_(*owner.crew_), questions_(questions), plan_(plan), pending_(pending),
        startNs_(startNs) {}

  void Run(std::int64_t untilNs) {
    ResolveFollowers();
    PostRound();
    EnsureHelpers();
    for (;;) {
      Collect();
      ResolveFollowers();
      PostRound();
      if (AllAwaitedResolved()) break;
      const std::int64_t now = raw::MonotonicNs();
      if (now >= untilNs) break;
      // Only a quiet board can hide a helper that has died.
      if (now - board_.progressNs.load(std::memory_order_relaxed) >= kStallNs) crew_.FindEnded();
      MindTheStall(now);
      // Asleep until the next answer, the next look at the helpers' progress,
      // or the end; a signal only ends the sleep early.
      const std::uint32_t seen = board_.answered.load(std::memory_order_acquire);
      if (!AnyDone()) {
        const std::int64_t wake = std::min(untilNs, now + kStallNs);
        SleepForAnswers(board_, seen, AwaitedOnBoard(), wake - now);
      }
    }
    Finish();
  }

 private:
  BoardSlot& SlotOf(std::size_t k) { return board_.slots[pending_[k].slot]; }

  void Resolve(std::size_t k, Reply reply) {
    pending_[k].state = Pending::State::Resolved;
    pending_[k].reply = std::move(reply);
  }

  // A question whose predecessor ended without an answer is not asked.
  void ResolveFollowers() {
    for (std::size_t k = 0; k < plan_.size(); ++k) {
      const int after = plan_[k].after;
      if (pending_[k].state != Pending::State::Open || after < 0) continue;
      const Pending& before = pending_[static_cast<std::size_t>(after)];
      if (before.state == Pending::State::Resolved && before.reply.outcome != Outcome::Answered) Resolve(k, Reply{});
    }
  }

  int FreeSlot(int from) const {
    for (int s = from; s < static_cast<int>(kBoardSlots); ++s) {
      if (StateOf(board_.slots[s].state.load(std::memory_order_acquire)) != SlotState::Empty) continue;
      if (o_.out_.Holds(s) || std::any_of(pending_.begin(), pending_.end(), [s](const Pending& p) {
            return p.state == Pending::State::OnBoard && p.slot == s;
          }))
        continue;
      return s;
    }
    return -1;
  }

  // Puts on the board every open question it has room for whose predecessor
  // has answered, or is put there in the same round (then it waits behind it,
  // for the same helper). Heads are posted last, once their chains are whole.
  void PostRound() {
    std::vector<std::size_t> heads;
    int room = 0;
    for (std::size_t k = 0; k < plan_.size(); ++k) {
      if (pending_[k].state != Pending::State::Open) continue;
      const int after = plan_[k].after;
      bool follower = false;
      if (after >= 0) {
        const Pending& before = pending_[static_cast<std::size_t>(after)];
        if (before.state == Pending::State::Open) continue;
        // On the board since an earlier round, maybe running already: this
        // one waits until it has answered.
        if (before.state == Pending::State::OnBoard &&
            std::find(roundSlots_.begin(), roundSlots_.end(), before.slot) == roundSlots_.end())
          continue;
        follower = before.state == Pending::State::OnBoard;
      }
      const int s = FreeSlot(room);
      if (s < 0) break;
      room = s + 1;
      const GuardedQuestion& q = questions_[plan_[k].first];
      BoardSlot& slot = board_.slots[s];
      const std::size_t length = std::min(q.text.size(), kQuestionRoom - 1);
      std::memcpy(board_.questions[s], q.text.data(), length);
      slot.work = q.text.size() < kQuestionRoom ? q.probe->work : nullptr;  // no filesystem takes such a path
      slot.place = q.probe->place;
      slot.next = -1;
      slot.use = ++o_.uses_;
      slot.length = static_cast<std::uint32_t>(length);
      slot.result = -1;
      pending_[k].state = Pending::State::OnBoard;
      pending_[k].slot = s;
      roundSlots_.push_back(s);
      if (!follower) {
        heads.push_back(k);
        continue;
      }
      // Behind the last of its predecessor's chain.
      int tail = pending_[static_cast<std::size_t>(after)].slot;
      while (board_.slots[tail].next >= 0) tail = board_.slots[tail].next;
      slot.state.store(SlotWord(SlotState::Waiting, UseTag(board_.slots[tail].use)), std::memory_order_relaxed);
      board_.slots[tail].next = s;
    }
    for (const std::size_t k : heads) SlotOf(k).state.store(SlotWord(SlotState::Posted), std::memory_order_release);
    roundSlots_.clear();
    if (!heads.empty()) {
      lastPostNs_ = raw::MonotonicNs();
      WakeHelpers(board_);
    }
  }

  // Each kind of question on the board needs a helper that is free to run it.
  void EnsureHelpers() {
    for (const WorkPlace place : {WorkPlace::SharedMemory, WorkPlace::OwnMemory}) {
      if (AnyPosted(place, true) && !crew_.HasIdle(place)) StartOrAskHere(place);
    }
  }

  bool AnyPosted(WorkPlace place, bool chainedToo) {
    for (std::size_t k = 0; k < plan_.size(); ++k) {
      if (pending_[k].state != Pending::State::OnBoard) continue;
      const BoardSlot& slot = SlotOf(k);
      const SlotState state = StateOf(slot.state.load(std::memory_order_acquire));
      const bool waiting = state == SlotState::Posted || (chainedToo && state == SlotState::Waiting);
      if (waiting && slot.place == place) return true;
    }
    return false;
  }

  // Questions wait on the board and no helper has claimed or answered one for
  // a while: they are on questions that do not come back, or stopped. One more
  // takes the rest.
  void MindTheStall(std::int64_t now) {
    for (const WorkPlace place : {WorkPlace::SharedMemory, WorkPlace::OwnMemory}) {
      if (!AnyPosted(place, false)) continue;
      // No helper at all that may run it (a label posted after its drive's
      // space needs a forked one): one now.
      const bool noneOfThatKind = !crew_.AnyMayRun(place);
      const std::int64_t quiet =
          std::max({board_.progressNs.load(std::memory_order_relaxed), lastPostNs_, lastStartNs_});
      if (noneOfThatKind || now - quiet >= kStallNs) StartOrAskHere(place);
    }
  }

  void StartOrAskHere(WorkPlace place) {
    const std::int64_t now = raw::MonotonicNs();
    const bool mayTry = now >= o_.retryStartNs_ && starts_ <= static_cast<int>(plan_.size());
    if (mayTry && crew_.Start(place)) {
      ++starts_;
      lastStartNs_ = now;
      return;
    }
    if (mayTry) {
      o_.retryStartNs_ = now + kRetryStartNs;
      if (o_.unguarded_ == 0) o_.unguarded_ = crew_.LastError() != 0 ? crew_.LastError() : EAGAIN;
    }
    if (o_.unguarded_ == 0 || crew_.HasIdle(place)) return;
    // No helper to be had: the program asks itself, and a dead mount could
    // now hold it up.
    for (int s; (s = ClaimPosted(board_, kProgramSeat, WorkPlace::OwnMemory)) >= 0;)
      RunClaimed(board_, kProgramSeat, s, WorkPlace::OwnMemory);
    lastStartNs_ = raw::MonotonicNs();
  }

  // The awaited questions on the board: the answers the program waits for.
  std::uint32_t AwaitedOnBoard() const {
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < plan_.size(); ++k) n += plan_[k].awaited && pending_[k].state == Pending::State::OnBoard;
    return n;
  }

  bool AnyDone() {
    for (std::size_t k = 0; k < plan_.size(); ++k) {
      if (pending_[k].state == Pending::State::OnBoard &&
          StateOf(SlotOf(k).state.load(std::memory_order_acquire)) == SlotState::Done)
        return true;
    }
    return false;
  }

  void Collect() {
    for (std::size_t k = 0; k < plan_.size(); ++k) {
      if (pending_[k].state != Pending::State::OnBoard) continue;
      BoardSlot& slot = SlotOf(k);
      if (StateOf(slot.state.load(std::memory_order_acquire)) != SlotState::Done) continue;
      Resolve(k, ReplyOf(slot.result, board_.answers[pending_[k].slot], false));
      slot.state.store(SlotWord(SlotState::Empty), std::memory_order_release);
    }
  }

  bool AllAwaitedResolved() const {
    for (std::size_t k = 0; k < plan_.size(); ++k) {
      if (plan_[k].awaited && pending_[k].state != Pending::State::Resolved) return false;
    }
    return true;
  }

  // The end of the wait: what no helper started is taken back, what one has
  // started and not answered is out.
  void Finish() {
    Collect();
    for (std::size_t k = 0; k < plan_.size(); ++k) {
      Pending& p = pending_[k];
      if (p.state == Pending::State::Open) {
        Resolve(k, Reply{});
        continue;
      }
      if (p.state != Pending::State::OnBoard) continue;
      BoardSlot& slot = SlotOf(k);
      for (;;) {
        std::uint32_t word = slot.state.load(std::memory_order_acquire);
        const SlotState state = StateOf(word);
        if (state == SlotState::Posted || state == SlotState::Waiting) {
          if (!slot.state.compare_exchange_strong(word, SlotWord(SlotState::Empty), std::memory_order_acq_rel))
            continue;
          Resolve(k, Reply{});
        } else if (state == SlotState::Done) {
          Resolve(k, ReplyOf(slot.result, board_.answers[p.slot], false));
          slot.state.store(SlotWord(SlotState::Empty), std::memory_order_release);
        } else {
          const GuardedQuestion& q = questions_[plan_[k].first];
          OutBook::Entry entry;
          entry.work = q.probe->work;
          entry.text = q.text;
          entry.slot = p.slot;
          entry.askedNs = startNs_;
          entry.tag = q.tag;
          o_.out_.Add(std::move(entry));
          Reply out;
          out.outcome = Outcome::Out;
          Resolve(k, std::move(out));
        }
        break;
      }
    }
  }

  GuardedQuestions& o_;
  HelperBoard& board_;
  HelperCrew& crew_;
  std::span<const GuardedQuestion> questions_;
  std::span<const PlannedQuestion> plan_;
  std::span<Pending> pending_;
  std::int64_t startNs_;
  std::int64_t lastPostNs_ = 0;
  std::int64_t lastStartNs_ = 0;
  int starts_ = 0;
  std::vector<int> roundSlots_;
};

GuardedQuestions::GuardedQuestions(std::chrono::milliseconds deadline) : deadline_(deadline) {
  // Made before any helper, so that a forked one sees the same pages. Pages
  // never written cost nothing.
  void* memory = mmap(nullptr, sizeof(HelperBoard), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    unguarded_ = errno;
    return;
  }
  board_ = new (memory) HelperBoard;
  crew_ = std::make_unique<HelperCrew>(*board_);
}

GuardedQuestions::~GuardedQuestions() {
  if (crew_ == nullptr) return;
  const bool allEnded = crew_->EndAll();
  crew_.reset();
  // A helper killed this instant may still be writing an answer: its board
  // stays until the program ends.
  if (allEnded) munmap(board_, sizeof(HelperBoard));
}

void GuardedQuestions::Ask(std::span<const GuardedQuestion> questions, std::span<Reply> replies,
                           std::chrono::milliseconds patience) {
  for (Reply& r : replies) r = Reply{};
  const auto plan = PlanQuestions(questions);
  std::vector<Pending> pending(plan.size());
  const std::int64_t start = raw::MonotonicNs();
  if (board_ != nullptr) {
    crew_->FindEnded();
    out_.Collect(*board_);
  }
  // Out since an earlier batch: its late answer, or Out again, unasked.
  for (std::size_t k = 0; k < plan.size(); ++k) {
    const GuardedQuestion& q = questions[plan[k].first];
    OutBook::Entry* entry = out_.Find(q.probe->work, q.text);
    if (entry == nullptr) continue;
    pending[k].state = Pending::State::Resolved;
    if (entry->answered) {
      pending[k].reply = ReplyOf(entry->result, entry->answer.data(), true);
      out_.Remove(entry);
    } else {
      pending[k].reply.outcome = Outcome::Out;
    }
  }
  if (board_ == nullptr) {
    AskWithoutBoard(questions, plan, pending);
  } else {
    Batch batch(*this, questions, plan, pending, start);
    batch.Run(start + ToNs(std::min(patience, deadline_)));
    const auto tell = [this](std::uint64_t tag, int slot) {
      if (onStuck_) onStuck_(tag, crew_->HolderOf(slot));
    };
    out_.TellStuck(raw::MonotonicNs(), ToNs(deadline_), tell);
    crew_->KeepIdle(kIdleHelpersKept);
  }
  for (std::size_t k = 0; k < plan.size(); ++k) {
    for (const std::size_t i : plan[k].askers) {
      if (i < replies.size()) replies[i] = pending[k].reply;
    }
  }
}

void GuardedQuestions::AskWithoutBoard(std::span<const GuardedQuestion> questions,
                                       std::span<const PlannedQuestion> plan, std::span<Pending> pending) {
  std::string question;
  std::string answer(kAnswerRoom, '\0');
  for (std::size_t k = 0; k < plan.size(); ++k) {
    if (pending[k].state == Pending::State::Resolved) continue;
    pending[k].state = Pending::State::Resolved;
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
  GuardedQuestion q;
  q.probe = &probe;
  q.text = std::move(text);
  q.tag = tag;
  Reply reply;
  Ask(std::span<const GuardedQuestion>(&q, 1), std::span<Reply>(&reply, 1), deadline_);
  return reply;
}

bool GuardedQuestions::IsOutAbout(std::uint64_t tag) {
  if (tag == 0) return false;
  if (board_ != nullptr) out_.Collect(*board_);
  return out_.AnyOutWith(tag);
}

bool GuardedQuestions::IsOut(const Probe& probe, std::string_view text) {
  if (board_ != nullptr) out_.Collect(*board_);
  const OutBook::Entry* entry = out_.Find(probe.work, text);
  return entry != nullptr && !entry->answered;
}

}  // namespace tarvole
