#include "platform/linux/disks/PathProbe.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/linux/guard/RawSystemCalls.h"

namespace tarvole {
namespace {

// The answer: 'D', 'O' or 'M' (a directory, anything else, nothing there);
// for a directory then its mount's number, its device and its path with
// links resolved.
constexpr std::size_t kHead = 1 + sizeof(std::uint64_t) + 2 * sizeof(std::uint32_t);

// 'O' for anything but a directory; for a directory 'D', its mount and its
// device. The answer's length.
long Head(const struct statx& facts, char* out) {
  if (!S_ISDIR(facts.stx_mode)) {
    out[0] = 'O';
    return 1;
  }
  out[0] = 'D';
  const std::uint64_t mountId = (facts.stx_mask & STATX_MNT_ID) != 0 ? facts.stx_mnt_id : 0;
  std::memcpy(out + 1, &mountId, sizeof mountId);
  std::memcpy(out + 1 + sizeof mountId, &facts.stx_dev_major, sizeof(std::uint32_t));
  std::memcpy(out + 1 + sizeof mountId + sizeof(std::uint32_t), &facts.stx_dev_minor, sizeof(std::uint32_t));
  return static_cast<long>(kHead);
}

long PathWork(const char* path, std::size_t, char* out, std::size_t capacity) {
  if (capacity < kHead + 2) return -1;
  // The program asks of absolute paths only: the working directory a
  // question finds is not the program's.
  if (path[0] != '/') {
    out[0] = 'M';
    return 1;
  }
  // From inside the directory, the kernel gives its name with the links
  // resolved, as realpath would, without /proc, and its mount with no second
  // walk down the path.
  struct statx facts {};
  const bool inside = raw::Call(SYS_chdir, raw::Arg(path)) == 0;
  if (raw::Call(SYS_statx, AT_FDCWD, raw::Arg(inside ? "." : path), AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MNT_ID,
                raw::Arg(&facts)) < 0) {
    out[0] = 'M';
    return 1;
  }
  const long head = Head(facts, out);
  // A directory that may not be entered: what it is, without its name.
  if (head == 1 || !inside) return head;
  const long length = raw::Call(SYS_getcwd, raw::Arg(out + kHead), static_cast<long>(capacity - kHead));
  // Out again: a helper standing in a directory would keep its filesystem
  // busy, and the user could not unmount it while the monitor runs.
  raw::Call(SYS_chdir, raw::Arg("/"));
  // Longer than the room it was given: to be asked again with all of it.
  if (length == -ERANGE) {
    out[0] = 'L';
    return 1;
  }
  // Unreachable from this root ("(unreachable)/..."): no name.
  if (length <= 1 || out[kHead] != '/') return static_cast<long>(kHead);
  return static_cast<long>(kHead) + length - 1;  // without its zero
}

// What the path is and nothing more: one statx, for the many mount points a
// map only needs to tell from files.
long KindWork(const char* path, std::size_t, char* out, std::size_t capacity) {
  struct statx facts {};
  if (capacity < 1) return -1;
  const long done =
      raw::Call(SYS_statx, AT_FDCWD, raw::Arg(path), AT_STATX_DONT_SYNC, STATX_TYPE, raw::Arg(&facts));
  out[0] = done < 0 ? 'M' : S_ISDIR(facts.stx_mode) ? 'D' : 'O';
  return 1;
}

}  // namespace

const Probe kPathKindProbe{KindWork, WorkPlace::SharedMemory, 64};

// Room for the paths of nearly every directory; the rest are asked again.
const Probe kPathProbe{PathWork, WorkPlace::SharedMemory, 1024};
const Probe kLongPathProbe{PathWork, WorkPlace::SharedMemory, kAnswerRoom};

bool WantsMoreRoom(const GuardedQuestions::Reply& reply) {
  return reply.outcome == GuardedQuestions::Outcome::Answered && reply.answer == "L";
}

std::optional<PathFacts> MountPointFacts(const std::string& path, std::uint64_t mountId) {
  if (path.empty() || path[0] != '/' || mountId == 0) return std::nullopt;
  struct statx facts {};
  // A name the table gives ends in a directory, never in a link.
  if (raw::Call(SYS_statx, AT_FDCWD, raw::Arg(path.c_str()), AT_STATX_DONT_SYNC | AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_MNT_ID, raw::Arg(&facts)) < 0)
    return std::nullopt;
  const bool told = (facts.stx_mask & STATX_MNT_ID) != 0 && (facts.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
  if (!told || !S_ISDIR(facts.stx_mode) || (facts.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0 ||
      facts.stx_mnt_id != mountId)
    return std::nullopt;
  PathFacts out{PathKind::Directory, path, mountId, facts.stx_dev_major, facts.stx_dev_minor, std::nullopt};
  out.space = AskSpaceOfMount(path.c_str(), mountId);
  return out;
}

PathFacts PathFactsFrom(const GuardedQuestions::Reply& reply) {
  const std::string& a = reply.answer;
  if (reply.outcome != GuardedQuestions::Outcome::Answered || a.empty()) return {};
  switch (a[0]) {
    case 'D': {
      PathFacts facts{PathKind::Directory, "", 0, 0, 0, std::nullopt};
      if (a.size() >= kHead) {
        std::memcpy(&facts.mountId, a.data() + 1, sizeof facts.mountId);
        std::memcpy(&facts.major, a.data() + 1 + sizeof facts.mountId, sizeof facts.major);
        std::memcpy(&facts.minor, a.data() + 1 + sizeof facts.mountId + sizeof facts.major, sizeof facts.minor);
        facts.canonical = a.substr(kHead);
      }
      return facts;
    }
    case 'O':
      return {PathKind::Other, "", 0, 0, 0, std::nullopt};
    default:
      return {PathKind::Missing, "", 0, 0, 0, std::nullopt};
  }
}

}  // namespace tarvole
