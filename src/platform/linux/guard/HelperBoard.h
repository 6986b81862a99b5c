#pragma once
// The memory the program shares with its helper processes, and the rules both
// keep to. The program writes each question of a pass in a slot of its own and
// posts it; an idle helper claims it, runs it and writes the answer in place;
// the slot's state word makes it public the moment it is there. A question no
// helper has started yet can be taken back, so a helper that sleeps, is
// stopped or is stuck never holds up more than the one question it is on.
// Two counters serve as futexes: helpers sleep on `posts` until there is work,
// the program on `answered` until there is news.
//
// Everything here that a helper runs keeps to raw system calls: a helper may
// share the program's memory.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tarvole {

// Runs in a helper, or in the program when no helper can be had: writes at
// most `capacity` bytes of answer to `question` (`length` bytes) into `out` and
// returns their count, or -1 for a failure. Raw system calls only, unless its
// place is OwnMemory.
using ProbeWork = long (*)(const char* question, std::size_t length, char* out, std::size_t capacity);

// Where a work may run. SharedMemory: in a helper that shares the program's
// memory (cheap to start; raw system calls only). OwnMemory: in a forked helper
// with memory of its own, for work done by libraries that allocate and lock.
enum class WorkPlace : std::uint8_t { SharedMemory, OwnMemory };

// A path and what a question adds to it; the most any answer may hold.
inline constexpr std::size_t kQuestionRoom = 4096 + 64;
inline constexpr std::size_t kAnswerRoom = 4096 + 64;

// One kind of question.
struct Probe {
  ProbeWork work = nullptr;
  WorkPlace place = WorkPlace::SharedMemory;
  // The room its answers need: the board packs the questions of a batch and
  // their answers together, so that a batch touches a few pages, not two for
  // each question.
  std::uint32_t answerRoom = kAnswerRoom;
};

inline constexpr std::size_t kBoardSlots = 256;
// Seat 0 is the program's own, for questions it has to ask itself.
inline constexpr int kBoardSeats = 64;
inline constexpr int kProgramSeat = 0;
// Where the questions and answers of the slots in use lie, packed.
inline constexpr std::size_t kArenaBytes = 512 * 1024;

// A slot's life: Empty -> Posted (or Waiting behind another slot) -> Claimed
// by one seat -> Done -> Empty again once the program has read the answer. The
// program alone empties a slot: from Posted or Waiting (taken back) or Done.
enum class SlotState : std::uint8_t { Empty, Waiting, Posted, Claimed, Done };

// The state word: the state in the low byte; above it, the claiming seat of a
// Claimed slot, or the use of the slot a Waiting one waits behind (so that a
// helper coming back from a slot the program has since given to another
// question cannot take a stranger's follower).
constexpr std::uint32_t SlotWord(SlotState state, std::uint32_t above = 0) {
  return static_cast<std::uint32_t>(state) | (above << 8);
}
constexpr SlotState StateOf(std::uint32_t word) { return static_cast<SlotState>(word & 0xFF); }
constexpr int SeatOf(std::uint32_t word) { return static_cast<int>(word >> 8); }
constexpr std::uint32_t UseTag(std::uint32_t use) { return use & 0xFFFFFF; }

// The result of a slot run after another that failed: it was never asked.
inline constexpr std::int64_t kNotAsked = -2;

struct BoardSlot {
  std::atomic<std::uint32_t> state{SlotWord(SlotState::Empty)};
  ProbeWork work = nullptr;
  WorkPlace place = WorkPlace::SharedMemory;
  // The slot the same seat goes on to once this one has answered (-1: none):
  // a drive's label after its space, so that a dead drive holds one helper.
  std::int32_t next = -1;
  // Which use of the slot this is, counted by the program.
  std::uint32_t use = 0;
  // The question (`length` bytes and a zero) and the room for its answer, in
  // the arena; set by the program, which alone hands out the arena.
  std::uint32_t questionAt = 0, length = 0;
  std::uint32_t answerAt = 0, answerRoom = 0;
  std::int64_t result = -1;
};

struct HelperBoard {
  std::atomic<std::uint32_t> posts{0};
  std::atomic<std::uint32_t> answered{0};
  // Set while the program sleeps on `answered`, until it reaches `wakeAt`:
  // only the answer that completes what the program waits for wakes it.
  std::atomic<std::uint32_t> programWaits{0};
  std::atomic<std::uint32_t> wakeAt{0};
  // Counts the claims and answers of every seat: the program, watching it,
  // sees when the helpers make no progress. (Counters, not times: a helper
  // reading the clock would make a system call of it.)
  std::atomic<std::uint32_t> progress{0};
  // Counts the claims, and the count at each seat's last claim: a helper that
  // never claims (it is stopped, or starved) is the first to let go.
  std::atomic<std::uint32_t> claims{0};
  std::atomic<std::uint32_t> seatLastClaim[kBoardSeats]{};
  // Where each seat's next look for a posted question starts; its own.
  std::uint32_t seatScanFrom[kBoardSeats]{};
  BoardSlot slots[kBoardSlots];
  // Apart from the slots, so that a pass touches the pages of the questions
  // it asks and no others.
  char arena[kArenaBytes];
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free,
              "the processes share these through memory, not through a lock of a library");
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "a futex is a plain 32-bit word");

// The helper's side: serves the board from `seat`, taking only questions it
// may run, until it is killed (or its program ends: see HelperProcess).
[[noreturn]] void ServeBoard(HelperBoard& board, int seat, WorkPlace runs);

// A question may leave the working directory elsewhere: a helper's is its
// own. Where the program asks itself, its own is held for the while and put
// back after.
class ProgramDirectoryKept {
 public:
  ProgramDirectoryKept();
  ~ProgramDirectoryKept();
  ProgramDirectoryKept(const ProgramDirectoryKept&) = delete;
  ProgramDirectoryKept& operator=(const ProgramDirectoryKept&) = delete;

 private:
  long here_;
};

// Claims the first posted question `runs` allows, for `seat`; -1 when there is none.
int ClaimPosted(HelperBoard& board, int seat, WorkPlace runs);
// Runs a claimed slot and the slots chained after it, as far as `runs` allows;
// a chained slot it may not run is posted for another seat.
void RunClaimed(HelperBoard& board, int seat, int slot, WorkPlace runs);

// Wakes the helpers that sleep for work.
void WakeHelpers(HelperBoard& board);
// The program waits until `answered` has moved `more` past `seen`, a signal
// comes, or `timeoutNs` has passed; it may return earlier.
void SleepForAnswers(HelperBoard& board, std::uint32_t seen, std::uint32_t more, std::int64_t timeoutNs);


}  // namespace tarvole
