// The host services on real filesystems, mounted for the test (root only):
// space against df, labels, the current drive, a mount that never answers, the
// classifier's codes, and the default map of the test's own mounts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "platform/linux/disks/DriveMap.h"
#include "platform/linux/DiskFactory.h"
#include "platform/linux/disks/PathProbe.h"
#include "support/MountFixture.h"
#include "survey/ClassifyDrive.h"
#include "survey/SurveyDrives.h"

namespace tarvole::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::uint8_t DriveOf(char letter) { return static_cast<std::uint8_t>(letter - 'A' + 1); }

std::unique_ptr<DiskAdapters> Open(const std::string& drives) {
  DiskOptions options;
  options.drives = drives;
  return OpenDiskAdapters(options);
}

TEST(DiskFactoryOnMounts, SpaceLabelsAndCurrentDrive) {
  SKIP_UNLESS_MOUNTS();
  const std::string data = mounts.Ext4("DATA", 16);
  const std::string hote = mounts.Ext4("HOTE DISQUE", 8);
  const std::string ram = mounts.Tmpfs(4);
  ASSERT_FALSE(data.empty() || hote.empty() || ram.empty()) << mounts.LastError();
  std::filesystem::create_directory(data + "/sub");

  auto disks = Open("D=" + data + ";E=" + hote + ";F=" + ram);
  DosServices& dos = disks->Services();

  for (const char letter : {'D', 'E', 'F'}) {
    const std::string target = letter == 'D' ? data : letter == 'E' ? hote : ram;
    const std::int64_t freeBytes = dos.QueryFreeBytes(DriveOf(letter));
    const std::int64_t totalBytes = dos.QueryTotalBytes(DriveOf(letter));
    const DfSpace df = DfSpaceOf(target);
    // df's -1 for "could not tell" must not pass for the program's.
    ASSERT_TRUE(df.size >= 0 && df.used >= 0 && df.avail >= 0) << "df could not tell: " << target;
    EXPECT_EQ(freeBytes, df.avail) << target;
    EXPECT_EQ(totalBytes - freeBytes, df.used) << target;
    EXPECT_EQ(totalBytes, df.used + df.avail) << target;
    // ext4 keeps blocks for root: its size is more than used + available.
    if (letter != 'F') {
      EXPECT_GT(df.size, totalBytes) << target;
    }
  }
  // No drive: C: is not named, and G: neither.
  for (const char letter : {'C', 'G', 'Z'}) {
    EXPECT_EQ(dos.QueryFreeBytes(DriveOf(letter)), -1) << letter;
    EXPECT_EQ(dos.QueryTotalBytes(DriveOf(letter)), -1) << letter;
  }

  struct LabelCase {
    char letter;
    int status;  // 0 or non-zero
    Text name, label;
  };
  const LabelCase labels[] = {
      {'D', 0, "DATA", "DATA       "},
      {'E', 0, "HOTE DIS.QUE", "HOTE DISQUE"},
      {'F', 1, "", Repeat(0xFA, 11)},  // tmpfs has no label
      {'G', 1, "", Repeat(0xFA, 11)},  // no drive
  };
  for (const LabelCase& c : labels) {
    Text name;
    const int status = dos.FindFirstEntry(Text(1, c.letter) + ":\\*.*", kVolumeLabelAttribute, name);
    EXPECT_EQ(status != 0, c.status != 0) << c.letter;
    if (c.status == 0) {
      EXPECT_EQ(name, c.name) << c.letter;
    }
    EXPECT_EQ(ReadVolumeLabel(dos, DriveOf(c.letter)), c.label) << c.letter;
  }

  const auto before = std::filesystem::current_path();
  EXPECT_EQ(dos.QueryCurrentDrive(), "");  // the working directory is on no named drive
  ASSERT_EQ(chdir((data + "/sub").c_str()), 0);
  EXPECT_EQ(dos.QueryCurrentDrive(), "D");
  ASSERT_EQ(chdir(ram.c_str()), 0);
  EXPECT_EQ(dos.QueryCurrentDrive(), "F");
  std::filesystem::current_path(before);
}

