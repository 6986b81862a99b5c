#pragma once
// What a path is, asked behind a deadline: a path may lead through a mount that
// never answers.
#include <string>

#include "platform/linux/disks/GuardedProbe.h"

namespace tarvole {

enum class PathKind { Directory, Other, Missing, NoAnswer };

struct PathFacts {
  PathKind kind = PathKind::NoAnswer;
  std::string canonical;  // symbolic links resolved; empty unless found
};

PathFacts ProbePath(GuardedProbe& probe, int slot, const std::string& path);

}  // namespace tarvole
