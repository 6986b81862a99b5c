#include "platform/linux/disks/GuardedProbe.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace tarvole {

// A batch's questions, laid out by the program before it wakes the helper; the
// helper's answers, each made public by `done` as soon as it is there, so that
// when one question sticks the program still has every answer before it.
// `stop` tells the helper to go no further than the question it is on.
constexpr std::size_t kBatchQuestions = 64;
constexpr std::size_t kBatchPathRoom = 64 * 1024;
constexpr std::size_t kBatchAnswerRoom = 64 * 1024;

struct BatchItem {
  ProbeWork work = nullptr;
  std::uint32_t pathOffset = 0, pathLength = 0;
  std::atomic<std::int64_t> startedNs{0};  // when the helper began on it; 0: not yet
  std::int64_t result = -1;
  std::uint32_t answerOffset = 0;
};

struct BatchArea {
  std::atomic<std::uint32_t> done{0};
  std::atomic<std::uint32_t> stop{0};
  std::uint32_t count = 0;
  BatchItem items[kBatchQuestions];
  char paths[kBatchPathRoom];
  char answers[kBatchAnswerRoom];
};

// The two processes share these through memory, not through a library that
// could fall back on a lock.
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

namespace {

// Room for a whole path and its kind.
constexpr std::size_t kMaxAnswer = 4096 + 64;
// A path and what a question adds to it (a sector number).
constexpr std::size_t kMaxPath = 4096 + 64;
// A question: which work, then the path. An answer: the work's result, then
// its bytes. A datagram socket keeps each one whole, so no framing is needed.
constexpr std::size_t kRequestSize = sizeof(ProbeWork) + kMaxPath;
constexpr std::size_t kReplySize = sizeof(std::int64_t) + kMaxAnswer;

// The same clock in both processes: CLOCK_MONOTONIC.
std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Runs a batch in the helper; returns how many questions it dealt with.
std::uint32_t RunBatch(BatchArea& area) {
  const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(area.count, kBatchQuestions));
  std::size_t answerEnd = 0;
  std::uint32_t i = 0;
  for (; i < count; ++i) {
    if (area.stop.load()) break;
    // Out of room: the program asks the rest in another batch.
    if (kBatchAnswerRoom - answerEnd < kMaxAnswer) break;
    BatchItem& item = area.items[i];
    std::int64_t result = -1;
    item.startedNs.store(NowNs());
    if (item.work != nullptr && item.pathOffset + static_cast<std::size_t>(item.pathLength) < kBatchPathRoom) {
      area.paths[item.pathOffset + item.pathLength] = '\0';
      result = item.work(area.paths + item.pathOffset, area.answers + answerEnd, kMaxAnswer);
      if (result > static_cast<std::int64_t>(kMaxAnswer)) result = -1;
    }
    item.result = result;
    item.answerOffset = static_cast<std::uint32_t>(answerEnd);
    if (result > 0) answerEnd += static_cast<std::size_t>(result);
    area.done.store(i + 1);
  }
  return i;
}

