#pragma once
// The questions a helper has started and not answered when their pass had to
// go on, kept from one pass to the next: while one is out the same question is
// not asked again (no second helper for a drive that does not answer), and its
// answer, once it comes, goes to the next pass that asks it. One out longer
// than the deadline is stuck, and is told once, with the helper that holds it.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/guard/HelperBoard.h"

namespace tarvole {

class OutstandingQuestions {
 public:
  struct Entry {
    ProbeWork work = nullptr;
    std::string text;
    int slot = -1;  // the board slot its helper answers in
    std::int64_t askedNs = 0;
    std::uint64_t tag = 0;
    pid_t heldBy = -1;  // told as held by this helper (0: by none known); -1: not told
    bool answered = false;  // the late answer has come, and waits to be taken
    std::int64_t result = -1;
    std::string answer;
  };

  // The entry of this question, answered or still out; nullptr when none.
  Entry* Find(ProbeWork work, std::string_view text);
  void Add(Entry entry) { entries_.push_back(std::move(entry)); }
  bool Empty() const { return entries_.empty(); }
  // Takes the entry out of the book (its answer has been given).
  void Remove(const Entry* entry);

  // Reads the late answers that have come, and empties their slots; each
  // one that was told as held is told again to `released`.
  void Collect(HelperBoard& board, const std::function<void(std::uint64_t tag, pid_t helper)>& released = {});
  // Whether a question with this tag is out and has not answered.
  bool AnyOutWith(std::uint64_t tag) const;
  // Whether a slot is held by a question of the book.
  bool Holds(int slot) const;
  // For each question out at least `afterNs` and not yet told: `tell(tag,
  // slot)`, which gives the helper that holds it.
  void TellHeld(std::int64_t nowNs, std::int64_t afterNs, const std::function<pid_t(std::uint64_t, int)>& tell);

 private:
  std::vector<Entry> entries_;
};

}  // namespace tarvole
