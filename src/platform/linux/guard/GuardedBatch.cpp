#include "platform/linux/guard/GuardedBatch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tarvole {
namespace {

// How long the helpers may make no progress at all while questions wait for
// one before another helper is started for them. A statfs or a label takes
// microseconds; a helper this late is on a question that may never return, or
// was not given the processor. Long enough that a busy machine, or a forked
// helper's start under a sanitizer, does not look like a dead mount; short
// enough that ten dead mounts in a row still cost a pass well under its 40 ms.
constexpr std::int64_t kStallNs = 10'000'000;
// After the system has refused a helper, how long before asking it again.
constexpr std::int64_t kRetryStartNs = 100'000'000;

}  // namespace

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

GuardedReply ReplyOf(std::int64_t result, const char* answer, bool late) {
  GuardedReply r;
  r.late = late;
  if (result == kNotAsked) return r;
  if (result < 0) {
    r.outcome = GuardedOutcome::Failed;
    return r;
  }
  r.outcome = GuardedOutcome::Answered;
  r.answer.assign(answer, static_cast<std::size_t>(result));
  return r;
}

void GuardedBatch::Run(std::int64_t untilNs) {
  const std::int64_t startNs = NowNs();
  bool toldLong = false;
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
    if (!toldLong && now - startNs >= kLongWaitNs && o_.onLongWait) {
      toldLong = true;
      o_.onLongWait();
    }
    // Only a quiet board can hide a helper that has died.
    NoteProgress(now);
    if (now - lastProgressNs_ >= kStallNs) pool_.FindEnded();
    MindTheStall(now);
    TellHeld(now);
    // Asleep until the next answer, the next look at the helpers' progress,
    // or the end; a signal only ends the sleep early.
    const std::uint32_t seen = board_.answered.load(std::memory_order_acquire);
    if (!AnyDone()) {
      // Awake when the wait turns long, to say so, if anyone is to be told.
      const std::int64_t sayAt = o_.onLongWait && !toldLong ? startNs + kLongWaitNs : untilNs;
      const std::int64_t wake = std::min({untilNs, now + kStallNs, sayAt});
      SleepForAnswers(board_, seen, AwaitedOnBoard(), wake - now);
    }
  }
  Finish();
}

void GuardedBatch::Resolve(std::size_t k, Reply reply) {
  if (pending_[k].state == Pending::State::OnBoard && pending_[k].slot >= 0)
    owner_[static_cast<std::size_t>(pending_[k].slot)] = -1;
  pending_[k].state = Pending::State::Resolved;
  pending_[k].reply = std::move(reply);
}

// A question whose predecessor ended without an answer is not asked.
void GuardedBatch::ResolveFollowers() {
  for (std::size_t k = 0; k < plan_.size(); ++k) {
    const int after = plan_[k].after;
    if (pending_[k].state != Pending::State::Open || after < 0) continue;
    const Pending& before = pending_[static_cast<std::size_t>(after)];
    if (before.state == Pending::State::Resolved && before.reply.outcome != Outcome::Answered) Resolve(k, Reply{});
  }
}

// Whether a slot is in use: by a helper, by a question out since an
// earlier batch, or by a question of this one.
bool GuardedBatch::Taken(int s) const {
  if (StateOf(board_.slots[s].state.load(std::memory_order_acquire)) != SlotState::Empty) return true;
  return owner_[static_cast<std::size_t>(s)] >= 0 || o_.out.Holds(s);
}

int GuardedBatch::FreeSlot(int from) const {
  for (int s = from; s < static_cast<int>(kBoardSlots); ++s) {
    if (!Taken(s)) return s;
  }
  return -1;
}

