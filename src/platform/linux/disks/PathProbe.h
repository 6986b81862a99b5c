#pragma once
// What a path is, asked behind the deadline: a path may lead through a mount
// that never answers. Raw system calls only, so the question runs in a helper
// that shares the program's memory, and needs no /proc.
#include <cstdint>
#include <string>

#include "platform/linux/guard/GuardedQuestions.h"

namespace tarvole {

enum class PathKind { Directory, Other, Missing, NoAnswer };

struct PathFacts {
  PathKind kind = PathKind::NoAnswer;
  std::string canonical;     // symbolic links resolved; empty unless a directory
  std::uint64_t mountId = 0;  // the mount that holds it, as the mount table numbers it; 0: not known
  std::uint32_t major = 0, minor = 0;  // its filesystem's device
};

// The question: a path, answered with what it is. A path whose name, links
// resolved, is longer than kPathProbe's room wants asking again of
// kLongPathProbe.
extern const Probe kPathProbe;
extern const Probe kLongPathProbe;
// What a path is, without its resolved name or mount: one system call.
extern const Probe kPathKindProbe;
// What a mount point of the mount table is, its mount and device with it, but
// not its resolved name, which is the table's (PathFacts::canonical stays
// empty): one system call, and the directory is not entered.
extern const Probe kMountPointProbe;
bool WantsMoreRoom(const GuardedQuestions::Reply& reply);

PathFacts PathFactsFrom(const GuardedQuestions::Reply& reply);

inline PathFacts ProbePath(GuardedQuestions& questions, const std::string& path, std::uint64_t tag = 0) {
  GuardedQuestions::Reply reply = questions.AskOne(kPathProbe, path, tag);
  if (WantsMoreRoom(reply)) reply = questions.AskOne(kLongPathProbe, path, tag);
  return PathFactsFrom(reply);
}

}  // namespace tarvole
