// The host services answering a whole survey pass from one batch of questions
// (root only, on filesystems mounted for the test): the figures and labels are
// the filesystems' own, each pass measures afresh, and drives that do not
// answer cost a deadline each, once.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/DiskFactory.h"
#include "platform/linux/disks/SpaceProbe.h"
#include "support/MountFixture.h"
#include "survey/SurveyDrives.h"

namespace tarvole::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

std::uint8_t DriveOf(char letter) { return static_cast<std::uint8_t>(letter - 'A' + 1); }

std::unique_ptr<DiskAdapters> Open(const std::string& drives, Ms deadline = Ms(1000)) {
  DiskOptions options;
  options.drives = drives;
  options.deadline = deadline;
  return OpenDiskAdapters(options);
}

SpaceFigures Statvfs(const std::string& directory) {
  struct statvfs s {};
  if (statvfs(directory.c_str(), &s) != 0) return {};
  return FiguresFromCounts(s.f_frsize, s.f_blocks, s.f_bfree, s.f_bavail);
}

struct Seen {
  std::int64_t freeBytes = -2, totalBytes = -2;
  Text label;
};

// What a survey pass asks, in its order, between the two words that say a
// pass is on.
std::array<Seen, 27> Pass(DosServices& dos, PassRhythm rhythm = PassRhythm::Once) {
  std::array<Seen, 27> seen{};
  dos.BeginSurveyPass(rhythm);
  for (std::uint8_t d = 3; d <= 26; ++d) {
    seen[d].freeBytes = dos.QueryFreeBytes(d);
    seen[d].totalBytes = dos.QueryTotalBytes(d);
    seen[d].label = ReadVolumeLabel(dos, d);
  }
  dos.EndSurveyPass();
  return seen;
}

void WriteMiB(const std::string& path, int mebibytes) {
  std::ofstream out(path, std::ios::binary);
  const std::string block(1 << 20, 'x');
  for (int i = 0; i < mebibytes; ++i) out << block;
}

TEST(GuardedPass, ThePassAnswersAsTheFilesystemsDo) {
  SKIP_UNLESS_MOUNTS();
  const std::string data = mounts.Ext4("DATA", 16);
  const std::string ram = mounts.Tmpfs(4);
  ASSERT_FALSE(data.empty() || ram.empty()) << mounts.LastError();
  std::filesystem::create_directory(data + "/sub");
  std::filesystem::create_directory(ram + "/sub");
  // Several letters on one disk, one directory twice, and one that is not there.
  auto disks = Open("C=" + data + ";D=" + data + "/sub;E=" + ram + ";F=" + ram + "/sub;G=/no/such/dir;H=" + data);
  DosServices& dos = disks->Services();
  struct Case {
    char letter;
    std::string directory;  // empty: no drive
    Text label;
  };
  const Text none = Repeat(0xFA, 11);
  const Case cases[] = {
      {'C', data, "DATA       "}, {'D', data + "/sub", "DATA       "}, {'E', ram, none},
      {'F', ram + "/sub", none},  {'G', "", none},                   {'H', data, "DATA       "},
      {'I', "", none},
  };
  for (int pass = 0; pass < 2; ++pass) {
    const auto seen = Pass(dos);
    for (const Case& c : cases) {
      const Seen& s = seen[DriveOf(c.letter)];
      const SpaceFigures expected = c.directory.empty() ? SpaceFigures{} : Statvfs(c.directory);
      EXPECT_EQ(s.freeBytes, expected.freeBytes) << c.letter;
      EXPECT_EQ(s.totalBytes, expected.totalBytes) << c.letter;
      EXPECT_EQ(s.label, c.label) << c.letter;
    }
  }
}

TEST(GuardedPass, EveryPassMeasuresAfresh) {
  SKIP_UNLESS_MOUNTS();
  const std::string ram = mounts.Tmpfs(8);
  const std::string other = mounts.Tmpfs(8);
  ASSERT_FALSE(ram.empty() || other.empty()) << mounts.LastError();
  auto disks = Open("C=" + ram + ";D=" + other + ";E=" + ram);
  DosServices& dos = disks->Services();
  const std::int64_t empty = Pass(dos)[3].freeBytes;
  ASSERT_GT(empty, 0);
  WriteMiB(ram + "/one", 1);
  EXPECT_EQ(Pass(dos)[3].freeBytes, empty - (1 << 20));
  // The same drive asked again at once, and a drive below the last one asked:
  // each is a new look.
  WriteMiB(ram + "/two", 1);
  EXPECT_EQ(dos.QueryFreeBytes(3), empty - (2 << 20));
  WriteMiB(ram + "/three", 1);
  EXPECT_EQ(dos.QueryFreeBytes(3), empty - (3 << 20));
  EXPECT_GT(dos.QueryFreeBytes(4), 0);
  WriteMiB(ram + "/four", 1);
  EXPECT_EQ(dos.QueryFreeBytes(3), empty - (4 << 20));
  EXPECT_EQ(dos.QueryTotalBytes(3), Statvfs(ram).totalBytes);
  // A drive skipped on the way up and asked after a later one: no survey
  // asks so, so it is not taken for the same pass.
  const std::int64_t otherEmpty = dos.QueryFreeBytes(4);
  EXPECT_GT(dos.QueryFreeBytes(3), 0);
  EXPECT_GT(dos.QueryFreeBytes(5), 0);
  WriteMiB(other + "/one", 1);
  EXPECT_EQ(dos.QueryFreeBytes(4), otherEmpty - (1 << 20));
}

TEST(GuardedPass, DeadDrivesCostADeadlineEachOnceAndTheOthersAreRight) {
  if (auto why = MountFixture::WhyNoFuse(); !why.empty()) GTEST_SKIP() << why;
  MountFixture mounts;
  const std::string dead1 = mounts.Fuse(true);
  const std::string dead2 = mounts.Fuse(true);
  const std::string ram = mounts.Tmpfs(4);
  const std::string data = mounts.Ext4("DATA", 8);
  ASSERT_FALSE(dead1.empty() || dead2.empty() || ram.empty() || data.empty()) << mounts.LastError();
  constexpr Ms kDeadline(300);
  const auto start = Clock::now();
  auto disks = Open("D=" + dead1 + ";E=" + ram + ";F=" + dead2 + ";G=" + data, kDeadline);
  DosServices& dos = disks->Services();
  auto seen = Pass(dos);
  const auto first = Clock::now() - start;
  // Start-up and the first pass together: a deadline for each dead drive,
  // wherever it is met, and no more.
  EXPECT_GE(first, kDeadline);
  EXPECT_LT(first, 2 * kDeadline + Ms(700));
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    for (const char letter : {'D', 'F'}) {
      EXPECT_EQ(seen[DriveOf(letter)].freeBytes, -1) << letter;
      EXPECT_EQ(seen[DriveOf(letter)].totalBytes, -1) << letter;
    }
    EXPECT_EQ(seen[DriveOf('E')].totalBytes, Statvfs(ram).totalBytes);
    EXPECT_EQ(seen[DriveOf('G')].freeBytes, Statvfs(data).freeBytes);
    EXPECT_EQ(seen[DriveOf('G')].label, "DATA       ");
    const auto again = Clock::now();
    seen = Pass(dos);
    EXPECT_LT(Clock::now() - again, kDeadline) << "a later pass waits for a dead drive";
  }
}

}  // namespace
}  // namespace tarvole::testing