// The stretches of the arena the slots in use cover, in order.
std::vector<std::pair<std::size_t, std::size_t>> GuardedBatch::UsedArena() const {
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
long GuardedBatch::TakeArena(std::vector<std::pair<std::size_t, std::size_t>>& used, std::size_t bytes) {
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
void GuardedBatch::PostRound() {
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
    slot.use = ++o_.uses;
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
void GuardedBatch::EnsureHelpers() {
  for (const WorkPlace place : {WorkPlace::SharedMemory, WorkPlace::OwnMemory}) {
    if (AnyPosted(place, true) && !pool_.HasIdle(place)) StartOrAskHere(place);
  }
}

bool GuardedBatch::AnyPosted(WorkPlace place, bool chainedToo) {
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
void GuardedBatch::NoteProgress(std::int64_t now) {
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

int GuardedBatch::PostedCount(WorkPlace place) {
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
void GuardedBatch::MindTheStall(std::int64_t now) {
  for (const WorkPlace place : {WorkPlace::SharedMemory, WorkPlace::OwnMemory}) {
    const int waiting = PostedCount(place);
    if (waiting == 0) continue;
    // No helper at all that may run it (a label posted after its drive's
    // space needs a forked one): one now.
    const bool noneOfThatKind = !pool_.AnyMayRun(place);
    const std::int64_t quiet = std::max({lastProgressNs_, lastPostNs_, lastStartNs_});
    if (!noneOfThatKind && now - quiet < kStallNs) continue;
    const int more = std::min(waiting, 1 << std::min(stalls_, 5));
    for (int i = 0; i < more; ++i) StartOrAskHere(place);
    ++stalls_;
  }
}

void GuardedBatch::StartOrAskHere(WorkPlace place) {
  const std::int64_t now = NowNs();
  // Enough helpers for this batch's questions already.
  if (starts_ > static_cast<int>(plan_.size())) return;
  if (now >= o_.retryStartNs) {
    if (pool_.Start(place)) {
      ++starts_;
      lastStartNs_ = now;
      return;
    }
    // Every seat taken by a helper on a question that does not come back:
    // the questions wait for one of them, never for the program.
    if (pool_.LastError() == 0) return;
    o_.retryStartNs = now + kRetryStartNs;
    if (o_.unguarded == 0) o_.unguarded = pool_.LastError();
  }
  if (o_.unguarded == 0 || pool_.HasIdle(place)) return;
  // No helper to be had: the program asks itself, and a dead mount could
  // now hold it up.
  if (o_.onAskingHere) o_.onAskingHere();
  if (o_.onLongWait) o_.onLongWait();
  const ProgramDirectoryKept kept;
  for (int s; (s = ClaimPosted(board_, kProgramSeat, WorkPlace::OwnMemory)) >= 0;)
    RunClaimed(board_, kProgramSeat, s, WorkPlace::OwnMemory);
  lastStartNs_ = NowNs();
}

// The awaited questions on the board: the answers the program waits for.
std::uint32_t GuardedBatch::AwaitedOnBoard() const {
  std::uint32_t n = 0;
  for (std::size_t k = 0; k < plan_.size(); ++k) n += plan_[k].awaited && pending_[k].state == Pending::State::OnBoard;
  return n;
}

bool GuardedBatch::AnyDone() {
  for (std::size_t k = 0; k < plan_.size(); ++k) {
    if (pending_[k].state == Pending::State::OnBoard &&
        StateOf(SlotOf(k).state.load(std::memory_order_acquire)) == SlotState::Done)
      return true;
  }
  return false;
}

void GuardedBatch::Collect() {
  for (std::size_t k = 0; k < plan_.size(); ++k) {
    if (pending_[k].state != Pending::State::OnBoard) continue;
    BoardSlot& slot = SlotOf(k);
    if (StateOf(slot.state.load(std::memory_order_acquire)) != SlotState::Done) continue;
    Resolve(k, ReplyOf(slot.result, board_.arena + slot.answerAt, false));
    slot.state.store(SlotWord(SlotState::Empty), std::memory_order_release);
    TellReleased(k);
  }
}

// Questions a helper has held for a while without answering may never come
// back: said now, so that a program ended meanwhile, even by SIGKILL, has
// already written the mount down.
void GuardedBatch::TellHeld(std::int64_t now) {
  if (!o_.hooks.held || now - startNs_ < o_.hooks.afterNs) return;
  for (std::size_t k = 0; k < plan_.size(); ++k) {
    Pending& p = pending_[k];
    if (p.state != Pending::State::OnBoard || p.heldBy >= 0) continue;
    if (StateOf(SlotOf(k).state.load(std::memory_order_acquire)) != SlotState::Claimed) continue;
    const pid_t helper = pool_.HolderOf(p.slot);
    p.heldBy = std::max<pid_t>(helper, 0);
    o_.hooks.held(questions_[plan_[k].first].tag, helper);
  }
}

void GuardedBatch::TellReleased(std::size_t k) {
  if (pending_[k].heldBy > 0 && o_.hooks.released)
    o_.hooks.released(questions_[plan_[k].first].tag, pending_[k].heldBy);
}

bool GuardedBatch::AllAwaitedResolved() const {
  for (std::size_t k = 0; k < plan_.size(); ++k) {
    if (plan_[k].awaited && pending_[k].state != Pending::State::Resolved) return false;
  }
  return true;
}

// The end of the wait: what no helper started is taken back, what one has
// started and not answered is out.
void GuardedBatch::Finish() {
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
        TellReleased(k);
      } else {
        const GuardedQuestion& q = questions_[plan_[k].first];
        OutstandingQuestions::Entry entry;
        entry.work = q.probe->work;
        entry.text = q.text;
        entry.slot = p.slot;
        entry.askedNs = startNs_;
        entry.tag = q.tag;
        entry.heldBy = p.heldBy;
        o_.out.Add(std::move(entry));
        Reply out;
        out.outcome = Outcome::Out;
        Resolve(k, std::move(out));
      }
      break;
    }
  }
}

}  // namespace tarvole
