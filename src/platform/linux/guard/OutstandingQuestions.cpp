/*
 * Keeps a list of unanswered questions by work and text, and moves late answers from the board
 * into it. Collect copies an answer out and frees its slot, after which Find still gives the entry
 * until Remove drops it.
 */
#include "platform/linux/guard/OutstandingQuestions.h"

#include <algorithm>

namespace tarvole {

OutstandingQuestions::Entry* OutstandingQuestions::Find(ProbeWork work, std::string_view text) {
  for (Entry& e : entries_) {
    if (e.work == work && e.text == text) return &e;
  }
  return nullptr;
}

void OutstandingQuestions::Remove(const Entry* entry) {
  // Matched by address, so `entry` must come from Find, with no Add or Remove since.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [entry](const Entry& e) { return &e == entry; }),
                 entries_.end());
}

void OutstandingQuestions::Collect(HelperBoard& board,
                                   const std::function<void(std::uint64_t, pid_t)>& released) {
  for (Entry& e : entries_) {
    if (e.answered || e.slot < 0) continue;
    BoardSlot& slot = board.slots[e.slot];
    if (StateOf(slot.state.load(std::memory_order_acquire)) != SlotState::Done) continue;
    e.answered = true;
    e.result = slot.result;
    if (slot.result > 0) e.answer.assign(board.arena + slot.answerAt, static_cast<std::size_t>(slot.result));
    // Only after the copy: once Empty, the slot and its arena room may serve another question.
    slot.state.store(SlotWord(SlotState::Empty), std::memory_order_release);
    e.slot = -1;
    if (e.heldBy > 0 && released) released(e.tag, e.heldBy);
  }
}

bool OutstandingQuestions::AnyOutWith(std::uint64_t tag) const {
  return std::any_of(entries_.begin(), entries_.end(), [tag](const Entry& e) { return !e.answered && e.tag == tag; });
}

bool OutstandingQuestions::Holds(int slot) const {
  return std::any_of(entries_.begin(), entries_.end(), [slot](const Entry& e) { return e.slot == slot; });
}

void OutstandingQuestions::TellHeld(std::int64_t nowNs, std::int64_t afterNs,
                                    const std::function<pid_t(std::uint64_t, int)>& tell) {
  for (Entry& e : entries_) {
    if (e.answered || e.heldBy >= 0 || nowNs - e.askedNs < afterNs) continue;
    // A holder of -1 is kept as 0, which counts as told. With `askedNs` 1000 and `afterNs` 500,
    // the telling comes from 1500 on, once.
    e.heldBy = std::max<pid_t>(tell(e.tag, e.slot), 0);
  }
}

}  // namespace tarvole