TEST(DiskFactoryOnMounts, HostileLabelBecomesHarmlessBytes) {
  SKIP_UNLESS_MOUNTS();
  // ESC, BEL, LF and a euro sign, which CP437 lacks.
  const std::string hostile = mounts.Ext4("\x1b\x07\nA\xe2\x82\xac");
  ASSERT_FALSE(hostile.empty()) << mounts.LastError();
  auto disks = Open("D=" + hostile);
  Text name;
  ASSERT_EQ(disks->Services().FindFirstEntry("D:\\*.*", kVolumeLabelAttribute, name), 0);
  EXPECT_EQ(name, "___A?");
}

TEST(DiskFactoryOnMounts, DeadMountCountsAsNoDriveWithoutHoldingThePass) {
  if (auto why = MountFixture::WhyNoFuse(); !why.empty()) GTEST_SKIP() << why;
  MountFixture mounts;
  const std::string dead = mounts.Fuse(true);
  const std::string ram = mounts.Tmpfs();
  ASSERT_FALSE(dead.empty() || ram.empty()) << mounts.LastError();
  const std::string setting = "D=" + dead + ";E=" + ram;
  {
    // Whichever question meets the hung server first, at start-up (what the
    // directory is) or in the pass (its space), waits out the deadline; the
    // other is not asked. Both are timed together.
    auto start = Clock::now();
    auto disks = Open(setting);
    DosServices& dos = disks->Services();
    EXPECT_EQ(dos.QueryFreeBytes(4), -1);
    EXPECT_EQ(dos.QueryTotalBytes(4), -1);
    const auto firstPass = Clock::now() - start;
    // The deadline is one second; a generous bound says only that it gave up.
    EXPECT_GE(firstPass, std::chrono::milliseconds(900));
    EXPECT_LT(firstPass, std::chrono::seconds(5));
    // The other drives are measured as usual.
    EXPECT_GT(dos.QueryTotalBytes(5), 0);

    // Later passes do not wait for it again while it stays stuck.
    start = Clock::now();
    for (int pass = 0; pass < 3; ++pass) {
      EXPECT_EQ(dos.QueryFreeBytes(4), -1);
      EXPECT_EQ(dos.QueryTotalBytes(4), -1);
    }
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  }

  // A process with a stuck query still ends, even without tidying up.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto disks = Open(setting);
    disks->Services().QueryFreeBytes(4);
    disks.release();
    _exit(disks == nullptr ? 0 : 1);
  }
  int status = -1;
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (waitpid(child, &status, WNOHANG) == 0 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (Clock::now() >= until) kill(child, SIGKILL);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DiskFactoryOnMounts, ClassifierCodes) {
  if (auto why = MountFixture::WhyNoFuse(); !why.empty()) GTEST_SKIP() << why;
  MountFixture mounts;
  const std::map<char, std::string> drives{
      {'D', mounts.Tmpfs()},       {'E', mounts.Ext4("DATA")},  {'F', mounts.Squashfs()},
      {'G', mounts.FuseIso()},     {'H', mounts.BindDirectory()}, {'I', mounts.Fuse(false, "sshfs")},
  };
  std::string setting = "C=/";
  for (const auto& [letter, target] : drives) {
    ASSERT_FALSE(target.empty()) << letter << ": " << mounts.LastError();
    setting += ";" + std::string(1, letter) + "=" + target;
  }
  auto disks = Open(setting);
  const std::map<char, DriveType> expected{
      {'D', RamDrive},   {'E', FixedDrive},      {'F', CdRomDrive},       {'G', CdRomDrive},
      {'H', SubstDrive}, {'I', RemoteDrive},     {'J', NoDrive},
  };
  for (const auto& [letter, code] : expected) {
    EXPECT_EQ(ClassifyDrive(disks->Machine(), DriveOf(letter)), code) << letter;
  }
}

