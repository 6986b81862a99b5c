/*
 * Keeps two lists of helper processes, those serving and those killed but not yet seen to end, and
 * reads the board's slot words to tell which seats are busy. Start gives a new helper the lowest
 * free seat; KeepIdle and EndAll kill through Retire, which moves a helper to the second list.
 * FindEnded drops the ended ones from both lists and fails what they had claimed, which frees
 * their seats.
 */
#include "platform/linux/guard/HelperPool.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>


namespace tarvole {

bool HelperPool::HoldsAQuestion(int seat) const {
  for (const BoardSlot& slot : board_.slots) {
    const std::uint32_t word = slot.state.load(std::memory_order_acquire);
    if (StateOf(word) == SlotState::Claimed && SeatOf(word) == seat) return true;
  }
  return false;
}

bool HelperPool::SeatFree(int seat) const {
  for (const auto* list : {&helpers_, &ending_}) {
    for (const HelperProcess& h : *list) {
      if (h.Seat() == seat) return false;
    }
  }
  // A seat without a process stays taken while a slot still names it as claimant; a new helper
  // there would pass for the holder of that question.
  return !HoldsAQuestion(seat);
}

bool HelperPool::Start(WorkPlace place) {
  int seat = kProgramSeat + 1;
  while (seat < kBoardSeats && !SeatFree(seat)) ++seat;
  if (seat >= kBoardSeats) {
    error_ = 0;  // the system did not refuse: the board is full of helpers
    return false;
  }
  // A seat starts as if it had just claimed: a helper that has had no chance
  // yet is not the first to be let go.
  board_.seatLastClaim[seat].store(board_.claims.fetch_add(1, std::memory_order_relaxed) + 1,
                                   std::memory_order_relaxed);
  auto helper = HelperProcess::Start(board_, seat, place, error_);
  if (!helper) return false;
  helpers_.push_back(std::move(*helper));
  ++started_;
  return true;
}

bool HelperPool::HasIdle(WorkPlace place) const {
  for (const HelperProcess& h : helpers_) {
    const bool mayRun = h.Runs() == WorkPlace::OwnMemory || h.Runs() == place;
    if (mayRun && !HoldsAQuestion(h.Seat())) return true;
  }
  return false;
}

bool HelperPool::AnyMayRun(WorkPlace place) const {
  return std::any_of(helpers_.begin(), helpers_.end(), [place](const HelperProcess& h) {
    return h.Runs() == WorkPlace::OwnMemory || h.Runs() == place;
  });
}

bool HelperPool::EndAll() {
  while (!helpers_.empty()) Retire(helpers_.size() - 1);
  bool all = true;
  // Ended() stands before `all`, so that each helper is polled and reaped even after one was found
  // alive.
  for (HelperProcess& h : ending_) all = h.Ended() && all;
  return all;
}

void HelperPool::LeaveAllToExit() {
  for (auto* list : {&helpers_, &ending_}) {
    // Forgets the process first, so that the destructors run by clear() kill nothing.
    for (HelperProcess& h : *list) h.LeaveToExit();
    list->clear();
  }
}

void HelperPool::FindEnded() {
  const auto failClaims = [this](int seat) {
    for (BoardSlot& slot : board_.slots) {
      std::uint32_t word = SlotWord(SlotState::Claimed, static_cast<std::uint32_t>(seat));
      if (slot.state.load(std::memory_order_acquire) != word) continue;
      // The claimant has ended and writes no more. The result goes in before the exchange makes
      // the slot Done, so a reader that sees Done sees the failure.
      slot.result = -1;
      slot.state.compare_exchange_strong(word, SlotWord(SlotState::Done), std::memory_order_acq_rel);
    }
  };
  // The helpers at work and those being ended alike.
  for (std::vector<HelperProcess>* list : {&helpers_, &ending_}) {
    for (std::size_t i = 0; i < list->size();) {
      if ((*list)[i].Ended()) {
        failClaims((*list)[i].Seat());
        list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
}

void HelperPool::Retire(std::size_t index) {
  helpers_[index].Kill();
  // The move leaves an object without a process in helpers_, so the erase below, which assigns
  // later helpers over it, kills none.
  ending_.push_back(std::move(helpers_[index]));
  helpers_.erase(helpers_.begin() + static_cast<std::ptrdiff_t>(index));
}

void HelperPool::KeepIdle(int perKind) {
  for (const WorkPlace kind : {WorkPlace::SharedMemory, WorkPlace::OwnMemory}) {
    // The idle ones of this kind, the latest to have claimed first.
    std::vector<std::pair<std::uint32_t, int>> idle;
    for (const HelperProcess& h : helpers_) {
      if (h.Runs() == kind && !HoldsAQuestion(h.Seat()))
        idle.emplace_back(board_.seatLastClaim[h.Seat()].load(std::memory_order_relaxed), h.Seat());
    }
    if (static_cast<int>(idle.size()) <= perKind) continue;
    // Latest claim first: with claim counts 5, 12 and 9 and `perKind` 2, the order is 12, 9, 5 and
    // the helper with 5 is retired.
    std::sort(idle.begin(), idle.end(), std::greater<>());
    for (std::size_t k = static_cast<std::size_t>(perKind); k < idle.size(); ++k) {
      // Looked up by seat each time, since Retire shifts the positions in helpers_.
      for (std::size_t i = 0; i < helpers_.size(); ++i) {
        if (helpers_[i].Seat() == idle[k].second) {
          Retire(i);
          break;
        }
      }
    }
  }
}

pid_t HelperPool::HolderOf(int slot) const {
  if (slot < 0 || static_cast<std::size_t>(slot) >= kBoardSlots) return -1;
  const std::uint32_t word = board_.slots[slot].state.load(std::memory_order_acquire);
  if (StateOf(word) != SlotState::Claimed) return -1;
  // A killed helper may still hold its claim, so ending_ is searched too. The program's own seat
  // is in neither list and gives -1.
  for (const auto* list : {&helpers_, &ending_}) {
    for (const HelperProcess& h : *list) {
      if (h.Seat() == SeatOf(word)) return h.Pid();
    }
  }
  return -1;
}

}  // namespace tarvole
