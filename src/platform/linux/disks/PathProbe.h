#pragma once
// What a path is, asked behind the deadline: a path may lead through a mount
// that never answers. Raw system calls only, so the question runs in a helper
// that shares the program's memory, and needs no /proc.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/disks/SpaceProbe.h"
#include "platform/linux/guard/GuardedQuestions.h"

namespace tarvole {

enum class PathKind { Directory, Other, Missing, NoAnswer };

struct PathFacts {
  PathKind kind = PathKind::NoAnswer;
  std::string canonical;     // symbolic links resolved; empty unless a directory
  std::uint64_t mountId = 0;  // the mount that holds it, as the mount table numbers it; 0: not known
  std::uint32_t major = 0, minor = 0;  // its filesystem's device
  // Its filesystem's space, measured with it (MountPointFacts); none otherwise.
  std::optional<SpaceFigures> space = std::nullopt;
};

// The question: a path, answered with what it is. A path whose name, links
// resolved, is longer than kPathProbe's room wants asking again of
// kLongPathProbe.
extern const Probe kPathProbe;
extern const Probe kLongPathProbe;
// What a path is, without its resolved name or mount: one system call.
extern const Probe kPathKindProbe;
bool WantsMoreRoom(const GuardedQuestions::Reply& reply);

PathFacts PathFactsFrom(const GuardedQuestions::Reply& reply);

inline PathFacts ProbePath(GuardedQuestions& questions, const std::string& path, std::uint64_t tag = 0) {
  GuardedQuestions::Reply reply = questions.AskOne(kPathProbe, path, tag);
  if (WantsMoreRoom(reply)) reply = questions.AskOne(kLongPathProbe, path, tag);
  return PathFactsFrom(reply);
}

// What the mount point `path` of mount `mountId`, both as the mount table
// gives them, is, asked by the program itself of a filesystem that answers
// from memory, with its space: two system calls, and the working directory
// left alone. A path that leads to the root of that very mount is its own
// name with links resolved: the kernel writes a mount point's name in the
// table as it would give it from inside. Nothing when the path leads
// elsewhere (mounted over or moved since the table was read, or a kernel
// that does not tell a mount's root): kPathProbe is then asked.
std::optional<PathFacts> MountPointFacts(const std::string& path, std::uint64_t mountId);

}  // namespace tarvole