[[noreturn]] void Serve(int fd, pid_t parent, BatchArea* area) {
  // Signals meant for the program (the terminal's Ctrl-C, window changes) must
  // not run its handlers here; only SIGKILL ends this process.
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  // Left behind when the program ends: go with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  // A helper that outlives the program (stuck where even SIGKILL waits) must
  // not keep the terminal or any other file of it open.
  if (fd > 0) close_range(0, static_cast<unsigned>(fd - 1), 0);
  close_range(static_cast<unsigned>(fd + 1), ~0U, 0);
  char request[kRequestSize + 1];
  char reply[kReplySize];
  for (;;) {
    const ssize_t n = recv(fd, request, kRequestSize, 0);
    if (n == 0) _exit(0);  // the program has let go of this helper
    if (n < 0) {
      if (errno == EINTR) continue;
      _exit(1);
    }
    std::int64_t result = -1;
    if (static_cast<std::size_t>(n) >= sizeof(ProbeWork)) {
      ProbeWork work = nullptr;
      std::memcpy(&work, request, sizeof work);
      if (work == nullptr) {  // a batch, laid out in the shared memory
        const std::uint32_t handled = area ? RunBatch(*area) : 0;
        while (send(fd, &handled, sizeof handled, MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
        continue;
      }
      request[n] = '\0';
      result = work(request + sizeof work, reply + sizeof result, kMaxAnswer);
      if (result > static_cast<std::int64_t>(kMaxAnswer)) result = -1;
    }
    std::memcpy(reply, &result, sizeof result);
    const std::size_t length = sizeof result + (result > 0 ? static_cast<std::size_t>(result) : 0);
    while (send(fd, reply, length, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
  }
}

void UnmapArea(ProbeHelper& helper) {
  if (helper.area != nullptr) {
    helper.area->~BatchArea();
    munmap(helper.area, sizeof(BatchArea));
  }
  helper.area = nullptr;
}

// For a helper that may still be in the kernel: never wait for it.
void AbandonHelper(ProbeHelper& helper) {
  kill(helper.pid, SIGKILL);
  int status = 0;
  waitpid(helper.pid, &status, WNOHANG);
  close(helper.fd);
  UnmapArea(helper);
  helper = ProbeHelper{};
}

bool SetReceiveTimeout(int fd, long ms) {
  const timeval t{ms / 1000, static_cast<suseconds_t>((ms % 1000) * 1000)};
  return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) == 0;
}

}  // namespace

void EndHelper(ProbeHelper& helper) {
  if (helper.pid <= 0) return;
  kill(helper.pid, SIGKILL);
  close(helper.fd);
  int status = 0;
  while (waitpid(helper.pid, &status, 0) < 0 && errno == EINTR) {
  }
  UnmapArea(helper);
  helper = ProbeHelper{};
}

HelperPool::~HelperPool() { Retire(); }

void HelperPool::Retire() {
  EndHelper(idle_);
  timeoutMs_ = -1;
}

bool HelperPool::Start() {
  // Made before the fork, so both processes see the same pages; untouched
  // pages cost nothing.
  void* memory = mmap(nullptr, sizeof(BatchArea), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  auto* area = new (memory) BatchArea;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    munmap(memory, sizeof(BatchArea));
    return false;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    munmap(memory, sizeof(BatchArea));
    return false;
  }
  if (pid == 0) Serve(fds[1], parent, area);
  close(fds[1]);
  idle_ = ProbeHelper{pid, fds[0], area};
  timeoutMs_ = -1;
  ++started_;
  return true;
}

HelperPool::Result HelperPool::Ask(ProbeWork work, const std::string& path, std::chrono::milliseconds deadline,
                                   std::string& answer, ProbeHelper& leftBehind) {
  answer.clear();
  if (path.size() > kMaxPath) return Result::Failed;  // no filesystem takes such a path
  const auto until = std::chrono::steady_clock::now() + deadline;
  char request[kRequestSize];
  std::memcpy(request, &work, sizeof work);
  std::memcpy(request + sizeof work, path.data(), path.size());
  const std::size_t length = sizeof work + path.size();

  for (int attempt = 0;; ++attempt) {
    if (idle_.fd < 0 && !Start()) return Result::Failed;
    ssize_t sent = 0;
    do {
      sent = send(idle_.fd, request, length, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent == static_cast<ssize_t>(length)) break;
    // The helper has gone (killed from outside): one fresh one, once.
    Retire();
    if (attempt > 0) return Result::Failed;
  }

  char reply[kReplySize];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      leftBehind = idle_;
      idle_ = ProbeHelper{};
      timeoutMs_ = -1;
      return Result::TimedOut;
    }
    // A timed receive waits and reads in one call. Interrupted, it is not
    // restarted, so the deadline holds through the program's signals. The
    // timeout set for an earlier question serves while it overshoots the
    // deadline by no more than a millisecond; a shorter one just loops.
    if (timeoutMs_ <= 0 || timeoutMs_ > left + 1) {
      if (!SetReceiveTimeout(idle_.fd, left)) {
        AbandonHelper(idle_);
        return Result::Failed;
      }
      timeoutMs_ = left;
    }
    const ssize_t n = recv(idle_.fd, reply, sizeof reply, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < static_cast<ssize_t>(sizeof(std::int64_t))) {
      // Ended without answering (the work crashed it, or it was killed).
      if (n == 0) {
        Retire();
      } else {
        AbandonHelper(idle_);
      }
      return Result::Failed;
    }
    std::int64_t result = -1;
    std::memcpy(&result, reply, sizeof result);
    if (result < 0) return Result::Failed;
    const auto got = static_cast<std::size_t>(n) - sizeof result;
    answer.assign(reply + sizeof result, static_cast<std::size_t>(result) < got ? static_cast<std::size_t>(result) : got);
    return Result::Answered;
  }
}

std::size_t HelperPool::AskBatch(std::span<const Question> questions, std::span<Reply> replies,
                                 ProbeHelper& leftBehind) {
  using std::chrono::steady_clock;
  for (std::size_t i = 0; i < questions.size() && i < replies.size(); ++i) replies[i] = Reply{};
  const std::size_t total = std::min(questions.size(), replies.size());
  std::size_t next = 0;
  int lostHelpers = 0;
  while (next < total) {
    if (idle_.fd < 0 && !Start()) {
      for (; next < total; ++next) replies[next] = Reply{true, Result::Failed, {}};
      break;
    }
    BatchArea& area = *idle_.area;
    area.done.store(0);
    area.stop.store(0);
    // Which question each of the batch's items is.
    std::size_t asks[kBatchQuestions];
    std::uint32_t count = 0;
    std::size_t pathEnd = 0;
    std::size_t i = next;
    for (; i < total && count < kBatchQuestions; ++i) {
      const Question& q = questions[i];
      if (q.path.size() > kMaxPath || q.work == nullptr) {  // no filesystem takes such a path
        replies[i] = Reply{true, Result::Failed, {}};
        continue;
      }
      if (pathEnd + q.path.size() + 1 > kBatchPathRoom) break;
      BatchItem& item = area.items[count];
      item.work = q.work;
      item.pathOffset = static_cast<std::uint32_t>(pathEnd);
      item.pathLength = static_cast<std::uint32_t>(q.path.size());
      std::memcpy(area.paths + pathEnd, q.path.data(), q.path.size());
      area.paths[pathEnd + q.path.size()] = '\0';
      pathEnd += q.path.size() + 1;
      item.startedNs.store(0);
      item.result = -1;
      asks[count++] = i;
    }
    const std::size_t batchEnd = i;
    if (count == 0) {
      next = batchEnd;
      continue;
    }
    area.count = count;

    const ProbeWork batch = nullptr;
    ssize_t sent = 0;
    do {
      sent = send(idle_.fd, &batch, sizeof batch, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof batch)) {
      // The helper has gone (killed from outside): one fresh one, once.
      Retire();
      if (++lostHelpers > 1) {
        for (; next < total; ++next) replies[next] = Reply{true, Result::Failed, {}};
        break;
      }
      continue;
    }

    // Wait for the helper's word that the batch is over. Each wake-up before
    // that is a question's deadline: the one the helper is on then is given
    // the rest of its own time, and left behind once it has had it all.
    enum class End { Replied, Died, Stuck } end = End::Replied;
    bool stopping = false;
    auto until = steady_clock::now() + questions[asks[0]].deadline;
    std::uint32_t handled = 0;
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steady_clock::now()).count();
      if (left > 0) {
        pollfd wait{idle_.fd, POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left));
        if (ready <= 0) continue;  // a signal, or the deadline: looked at again above
        std::uint32_t word = 0;
        const ssize_t n = recv(idle_.fd, &word, sizeof word, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        handled = std::min(area.done.load(), count);
        end = n == static_cast<ssize_t>(sizeof word) ? End::Replied : End::Died;
        break;
      }
      const std::uint32_t on = area.done.load();
      if (on >= count) {  // all answered: the word is on its way
        until = steady_clock::now() + questions[asks[count - 1]].deadline;
        continue;
      }
      const std::int64_t started = area.items[on].startedNs.load();
      const auto allowed = std::chrono::duration_cast<std::chrono::nanoseconds>(questions[asks[on]].deadline).count();
      const std::int64_t now = NowNs();
      if (started == 0 || now < started + allowed) {
        until = steady_clock::now() + std::chrono::nanoseconds(started == 0 ? allowed : started + allowed - now);
        continue;
      }
      // Stop first, then look: whatever question the helper is on now is the
      // last it will take, so none after it is run twice.
      if (!stopping) {
        area.stop.store(1);
        stopping = true;
      }
      if (area.done.load() != on) continue;  // answered just now: the next one is watched
      handled = on;
      end = End::Stuck;
      break;
    }

    for (std::uint32_t k = 0; k < handled; ++k) {
      const BatchItem& item = area.items[k];
      Reply& reply = replies[asks[k]];
      reply.asked = true;
      if (item.result < 0) {
        reply.result = Result::Failed;
        continue;
      }
      const auto length = static_cast<std::size_t>(item.result);
      if (item.answerOffset + length > kBatchAnswerRoom) {
        reply.result = Result::Failed;
        continue;
      }
      reply.result = Result::Answered;
      reply.answer.assign(area.answers + item.answerOffset, length);
    }
    switch (end) {
      case End::Replied:
        // Stopped short (out of room, or told to stop just as it answered):
        // the rest go in the next batch.
        next = handled < count ? asks[handled] : batchEnd;
        break;
      case End::Died:
        // The question it was on took it down: that one fails, the rest go
        // to a fresh helper.
        if (handled < count) replies[asks[handled]] = Reply{true, Result::Failed, {}};
        next = handled + 1 < count ? asks[handled + 1] : batchEnd;
        Retire();  // it has closed its end: it is on its way out, and is reaped
        break;
      case End::Stuck: {
        const std::size_t stuck = asks[handled];
        replies[stuck] = Reply{true, Result::TimedOut, {}};
        for (std::size_t k = stuck + 1; k < total; ++k) replies[k] = Reply{};
        leftBehind = idle_;
        idle_ = ProbeHelper{};
        timeoutMs_ = -1;
        return stuck + 1;
      }
    }
  }
  return total;
}

