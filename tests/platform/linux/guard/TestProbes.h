#pragma once
// Questions for the guarded-question tests, standing for filesystems that
// answer at once, late, never, or fatally, and the batches that ask them.
// Those that run in a helper sharing the program's memory keep to raw system
// calls, as every such work must.
#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/guard/GuardedQuestions.h"
#include "platform/linux/guard/HelperBoard.h"
#include "platform/linux/guard/RawSystemCalls.h"

namespace tarvole::testing::probes {

inline long Echo(const char* question, std::size_t length, char* out, std::size_t capacity) {
  const std::size_t n = length < capacity ? length : capacity;
  std::memcpy(out, question, n);
  return static_cast<long>(n);
}

inline long Failing(const char*, std::size_t, char*, std::size_t) { return -1; }

inline void SleepMs(long ms) {
  struct {
    long seconds, nanoseconds;
  } t{ms / 1000, (ms % 1000) * 1000000};
  while (raw::Call(SYS_nanosleep, raw::Arg(&t), raw::Arg(&t)) == -EINTR) {
  }
}

inline long LeadingNumber(const char* text) {
  long n = 0;
  for (; *text >= '0' && *text <= '9'; ++text) n = n * 10 + (*text - '0');
  return n;
}

// "<ms>[ ...]": takes that long, then echoes the question.
inline long Slow(const char* question, std::size_t length, char* out, std::size_t capacity) {
  SleepMs(LeadingNumber(question));
  return Echo(question, length, out, capacity);
}

// A server that has stopped answering (the helper can still be killed).
inline long Never(const char*, std::size_t, char*, std::size_t) {
  for (;;) raw::Call(SYS_ppoll, 0, 0, 0, 0, 8);
}

// A fault in the work takes its helper with it.
inline long Dying(const char*, std::size_t, char*, std::size_t) { raw::ExitProcess(3); }

// Where Logged notes what it ran: set before the first question.
inline char gLog[256] = "";

// "<ms> <tag>": takes that long, then notes the tag in the log, so that a
// question run twice, or run by a helper that was given up on, shows there.
inline long Logged(const char* question, std::size_t length, char* out, std::size_t capacity) {
  SleepMs(LeadingNumber(question));
  const char* tag = std::strchr(question, ' ');
  const long fd = raw::Call(SYS_openat, AT_FDCWD, raw::Arg(gLog), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0 && tag != nullptr) {
    char line[128];
    const std::size_t n = std::min<std::size_t>(std::strlen(tag + 1), sizeof line - 1);
    std::memcpy(line, tag + 1, n);
    line[n] = '\n';
    raw::Call(SYS_write, fd, raw::Arg(line), static_cast<long>(n + 1));
    raw::Call(SYS_close, fd);
  }
  return Echo(question, length, out, capacity);
}

// Goes to the directory asked, as a question that looks from inside one does,
// and echoes it.
inline long Wanders(const char* question, std::size_t length, char* out, std::size_t capacity) {
  if (raw::Call(SYS_chdir, raw::Arg(question)) < 0) return -1;
  return Echo(question, length, out, capacity);
}

inline const Probe kEcho{Echo, WorkPlace::SharedMemory};
inline const Probe kWanders{Wanders, WorkPlace::SharedMemory};
inline const Probe kEchoOwn{Echo, WorkPlace::OwnMemory};
inline const Probe kFailing{Failing, WorkPlace::SharedMemory};
inline const Probe kSlow{Slow, WorkPlace::SharedMemory};
inline const Probe kNever{Never, WorkPlace::SharedMemory};
inline const Probe kDying{Dying, WorkPlace::SharedMemory};
inline const Probe kLogged{Logged, WorkPlace::SharedMemory};

// A question of `probe`, asked after the one at `after` in its batch (-1:
// none), and waited for unless not `awaited`.
inline GuardedQuestion Q(const Probe& probe, const std::string& text, int after = -1, bool awaited = true) {
  GuardedQuestion q;
  q.probe = &probe;
  q.text = text;
  q.after = after;
  q.awaited = awaited;
  return q;
}

// Asks the questions as one batch, waiting `patience` at most.
inline std::vector<GuardedQuestions::Reply> Ask(GuardedQuestions& guard, const std::vector<GuardedQuestion>& questions,
                                                std::chrono::milliseconds patience = std::chrono::milliseconds(1000)) {
  std::vector<GuardedQuestions::Reply> replies(questions.size());
  guard.Ask(questions, replies, patience);
  return replies;
}

}  // namespace tarvole::testing::probes
