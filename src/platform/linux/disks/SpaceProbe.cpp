/*
 * Turns one statfs of a directory into free and total bytes, by two routes that share the same
 * arithmetic. Through kSpaceProbe, SpaceWork leaves a fixed block of counts in the answer buffer
 * and SpaceFromAnswer rebuilds the figures from it; in the program itself, AskSpaceHere and
 * AskSpaceOfMount go from statfs straight to FiguresHere. Both pass through CountsOf and
 * FiguresOf, so the same counts give the same byte figures either way. The filesystem's id and
 * type are filled in on the direct route only.
 */
#include "platform/linux/disks/SpaceProbe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>

#include <cstring>
#include <limits>

#include "platform/linux/guard/RawSystemCalls.h"

namespace tarvole {
namespace {

// The answer's layout, copied byte for byte at both ends, so a field added here changes
// kSpaceAnswerBytes too.
struct Counts {
  std::uint64_t fragmentSize, blocks, freeBlocks, availableBlocks, mountId, files, freeFiles, flags;
};
static_assert(sizeof(Counts) == kSpaceAnswerBytes);

// Divides before it multiplies, so a product that would overflow is never formed: with a size of
// 4096, a count above 2^51 - 1 gives the largest value. A size of 0 gives 0.
std::int64_t Bytes(std::uint64_t count, std::uint64_t size) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (size != 0 && count > kMax / size) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(count * size);
}

// Asked after the statfs, of the cache: the filesystem has just answered.
std::uint64_t MountOf(const char* path) {
  struct statx where {};
  // Success alone is not enough: a kernel that does not know the mount id leaves its bit out of
  // stx_mask, and the field then means nothing.
  if (raw::Call(SYS_statx, AT_FDCWD, raw::Arg(path), AT_STATX_DONT_SYNC, STATX_MNT_ID, raw::Arg(&where)) == 0 &&
      (where.stx_mask & STATX_MNT_ID) != 0)
    return where.stx_mnt_id;
  return 0;
}

Counts CountsOf(const struct statfs& s, std::uint64_t mountId) {
  // A filesystem may leave f_frsize at 0, which would make every byte figure 0.
  const auto size = static_cast<std::uint64_t>(s.f_frsize != 0 ? s.f_frsize : s.f_bsize);
  return Counts{size, s.f_blocks, s.f_bfree, s.f_bavail, mountId, s.f_files, s.f_ffree,
                static_cast<std::uint64_t>(s.f_flags)};
}

SpaceFigures FiguresOf(const Counts& c) {
  SpaceFigures figures = FiguresFromCounts(c.fragmentSize, c.blocks, c.freeBlocks, c.availableBlocks);
  figures.mountId = c.mountId;
  figures.blockBytes = Bytes(c.blocks, c.fragmentSize);
  figures.files = c.files;
  figures.filesFree = c.freeFiles;
  figures.readOnly = (c.flags & ST_RDONLY) != 0;
  return figures;
}

long SpaceWork(const char* path, std::size_t, char* out, std::size_t capacity) {
  struct statfs s {};
  // The capacity is tested first, so a buffer too small costs no system call and is never written
  // past its end.
  if (capacity < sizeof(Counts) || raw::Call(SYS_statfs, raw::Arg(path), raw::Arg(&s)) < 0) return -1;
  const Counts c = CountsOf(s, MountOf(path));
  std::memcpy(out, &c, sizeof c);
  return static_cast<long>(sizeof c);
}

}  // namespace

const Probe kSpaceProbe{SpaceWork, WorkPlace::SharedMemory, sizeof(Counts)};

std::optional<SpaceFigures> SpaceFrom(const GuardedQuestions::Reply& reply) {
  if (reply.outcome != GuardedQuestions::Outcome::Answered) return std::nullopt;
  return SpaceFromAnswer(reply.answer);
}

std::optional<SpaceFigures> SpaceFromAnswer(std::string_view answer) {
  // The copy reads a whole Counts, so any other length is refused. It is a copy and not a cast
  // because the view's bytes need not be aligned for 64-bit fields.
  if (answer.size() != sizeof(Counts)) return std::nullopt;
  Counts c;
  std::memcpy(&c, answer.data(), sizeof c);
  return FiguresOf(c);
}

namespace {

// The figures of a statfs the program asked itself, with the filesystem's id
// and type; `mountId` 0: the mount is asked after.
SpaceFigures FiguresHere(const char* path, const struct statfs& s, std::uint64_t filesystemId,
                         std::uint64_t mountId) {
  SpaceFigures figures = FiguresOf(CountsOf(s, mountId != 0 ? mountId : MountOf(path)));
  figures.filesystemId = filesystemId;
  figures.filesystemType = static_cast<std::int64_t>(s.f_type);
  return figures;
}

std::uint64_t FilesystemIdOf(const struct statfs& s) {
  std::uint64_t filesystemId = 0;
  static_assert(sizeof s.f_fsid == sizeof filesystemId);
  // The id is only compared for equality and with 0, so its raw bytes serve as one number.
  std::memcpy(&filesystemId, &s.f_fsid, sizeof filesystemId);
  return filesystemId;
}

}  // namespace

std::optional<SpaceFigures> AskSpaceHere(const char* path, const SpaceFigures* before) {
  struct statfs s {};
  if (raw::Call(SYS_statfs, raw::Arg(path), raw::Arg(&s)) < 0) return std::nullopt;
  const std::uint64_t filesystemId = FilesystemIdOf(s);
  // A filesystem without an id of its own (0) cannot be told from another.
  const bool same = before != nullptr && filesystemId != 0 && before->mountId != 0 &&
                    before->filesystemId == filesystemId && before->filesystemType == static_cast<std::int64_t>(s.f_type);
  return FiguresHere(path, s, filesystemId, same ? before->mountId : 0);
}

std::optional<SpaceFigures> AskSpaceOfMount(const char* path, std::uint64_t mountId) {
  struct statfs s {};
  if (raw::Call(SYS_statfs, raw::Arg(path), raw::Arg(&s)) < 0) return std::nullopt;
  return FiguresHere(path, s, FilesystemIdOf(s), mountId);
}

SpaceFigures FiguresFromCounts(std::uint64_t fragmentSize, std::uint64_t blocks, std::uint64_t freeBlocks,
                               std::uint64_t availableBlocks) {
  // Some filesystems report more free than total blocks; df then shows no
  // used space rather than a huge one, and so does this.
  const std::uint64_t used = blocks > freeBlocks ? blocks - freeBlocks : 0;
  // With 1000 blocks, 300 free and 250 available, used is 700 and total 950: the 50 blocks held
  // back from ordinary users count in neither figure. At 4096 bytes a block that is 1,024,000 free
  // of 3,891,200.
  const std::uint64_t total =
      used > std::numeric_limits<std::uint64_t>::max() - availableBlocks ? std::numeric_limits<std::uint64_t>::max()
                                                                          : used + availableBlocks;
  // The mount is left at 0 here; FiguresOf sets it, with the other fields, from its Counts.
  return SpaceFigures{Bytes(availableBlocks, fragmentSize), Bytes(total, fragmentSize), 0};
}

}  // namespace tarvole
