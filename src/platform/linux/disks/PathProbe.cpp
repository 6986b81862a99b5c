#include "platform/linux/disks/PathProbe.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace tarvole {
namespace {

long PathWork(const char* path, char* out, std::size_t capacity) {
  char resolved[PATH_MAX];
  struct stat st;
  if (realpath(path, resolved) == nullptr || stat(resolved, &st) != 0) {
    out[0] = 'M';
    return 1;
  }
  const std::size_t length = std::strlen(resolved);
  if (length + 1 > capacity) return -1;
  out[0] = S_ISDIR(st.st_mode) ? 'D' : 'O';
  std::memcpy(out + 1, resolved, length);
  return static_cast<long>(length + 1);
}

}  // namespace

PathFacts ProbePath(GuardedProbe& probe, int slot, const std::string& path) {
  std::string answer;
  const auto outcome = probe.Run(slot, path, PathWork, answer);
  if (outcome != GuardedProbe::Outcome::Answered || answer.empty()) return {};
  switch (answer[0]) {
    case 'D':
      return {PathKind::Directory, answer.substr(1)};
    case 'O':
      return {PathKind::Other, answer.substr(1)};
    default:
      return {PathKind::Missing, ""};
  }
}

}  // namespace tarvole
