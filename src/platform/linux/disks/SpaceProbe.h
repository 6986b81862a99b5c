#pragma once
// Free and total bytes of a directory's filesystem, asked behind the deadline,
// with the mount that answered: a drive whose directory now leads to another
// filesystem than the one it was lettered for is caught by it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/guard/GuardedQuestions.h"

namespace tarvole {

struct SpaceFigures {
  std::int64_t freeBytes = -1;   // available to an ordinary user: f_bavail x f_frsize
  std::int64_t totalBytes = -1;  // used plus available: (f_blocks - f_bfree + f_bavail) x f_frsize
  std::uint64_t mountId = 0;     // the mount that holds the directory; 0: not known
  // For the reports, from the same answer: every block (f_blocks x f_frsize,
  // df's Size), the inodes (f_files, f_ffree) and the read-only flag.
  std::int64_t blockBytes = -1;
  std::uint64_t files = 0;
  std::uint64_t filesFree = 0;
  bool readOnly = false;
  // Which filesystem answered, as statfs tells it (f_fsid, f_type), when the
  // program asked itself; 0: not known.
  std::uint64_t filesystemId = 0;
  std::int64_t filesystemType = 0;
};

// The figures from statfs's counts, as df computes size and avail; counts that
// do not fit in 64 signed bits are held at the largest value.
SpaceFigures FiguresFromCounts(std::uint64_t fragmentSize, std::uint64_t blocks, std::uint64_t freeBlocks,
                               std::uint64_t availableBlocks);

// The question (statfs of the directory, in a helper that shares the
// program's memory) and the figures from its answer.
extern const Probe kSpaceProbe;
std::optional<SpaceFigures> SpaceFrom(const GuardedQuestions::Reply& reply);
// The same from the answer's bytes, which are kSpaceAnswerBytes long.
inline constexpr std::size_t kSpaceAnswerBytes = 64;  // eight 64-bit counts
std::optional<SpaceFigures> SpaceFromAnswer(std::string_view answer);

// The question asked by the program itself, of a directory whose filesystem
// answers from memory. `before`: the figures the same directory gave last,
// under the same mount table. When the same filesystem answers again, the
// mount is taken from them rather than asked (one system call less a pass):
// the mount table has not changed, so what stands at the directory now is
// that filesystem's same mount, or at worst another mount of it, whose
// figures are the same. Another filesystem is asked for its mount, so a
// directory renamed from under its mount is still caught.
std::optional<SpaceFigures> AskSpaceHere(const char* path, const SpaceFigures* before);

// The same, taken as mount `mountId`'s, for a caller that has just seen that
// mount at the directory: statfs alone. 0: the mount is asked.
std::optional<SpaceFigures> AskSpaceOfMount(const char* path, std::uint64_t mountId);

inline std::optional<SpaceFigures> QuerySpace(GuardedQuestions& questions, const std::string& directory) {
  return SpaceFrom(questions.AskOne(kSpaceProbe, directory));
}

}  // namespace tarvole