TEST(DiskFactoryOnMounts, DefaultMapOfTheTestsOwnMounts) {
  if (auto why = MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
  if (auto why = HideMachineMounts(); !why.empty()) GTEST_SKIP() << why;
  MountFixture mounts;
  const std::string ext4 = mounts.Ext4("DATA");
  const std::string ram = mounts.Tmpfs();
  const std::string hosts = mounts.BindFile();
  ASSERT_FALSE(ext4.empty() || ram.empty() || hosts.empty()) << mounts.LastError();

  auto disks = OpenDiskAdapters(DiskOptions{});
  DosServices& dos = disks->Services();
  // The letter of a mount: the current drive once inside it.
  auto letterOf = [&](const std::string& target) -> char {
    const auto cwd = std::filesystem::current_path();
    if (chdir(target.c_str()) != 0) return 0;
    const Text current = dos.QueryCurrentDrive();
    std::filesystem::current_path(cwd);
    return current.empty() ? 0 : current[0];
  };
  EXPECT_EQ(letterOf("/"), 'C');
  // The loop disk before the tmpfs: block devices first.
  const char ext4Letter = letterOf(ext4);
  const char ramLetter = letterOf(ram);
  ASSERT_GE(ext4Letter, 'D');
  ASSERT_GE(ramLetter, 'D');
  EXPECT_LT(ext4Letter, ramLetter);
  Text name;
  EXPECT_EQ(dos.FindFirstEntry(Text(1, ext4Letter) + ":\\*.*", kVolumeLabelAttribute, name), 0);
  EXPECT_EQ(name, "DATA");

  // The bind mount of a file gets no letter; the mount table cannot tell, the
  // guarded look at the mount point can. A path with mounts stacked on it
  // (this machine has two on /dev/shm) gets one letter, for the top one.
  char highest = 'C';
  {
    GuardedQuestions guard;
    const auto table = ReadMountTable();
    const DriveMap map =
        DriveMap::FromMountTable(table, [&guard](const std::string& path) { return ProbePath(guard, path); });
    std::multiset<std::string> lettered;
    for (std::uint8_t d = 3; d <= 26; ++d) {
      if (const DriveSlot* slot = map.Find(d)) {
        lettered.insert(slot->directory);
        highest = static_cast<char>('A' + d - 1);
      }
    }
    EXPECT_EQ(lettered.count(hosts), 0u);
    EXPECT_EQ(lettered.count(ext4), 1u);
    EXPECT_EQ(lettered.count("/"), 1u);
    const bool shm = std::any_of(table.begin(), table.end(), [](const MountEntry& e) { return e.target == "/dev/shm"; });
    EXPECT_EQ(lettered.count("/dev/shm"), shm ? 1u : 0u);
    for (const std::string& dir : lettered) {
      EXPECT_FALSE(dir.rfind("/proc", 0) == 0 || dir.rfind("/sys", 0) == 0 || dir == "/dev/pts") << dir;
    }
  }

  // A mount made now gets the next free letter at the next pass; a drive that
  // goes has no drive behind its letter, which is free again.
  const std::string later = mounts.Tmpfs();
  ASSERT_FALSE(later.empty()) << mounts.LastError();
  EXPECT_GE(dos.QueryFreeBytes(DriveOf(static_cast<char>(highest + 1))), 0);
  // Other mounts may come and go while the test runs; this one is after all
  // those that were there.
  EXPECT_GT(letterOf(later), highest);
  mounts.TearDown();
  EXPECT_EQ(dos.QueryFreeBytes(DriveOf(ext4Letter)), -1);
  EXPECT_NE(dos.FindFirstEntry(Text(1, ext4Letter) + ":\\*.*", kVolumeLabelAttribute, name), 0);
  EXPECT_EQ(ClassifyDrive(disks->Machine(), DriveOf(ext4Letter)), NoDrive);
}

}  // namespace
}  // namespace tarvole::testing
