#include "platform/linux/guard/HelperBoard.h"

#include <fcntl.h>
#include <linux/futex.h>

#include <climits>

#include "platform/linux/guard/RawSystemCalls.h"

namespace tarvole {
namespace {

// Shared futexes, not private ones: a forked helper sees the board through a
// shared mapping, at a page of its own.
void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t seen, std::int64_t timeoutNs) {
  struct {
    long seconds, nanoseconds;
  } timeout{static_cast<long>(timeoutNs / 1000000000), static_cast<long>(timeoutNs % 1000000000)};
  raw::Call(SYS_futex, raw::Arg(&word), FUTEX_WAIT, seen, timeoutNs < 0 ? 0 : raw::Arg(&timeout));
}

void FutexWakeAll(std::atomic<std::uint32_t>& word) { raw::Call(SYS_futex, raw::Arg(&word), FUTEX_WAKE, INT_MAX); }

bool MayRun(WorkPlace runs, WorkPlace place) { return runs == WorkPlace::OwnMemory || place == runs; }

void Publish(HelperBoard& board, BoardSlot& slot, std::int64_t result) {
  slot.result = result;
  slot.state.store(SlotWord(SlotState::Done), std::memory_order_release);
  board.progress.fetch_add(1, std::memory_order_relaxed);
  // Both sequentially consistent: either the program, about to sleep, sees
  // the answer, or this sees that it sleeps.
  const std::uint32_t now = board.answered.fetch_add(1) + 1;
  if (board.programWaits.load() != 0 &&
      static_cast<std::int32_t>(now - board.wakeAt.load(std::memory_order_relaxed)) >= 0)
    FutexWakeAll(board.answered);
}

}  // namespace

int ClaimPosted(HelperBoard& board, int seat, WorkPlace runs) {
  // The program posts slots in order: a seat's scan starts after the slot it
  // took last, and goes round, so that a batch of many costs one look each.
  const bool seated = seat >= 0 && seat < kBoardSeats;
  const std::size_t from = seated ? board.seatScanFrom[seat] % kBoardSlots : 0;
  for (std::size_t n = 0; n < kBoardSlots; ++n) {
    const std::size_t i = (from + n) % kBoardSlots;
    BoardSlot& slot = board.slots[i];
    std::uint32_t word = slot.state.load(std::memory_order_acquire);
    if (StateOf(word) != SlotState::Posted || !MayRun(runs, slot.place)) continue;
    if (slot.state.compare_exchange_strong(word, SlotWord(SlotState::Claimed, static_cast<std::uint32_t>(seat)),
                                           std::memory_order_acq_rel)) {
      board.progress.fetch_add(1, std::memory_order_relaxed);
      const std::uint32_t claim = board.claims.fetch_add(1, std::memory_order_relaxed) + 1;
      if (seated) {
        board.seatLastClaim[seat].store(claim, std::memory_order_relaxed);
        board.seatScanFrom[seat] = static_cast<std::uint32_t>(i + 1);
      }
      return static_cast<int>(i);
    }
  }
  return -1;
}

ProgramDirectoryKept::ProgramDirectoryKept()
    : here_(raw::Call(SYS_openat, AT_FDCWD, raw::Arg("."), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

ProgramDirectoryKept::~ProgramDirectoryKept() {
  if (here_ < 0) return;
  raw::Call(SYS_fchdir, here_);
  raw::Call(SYS_close, here_);
}

void RunClaimed(HelperBoard& board, int seat, int index, WorkPlace runs) {
  while (index >= 0 && static_cast<std::size_t>(index) < kBoardSlots) {
    BoardSlot& slot = board.slots[index];
    std::int64_t result = -1;
    const bool fits = static_cast<std::uint64_t>(slot.questionAt) + slot.length < kArenaBytes &&
                      static_cast<std::uint64_t>(slot.answerAt) + slot.answerRoom <= kArenaBytes;
    if (slot.work != nullptr && fits) {
      board.arena[slot.questionAt + slot.length] = '\0';
      result = slot.work(board.arena + slot.questionAt, slot.length, board.arena + slot.answerAt, slot.answerRoom);
      if (result > static_cast<std::int64_t>(slot.answerRoom)) result = -1;
    }
    // Read before the slot is made public: from then on it is the program's.
    const int next = slot.next;
    const std::uint32_t use = slot.use;
    Publish(board, slot, result);
    if (next < 0 || static_cast<std::size_t>(next) >= kBoardSlots) return;
    BoardSlot& after = board.slots[next];
    std::uint32_t waiting = SlotWord(SlotState::Waiting, UseTag(use));
    // Taken back meanwhile by the program: the chain ends here.
    if (!after.state.compare_exchange_strong(waiting, SlotWord(SlotState::Claimed, static_cast<std::uint32_t>(seat)),
                                             std::memory_order_acq_rel))
      return;
    if (result < 0) {
      // What follows a failed question (a drive's label after its space) is
      // not asked: the drive is not there.
      Publish(board, after, kNotAsked);
      return;
    }
    if (!MayRun(runs, after.place)) {
      after.state.store(SlotWord(SlotState::Posted), std::memory_order_release);
      board.posts.fetch_add(1, std::memory_order_acq_rel);
      FutexWakeAll(board.posts);
      return;
    }
    index = next;
  }
}

void ServeBoard(HelperBoard& board, int seat, WorkPlace runs) {
  for (;;) {
    const std::uint32_t seen = board.posts.load(std::memory_order_acquire);
    const int claimed = ClaimPosted(board, seat, runs);
    if (claimed >= 0) {
      RunClaimed(board, seat, claimed, runs);
      continue;
    }
    FutexWait(board.posts, seen, -1);
  }
}

void WakeHelpers(HelperBoard& board) {
  board.posts.fetch_add(1, std::memory_order_acq_rel);
  FutexWakeAll(board.posts);
}

void SleepForAnswers(HelperBoard& board, std::uint32_t seen, std::uint32_t more, std::int64_t timeoutNs) {
  if (timeoutNs <= 0) return;
  board.wakeAt.store(seen + (more == 0 ? 1 : more), std::memory_order_relaxed);
  board.programWaits.store(1);
  FutexWait(board.answered, seen, timeoutNs);
  board.programWaits.store(0);
}

}  // namespace tarvole
