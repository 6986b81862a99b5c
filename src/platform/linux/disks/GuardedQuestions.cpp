#include "platform/linux/disks/GuardedQuestions.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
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

// The program's own clock (the helpers never read one).
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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
      const std::int64_t now = NowNs();
      if (now >= untilNs) break;
      // Only a quiet board can hide a helper that has died.
      NoteProgress(now);
      if (now - lastProgressNs_ >= kStallNs) crew_.FindEnded();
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
    if (pending_[k].state == Pending::State::OnBoard && pending_[k].slot >= 0)
      owner_[static_cast<std::size_t>(pending_[k].slot)] = -1;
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

  // Whether a slot is in use: by a helper, by a question out since an
  // earlier batch, or by a question of this one.
  bool Taken(int s) const {
    if (StateOf(board_.slots[s].state.load(std::memory_order_acquire)) != SlotState::Empty) return true;
    return owner_[static_cast<std::size_t>(s)] >= 0 || o_.out_.Holds(s);
  }

  int FreeSlot(int from) const {
    for (int s = from; s < static_cast<int>(kBoardSlots); ++s) {
      if (!Taken(s)) return s;
    }
    return -1;
  }

  // The stretches of the arena the slots in use cover, in order.
  std::vector<std::pair<std::size_t, std::size_t>> UsedArena() const {
    std::vector<std::pair<std::size_t, std::size_t>> used;
    for (int s = 0; s < static_cast<int>(kBoardSlots); ++s) {
      if (!Taken(s)) continue;
      const BoardSlot& slot = board_.slots[s];
      used.emplace_back(slot.questionAt, static_cast<std::size_t>(slot.answerAt) + slot.answerRoom);
    }
    std::sort(used.begin(), used.end());
    return used;
  }

  // The lowest stretch of `bytes` that none of `used` covers, which then
  // covers it; -1 when there is none. Low first, so that a batch touches few
  // pages.
  static long TakeArena(std::vector<std::pair<std::size_t, std::size_t>>& used, std::size_t bytes) {
    std::size_t at = 0;
    auto it = used.begin();
    for (; it != used.end(); ++it) {
      if (it->first >= at + bytes) break;
      at = std::max(at, it->second);
    }
    if (at + bytes > kArenaBytes) return -1;
    used.insert(it, {at, at + bytes});
    return static_cast<long>(at);
  }

  // Puts on the board every open question it has room for whose predecessor
  // has answered, or is put there in the same round (then it waits behind it,
  // for the same helper). Heads are posted last, once their chains are whole.
  void PostRound() {
    std::vector<std::size_t> heads;
    int room = 0;
    std::vector<std::pair<std::size_t, std::size_t>> used;
    bool usedKnown = false;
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
      const GuardedQuestion& q = questions_[plan_[k].first];
      const std::size_t length = std::min(q.text.size(), kQuestionRoom - 1);
      const std::size_t answerRoom = std::min<std::size_t>(q.probe->answerRoom, kAnswerRoom);
      // The question, its zero, then its answer's room, on 64-byte steps.
      const std::size_t answerAt = (length + 1 + 63) / 64 * 64;
      const std::size_t bytes = answerAt + (answerRoom + 63) / 64 * 64;
      const int s = FreeSlot(room);
      if (s >= 0 && !usedKnown) {
        used = UsedArena();
        usedKnown = true;
      }
      const long at = s < 0 ? -1 : TakeArena(used, bytes);
      if (at < 0) break;
      room = s + 1;
      BoardSlot& slot = board_.slots[s];
      std::memcpy(board_.arena + at, q.text.data(), length);
      slot.work = q.text.size() < kQuestionRoom ? q.probe->work : nullptr;  // no filesystem takes such a path
      slot.place = q.probe->place;
      slot.next = -1;
      slot.use = ++o_.uses_;
      slot.questionAt = static_cast<std::uint32_t>(at);
      slot.length = static_cast<std::uint32_t>(length);
      slot.answerAt = static_cast<std::uint32_t>(at + static_cast<long>(answerAt));
      slot.answerRoom = static_cast<std::uint32_t>(answerRoom);
      slot.result = -1;
      pending_[k].state = Pending::State::OnBoard;
      pending_[k].slot = s;
      owner_[static_cast<std::size_t>(s)] = static_cast<int>(k);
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
      lastPostNs_ = NowNs();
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

  // When the helpers' progress counter last moved, as far as the program saw.
  void NoteProgress(std::int64_t now) {
    const std::uint32_t progress = board_.progress.load(std::memory_order_relaxed);
    if (progress != progressSeen_ || lastProgressNs_ == 0) {
      progressSeen_ = progress;
      // It moved at some time since the last look: counted from then, a
      // helper that has stuck since is found out soon.
      lastProgressNs_ = lastLookNs_ != 0 ? lastLookNs_ : now;
      stalls_ = 0;
    }
    lastLookNs_ = now;
  }

  int PostedCount(WorkPlace place) {
    int n = 0;
    for (std::size_t k = 0; k < plan_.size(); ++k) {
      if (pending_[k].state != Pending::State::OnBoard) continue;
      const BoardSlot& slot = SlotOf(k);
      n += StateOf(slot.state.load(std::memory_order_acquire)) == SlotState::Posted && slot.place == place;
    }
    return n;
  }

  // Questions wait on the board and no helper has claimed or answered one for
  // a while: they are on questions that do not come back, or stopped. More
  // take the rest: one, then twice as many at each stall that follows (never
  // more than there are questions waiting), so that ten dead mounts in a row
  // cost four looks, not ten.
  void MindTheStall(std::int64_t now) {
    for (const WorkPlace place : {WorkPlace::SharedMemory, WorkPlace::OwnMemory}) {
      const int waiting = PostedCount(place);
      if (waiting == 0) continue;
      // No helper at all that may run it (a label posted after its drive's
      // space needs a forked one): one now.
      const bool noneOfThatKind = !crew_.AnyMayRun(place);
      const std::int64_t quiet = std::max({lastProgressNs_, lastPostNs_, lastStartNs_});
      if (!noneOfThatKind && now - quiet < kStallNs) continue;
      const int more = std::min(waiting, 1 << std::min(stalls_, 5));
      for (int i = 0; i < more; ++i) StartOrAskHere(place);
      ++stalls_;
    }
  }

  void StartOrAskHere(WorkPlace place) {
    const std::int64_t now = NowNs();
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
    lastStartNs_ = NowNs();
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
      Resolve(k, ReplyOf(slot.result, board_.arena + slot.answerAt, false));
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
          Resolve(k, ReplyOf(slot.result, board_.arena + slot.answerAt, false));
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
  std::uint32_t progressSeen_ = 0;
  std::int64_t lastProgressNs_ = 0;
  std::int64_t lastLookNs_ = 0;
  // Which of this batch's questions each slot holds; -1: none.
  std::array<int, kBoardSlots> owner_ = [] {
    std::array<int, kBoardSlots> none{};
    none.fill(-1);
    return none;
  }();
  int stalls_ = 0;  // stalls in a row, without progress between them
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
  const std::int64_t start = NowNs();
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
    out_.TellStuck(NowNs(), ToNs(deadline_), tell);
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