GuardedProbe::~GuardedProbe() {
  for (auto& [slot, stuck] : stuck_) AbandonHelper(stuck.helper);
}

bool GuardedProbe::IsStuck(int slot) {
  auto it = stuck_.find(slot);
  if (it == stuck_.end()) return false;
  char reply[kReplySize];
  const ssize_t n = recv(it->second.helper.fd, reply, sizeof reply, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  // It has answered at last, or ended: the answer is stale by now, and the
  // helper, back to waiting for a question, can be ended without a wait. The
  // pool already has another.
  EndHelper(it->second.helper);
  stuck_.erase(it);
  return false;
}

bool GuardedProbe::IsStuckOn(ProbeWork work, const std::string& path) {
  int slots[16];
  std::size_t n = 0;
  for (const auto& [slot, stuck] : stuck_) {
    if (stuck.work == work && stuck.path == path && n < std::size(slots)) slots[n++] = slot;
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (IsStuck(slots[k])) return true;
  }
  return false;
}

GuardedProbe::Outcome GuardedProbe::Run(int slot, const std::string& path, ProbeWork work, std::string& answer) {
  answer.clear();
  if (IsStuck(slot)) return Outcome::StillStuck;
  ProbeHelper left;
  switch (pool_->Ask(work, path, deadline_, answer, left)) {
    case HelperPool::Result::Answered:
      return Outcome::Answered;
    case HelperPool::Result::TimedOut:
      stuck_[slot] = Stuck{left, work, path};
      return Outcome::NoAnswer;
    case HelperPool::Result::Failed:
      break;
  }
  return Outcome::Failed;
}

void RunGuardedBatch(HelperPool& pool, std::span<GuardedQuestion> questions) {
  using Outcome = GuardedProbe::Outcome;
  std::vector<int> silentGroups;  // groups with a question that does not answer
  const auto silent = [&silentGroups](int group) {
    return std::find(silentGroups.begin(), silentGroups.end(), group) != silentGroups.end();
  };
  // The distinct questions to ask, and for each, the questions it answers.
  std::vector<HelperPool::Question> distinct;
  std::vector<std::vector<std::size_t>> askers;
  for (std::size_t i = 0; i < questions.size(); ++i) {
    GuardedQuestion& q = questions[i];
    q.answer.clear();
    q.outcome = Outcome::Failed;
    if (q.probe == nullptr) continue;
    if (silent(q.group)) {
      q.outcome = Outcome::NoAnswer;
      continue;
    }
    if (q.probe->IsStuck(q.slot) || q.probe->IsStuckOn(q.work, q.path)) {
      q.outcome = Outcome::StillStuck;
      silentGroups.push_back(q.group);
      continue;
    }
    std::size_t d = 0;
    while (d < distinct.size() && !(distinct[d].work == q.work && distinct[d].path == q.path)) ++d;
    if (d == distinct.size()) {
      distinct.push_back({q.work, q.path, q.probe->deadline_});
      askers.emplace_back();
    }
    askers[d].push_back(i);
  }

  std::vector<std::size_t> pending(distinct.size());
  for (std::size_t d = 0; d < pending.size(); ++d) pending[d] = d;
  std::vector<HelperPool::Question> ask;
  std::vector<HelperPool::Reply> replies;
  while (!pending.empty()) {
    ask.clear();
    for (const std::size_t d : pending) ask.push_back(distinct[d]);
    replies.assign(ask.size(), HelperPool::Reply{});
    ProbeHelper left;
    const std::size_t dealt = pool.AskBatch(ask, replies, left);
    for (std::size_t k = 0; k < dealt; ++k) {
      const HelperPool::Reply& reply = replies[k];
      const auto& who = askers[pending[k]];
      if (reply.result == HelperPool::Result::TimedOut) {
        // Left behind in the first asker's slot that has none yet; the
        // others see it there through the same path.
        bool kept = false;
        for (const std::size_t i : who) {
          GuardedQuestion& q = questions[i];
          q.outcome = Outcome::NoAnswer;
          silentGroups.push_back(q.group);
          if (!kept && q.probe->stuck_.count(q.slot) == 0) {
            q.probe->stuck_[q.slot] = GuardedProbe::Stuck{left, q.work, q.path};
            kept = true;
          }
        }
        if (!kept) AbandonHelper(left);
        continue;
      }
      for (const std::size_t i : who) {
        if (questions[i].outcome == Outcome::NoAnswer) continue;  // its drive was given up meanwhile
        questions[i].outcome = reply.result == HelperPool::Result::Answered ? Outcome::Answered : Outcome::Failed;
        questions[i].answer = reply.answer;
      }
    }
    // What is left goes to a fresh helper, but not for a drive already given up.
    std::vector<std::size_t> rest;
    for (std::size_t k = dealt; k < pending.size(); ++k) {
      bool wanted = false;
      for (const std::size_t i : askers[pending[k]]) {
        if (silent(questions[i].group)) {
          questions[i].outcome = Outcome::NoAnswer;
        } else {
          wanted = true;
        }
      }
      if (wanted) rest.push_back(pending[k]);
    }
    pending.swap(rest);
  }
}

}  // namespace tarvole
