#include "platform/linux/disks/PieceReader.h"

#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/linux/SystemCalls.h"
#include "platform/linux/guard/RawSystemCalls.h"

namespace tarvole {
namespace {

// The kernel hands out a page of its tables per read, a regular file more.
constexpr std::size_t kPieceBytes = 16 * 1024;
// What is read before a thread is worth its start and its wake-ups: a table
// of some 1 500 mounts. One of a thousand gains nothing by it.
constexpr std::size_t kAloneBytes = 256 * 1024;
// The pieces read ahead, and how many the taker of the pieces is woken for at
// once: each wake-up is a system call on the reading side, which the kernel's
// writing of the table waits on.
constexpr std::uint32_t kSlots = 32;
constexpr std::uint32_t kWakeFor = 16;
// The reading thread's stack: it calls nothing but the kernel.
constexpr std::size_t kStackBytes = 64 * 1024;

long ReadAt(int fd, char* into, std::size_t room, std::size_t at) {
  return RetryOnInterrupt([&] { return pread(fd, into, room, static_cast<off_t>(at)); });
}

void Wait(std::atomic<std::uint32_t>& word, std::uint32_t seen, int op = FUTEX_WAIT_PRIVATE) {
  raw::Call(SYS_futex, raw::Arg(&word), op, seen, 0);
}
void Wake(std::atomic<std::uint32_t>& word) { raw::Call(SYS_futex, raw::Arg(&word), FUTEX_WAKE_PRIVATE, INT_MAX); }

// The pieces between the thread that reads them and the one that takes them.
// The reading side is a thread of the program's own made straight by the
// kernel, without the C library's thread machinery: it runs with every signal
// blocked and calls only the kernel (no errno, no allocation, no lock of a
// library), and it tells its end by the word the kernel clears as it goes.
class Ring {
 public:
  Ring(int fd, std::size_t from, std::size_t most)
      : fd_(fd), at_(from), most_(most), bytes_(new char[kSlots * kPieceBytes]) {}

  // The reading thread's side: until the end, a failed read, or Stop.
  void Read() {
    for (;;) {
      std::uint32_t consumed = consumed_.load();
      while (produced_.load() - consumed >= kSlots && !stop_.load()) {
        producerWaits_.store(1);
        if (produced_.load() - consumed_.load() >= kSlots && !stop_.load()) Wait(consumed_, consumed);
        producerWaits_.store(0);
        consumed = consumed_.load();
      }
      if (stop_.load()) return;
      const std::uint32_t slot = produced_.load() % kSlots;
      long n = 0;
      if (at_ < most_) {
        do {
          n = raw::Call(SYS_pread64, fd_, raw::Arg(&bytes_[slot * kPieceBytes]),
                        static_cast<long>(std::min(kPieceBytes, most_ - at_)), static_cast<long>(at_));
        } while (n == -EINTR);
      }
      length_[slot] = n;
      const std::uint32_t produced = produced_.fetch_add(1) + 1;
      if (consumerWaits_.load() && Batch(produced, consumed_.load())) Wake(produced_);
      if (n <= 0) return;
      at_ += static_cast<std::size_t>(n);
    }
  }

  // The other side: each piece in turn, until the end.
  void Take(const PieceVisitor& each) {
    for (std::uint32_t k = 0;; ++k) {
      std::uint32_t produced = produced_.load();
      // Caught up: asleep until a batch is read, or the last piece.
      while (produced == k) {
        consumerWaits_.store(1);
        const std::uint32_t now = produced_.load();
        if (!Batch(now, k)) Wait(produced_, now);
        consumerWaits_.store(0);
        if (const std::uint32_t after = produced_.load(); Batch(after, k)) produced = after;
      }
      const std::uint32_t slot = k % kSlots;
      if (length_[slot] <= 0) return;
      each(std::string_view(&bytes_[slot * kPieceBytes], static_cast<std::size_t>(length_[slot])));
      consumed_.fetch_add(1);
      if (producerWaits_.load()) Wake(consumed_);
    }
  }

  // Enough read past the `k`th piece to be worth a wake-up: a batch, or the end.
  bool Batch(std::uint32_t produced, std::uint32_t k) const {
    return produced - k >= kWakeFor || (produced != k && length_[(produced - 1) % kSlots] <= 0);
  }

  void Stop() {
    stop_.store(1);
    // The word the reading side may be about to sleep on moves, so it cannot.
    consumed_.fetch_add(kSlots);
    Wake(consumed_);
  }

  // Until the reading thread is gone.
  void Join() {
    for (std::uint32_t t; (t = thread_.load()) != 0;) Wait(thread_, t, FUTEX_WAIT);
  }

  static int Entry(void* ring) {
    static_cast<Ring*>(ring)->Read();
    return 0;
  }

  std::atomic<std::uint32_t> thread_{0};  // the kernel's to set and clear

 private:
  const int fd_;
  std::size_t at_;  // the reading thread's own
  const std::size_t most_;
  std::unique_ptr<char[]> bytes_;  // left as it comes: only the pages read into are touched
  long length_[kSlots] = {};
  std::atomic<std::uint32_t> produced_{0}, consumed_{0};
  std::atomic<std::uint32_t> producerWaits_{0}, consumerWaits_{0}, stop_{0};
};

// Whether the program may run on more than one processor: on one, the two
// threads would only take turns.
bool SeveralProcessors() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  return sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
}

struct Stack {
  void* base = MAP_FAILED;
  ~Stack() {
    if (base != MAP_FAILED) munmap(base, kStackBytes);
  }
};

// False, and nothing read, when no thread can be had.
bool ReadRestAlongside(int fd, std::size_t from, std::size_t most, const PieceVisitor& each) {
  // Under the sanitizers the run-time must see every thread made.
  if (!raw::kSharedHelpers || !SeveralProcessors()) return false;
  std::unique_ptr<Ring> ring(new (std::nothrow) Ring(fd, from, most));
  Stack stack;
  stack.base = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (!ring || stack.base == MAP_FAILED) return false;
  // Signals are the program's to take, never the reading thread's.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  constexpr int kThread = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM |
                          CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID;
  auto* ringThread = reinterpret_cast<pid_t*>(&ring->thread_);
  const int made = clone(Ring::Entry, static_cast<char*>(stack.base) + kStackBytes, kThread, ring.get(), ringThread,
                         nullptr, ringThread);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (made <= 0) return false;
  try {
    ring->Take(each);
  } catch (...) {
    ring->Stop();
    ring->Join();
    throw;
  }
  ring->Stop();
  ring->Join();
  return true;
}

}  // namespace

void ReadInPieces(int fd, std::size_t most, const PieceVisitor& each) {
  char piece[kPieceBytes];
  std::size_t used = 0;
  bool alone = false;  // no thread to be had: the rest is read here
  while (used < most) {
    if (used >= kAloneBytes && !alone) {
      if (ReadRestAlongside(fd, used, most, each)) return;
      alone = true;
    }
    const long n = ReadAt(fd, piece, std::min(sizeof piece, most - used), used);
    if (n <= 0) return;
    each(std::string_view(piece, static_cast<std::size_t>(n)));
    used += static_cast<std::size_t>(n);
  }
}

}  // namespace tarvole
