// The table a single pass draws from the host's own drives (root only, on
// filesystems mounted for the test): a read-only image is a CD-ROM drive, and
// a drive whose mount was moved away from under its directory is no drive.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "fakes/TestConsole.h"
#include "platform/Cp437.h"
#include "platform/linux/DiskFactory.h"
#include "screen/DriveTable.h"
#include "state/ProgramState.h"
#include "support/MountFixture.h"
#include "survey/ClassifyDrive.h"
#include "survey/SurveyTable.h"

namespace tarvole::testing {
namespace {

#define SKIP_UNLESS_MOUNTS()                                                          \
  if (auto why = MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why; \
  MountFixture mounts

// A run's classification and one pass, drawn on a console of the tests.
struct HostTable {
  // TARVOLE_DRIVES, or none: the default map of the test's namespace.
  explicit HostTable(const std::optional<std::string>& drives) {
    DiskOptions options;
    options.drives = drives;
    disks = OpenDiskAdapters(options);
    SetDefaultOptions(state);
    for (int d = kFirstDrive; d <= kLastDrive; ++d) {
      state.driveTable.At(d).driveType = ClassifyDrive(disks->Machine(), static_cast<std::uint8_t>(d));
    }
  }
  void Pass() {
    console.ClearScreen();
    DosServices& dos = disks->Services();
    dos.BeginSurveyPass(PassRhythm::Once);
    RenderDriveTable(state, SurveyTable(state, dos), console, dos);
    dos.EndSurveyPass();
  }
  // The row of a drive letter, or 0.
  int RowOf(char letter) const {
    for (int row = 1; row <= console.Screen().Rows(); ++row) {
      const std::string text = Cp437ToUtf8(console.Screen().RowText(row));
      if (text.rfind(std::string("║  ") + letter + "  │", 0) == 0 || text.rfind(std::string("║ [") + letter + "] │", 0) == 0)
        return row;
    }
    return 0;
  }
  std::string Row(int row) const { return row > 0 ? Cp437ToUtf8(console.Screen().RowText(row)) : ""; }
  std::string Totals() const {
    for (int row = 1; row <= console.Screen().Rows(); ++row) {
      if (Row(row).find("TOTAL") != std::string::npos) return Row(row);
    }
    return "";
  }

  std::unique_ptr<DiskAdapters> disks;
  ProgramState state{};
  TestConsole console{25};
};

TEST(HostTable, AReadOnlyImageIsACdRomDriveNeverCountedNeverInAlert) {
  SKIP_UNLESS_MOUNTS();
  const std::string image = mounts.Squashfs();
  const std::string ram = mounts.Tmpfs(4);
  const std::string data = mounts.Ext4("DATA", 8);
  ASSERT_FALSE(image.empty() || ram.empty() || data.empty()) << mounts.LastError();
  HostTable table("C=" + data + ";D=" + image + ";E=" + ram);
  EXPECT_EQ(table.state.driveTable.At(4).driveType, CdRomDrive);
  for (int pass = 0; pass < 3; ++pass) table.Pass();
  const int row = table.RowOf('D');
  ASSERT_GT(row, 0) << table.Row(1);
  // Placeholder dots where the figures would be, the letter in light magenta.
  EXPECT_NE(table.Row(row).find("···"), std::string::npos) << table.Row(row);
  EXPECT_EQ(table.console.Screen().At(4, row).attribute & 0x0F, 13) << table.Row(row);
  // Its 0 bytes free never sound the alarm, nor count in the totals: those
  // are C:'s alone (E:, a RAM drive, is not counted either).
  EXPECT_TRUE(table.console.EventsOf(ConsoleEvent::SpeakerOn).empty());
  EXPECT_TRUE(table.console.EventsOf(ConsoleEvent::Bell).empty());
  const std::string c = table.Row(table.RowOf('C'));
  const std::string totals = table.Totals();
  ASSERT_GT(c.size(), 20u);
  EXPECT_EQ(totals.substr(totals.find("│")), c.substr(c.find("│", c.find("│") + 1))) << totals << "\n" << c;
}

TEST(HostTable, ADriveWhoseMountWasMovedAwayIsNoDrive) {
  if (auto why = MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
  // The default map must have a letter left for the test's mount.
  if (auto why = HideMachineMounts(); !why.empty()) GTEST_SKIP() << why;
  MountFixture mounts;
  const std::string ram = mounts.Tmpfs(4);
  ASSERT_FALSE(ram.empty()) << mounts.LastError();
  // par/mnt, a mount of its own, lettered D:.
  const std::string parent = mounts.Root() + "/par";
  const std::string moved = mounts.Root() + "/par2";
  ASSERT_TRUE(std::filesystem::create_directories(parent + "/mnt"));
  ASSERT_EQ(mount("tarvole-moved", (parent + "/mnt").c_str(), "tmpfs", 0, "size=8m"), 0);
  struct Unmount {
    std::string target;
    ~Unmount() { umount2(target.c_str(), MNT_DETACH); }
  } unmount{moved + "/mnt"};

  for (const bool defaultMap : {false, true}) {
    SCOPED_TRACE(defaultMap ? "default map" : "TARVOLE_DRIVES");
    if (defaultMap) {
      std::filesystem::remove(parent + "/mnt");
      std::filesystem::remove(parent);
      std::filesystem::rename(moved, parent);
    }
    HostTable table(defaultMap ? std::nullopt : std::optional<std::string>("C=" + ram + ";D=" + parent + "/mnt"));
    table.Pass();
    // The letter whose directory is par/mnt, by its name: a size would be
    // anyone's.
    char letter = 0;
    for (char l = 'D'; l <= 'Z' && letter == 0; ++l) {
      if (table.disks->Facts().DescribeDrive(*DriveOfLetter(l)).directory == parent + "/mnt") letter = l;
    }
    ASSERT_NE(letter, 0) << "par/mnt has no letter";
    EXPECT_NE(table.Row(table.RowOf(letter)).find("8 388 608"), std::string::npos) << "par/mnt shown before the move";
    // The directory is renamed from under the mount, and a new, plain
    // par/mnt takes its place: the mount table has not changed.
    std::filesystem::rename(parent, moved);
    ASSERT_TRUE(std::filesystem::create_directories(parent + "/mnt"));
    table.Pass();
    EXPECT_EQ(table.RowOf(letter), 0) << table.Row(table.RowOf(letter));
    EXPECT_EQ(table.Totals().find("8 388 608"), std::string::npos) << table.Totals();
    Text name;
    const std::string pattern = std::string(1, letter) + ":\\*.*";
    EXPECT_NE(table.disks->Services().FindFirstEntry(pattern, kVolumeLabelAttribute, name), 0);
  }
}

}  // namespace
}  // namespace tarvole::testing
