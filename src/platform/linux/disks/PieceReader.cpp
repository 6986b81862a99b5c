#include "platform/linux/disks/PieceReader.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/linux/SystemCalls.h"

namespace tarvole {
namespace {

// The kernel hands out a page of its tables per read, a regular file more.
constexpr std::size_t kPieceBytes = 16 * 1024;
// What is read before a thread is worth its start (some 50 µs): a table of a
// few hundred mounts.
constexpr std::size_t kAloneBytes = 64 * 1024;
// The pieces read ahead, and how many the taker of the pieces is woken for at
// once: each wake-up is a system call on the reading side, which the kernel's
// writing of the table waits on.
constexpr std::size_t kSlots = 32;
constexpr std::size_t kWakeFor = 16;

long ReadAt(int fd, char* into, std::size_t room, std::size_t at) {
  return RetryOnInterrupt([&] { return pread(fd, into, room, static_cast<off_t>(at)); });
}

// The pieces between the thread that reads them and the one that takes them.
class Ring {
 public:
  // The room is left as it comes: only the pages a read writes are touched.
  explicit Ring(std::size_t from, std::size_t most)
      : at_(from), most_(most), bytes_(new char[kSlots * kPieceBytes]) {}

  // The reading thread's side: until the end, a failed read, or Stop.
  void Read(int fd) {
    for (;;) {
      std::size_t slot = 0;
      {
        std::unique_lock<std::mutex> hold(lock_);
        writable_.wait(hold, [this] { return stop_ || produced_ - consumed_ < kSlots; });
        if (stop_) return;
        slot = produced_ % kSlots;
      }
      const long n = at_ < most_ ? ReadAt(fd, &bytes_[slot * kPieceBytes], std::min(kPieceBytes, most_ - at_), at_) : 0;
      bool wake = false;
      {
        const std::lock_guard<std::mutex> hold(lock_);
        length_[slot] = n;
        ++produced_;
        done_ = n <= 0;
        wake = done_ || produced_ - consumed_ >= kWakeFor;
      }
      if (wake) readable_.notify_one();
      if (n <= 0) return;
      at_ += static_cast<std::size_t>(n);
    }
  }

  // The other side: each piece in turn, until the end.
  void Take(const PieceVisitor& each) {
    for (;;) {
      std::size_t first = 0, last = 0;
      {
        std::unique_lock<std::mutex> hold(lock_);
        readable_.wait(hold, [this] { return done_ || produced_ - consumed_ >= kWakeFor; });
        first = consumed_;
        last = produced_;
      }
      for (std::size_t k = first; k < last; ++k) {
        const std::size_t slot = k % kSlots;
        if (length_[slot] <= 0) return;
        each(std::string_view(&bytes_[slot * kPieceBytes], static_cast<std::size_t>(length_[slot])));
        {
          const std::lock_guard<std::mutex> hold(lock_);
          ++consumed_;
        }
        writable_.notify_one();
      }
    }
  }

  void Stop() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    writable_.notify_one();
  }

 private:
  std::size_t at_;  // the reading thread's own
  const std::size_t most_;
  std::unique_ptr<char[]> bytes_;
  std::array<long, kSlots> length_{};
  std::mutex lock_;
  std::condition_variable readable_, writable_;
  std::size_t produced_ = 0, consumed_ = 0;
  bool done_ = false, stop_ = false;
};

// Whether the program may run on more than one processor: on one, the two
// threads would only take turns.
bool SeveralProcessors() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  return sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
}

// False, and nothing read, when no thread can be had.
bool ReadRestAlongside(int fd, std::size_t from, std::size_t most, const PieceVisitor& each) {
  if (!SeveralProcessors()) return false;
  std::optional<Ring> ring;
  try {
    ring.emplace(from, most);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Signals are the program's to take, never the reading thread's.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread reader;
  try {
    reader = std::thread([&ring, fd] { ring->Read(fd); });
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!reader.joinable()) return false;
  try {
    ring->Take(each);
  } catch (...) {
    ring->Stop();
    reader.join();
    throw;
  }
  ring->Stop();
  reader.join();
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
