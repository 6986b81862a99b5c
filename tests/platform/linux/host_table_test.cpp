// The table a single pass draws from the host's own drives (root only, on
// filesystems mounted for the test): a read-only image is a CD-ROM drive, and
// a drive whose mount was moved away from under its directory is no drive.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "fakes/TestConsole.h"
#include "platform/Cp437.h"
#include "platform/linux/DiskFactory.h"
#include "platform/linux/disks/MountTable.h"
#include "screen/DriveTable.h"
#include "state/ProgramState.h"
#include "support/MountFixture.h"
#include "driver/LiveMonitor.h"
#include "screen/NumberFormat.h"
#include "survey/ClassifyDrive.h"
#include "survey/SurveyTable.h"

namespace tarvole::testing {
namespace {

// A run's classification and one pass, drawn on a console of the tests.
struct HostTable {
  // TARVOLE_DRIVES, or none: the default map of the test's namespace.
  explicit HostTable(const std::optional<std::string>& drives, const std::string& mountTable = kLiveMountTable) {
    DiskOptions options;
    options.drives = drives;
    options.mountTable = mountTable;
    disks = OpenDiskAdapters(options);
    SetDefaultOptions(state);
    ClassifyDrives(state, disks->Machine(), disks->Services());
  }
  // The letter whose directory is `directory`, or 0.
  char LetterOf(const std::string& directory) const {
    for (char l = 'C'; l <= 'Z'; ++l) {
      if (disks->Facts().DescribeDrive(*DriveOfLetter(l)).directory == directory) return l;
    }
    return 0;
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

// A tmpfs drive of the setting is measured as its mount point is found: each
// pass still shows its space as it is then, and a mount put in its place
// after the map was made is measured as itself, never as the one it replaced.
TEST(HostTable, EveryPassShowsTheSpaceOfTheMountThatIsThereThen) {
  SKIP_UNLESS_MOUNTS();
  const std::string ram = mounts.Tmpfs(4);
  const std::string other = mounts.Tmpfs(4);
  ASSERT_FALSE(ram.empty() || other.empty()) << mounts.LastError();
  HostTable table("C=" + ram + ";D=" + other);
  ASSERT_EQ(umount2(other.c_str(), 0), 0);
  ASSERT_EQ(mount("tarvole-replaced", other.c_str(), "tmpfs", 0, "size=8m"), 0);
  table.Pass();
  const std::string c = table.Row(table.RowOf('C')), d = table.Row(table.RowOf('D'));
  EXPECT_NE(c.find("4 194 304"), std::string::npos) << c;
  EXPECT_NE(d.find("8 388 608"), std::string::npos) << "the mount that replaced the first: " << d;
  // A mebibyte written: the next pass shows it gone.
  {
    std::FILE* f = std::fopen((ram + "/mebibyte").c_str(), "w");
    ASSERT_NE(f, nullptr);
    const std::string block(1 << 20, 'x');
    ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
    std::fclose(f);
  }
  table.Pass();
  const std::string after = table.Row(table.RowOf('C'));
  EXPECT_NE(after.find("3 145 728"), std::string::npos) << after;
}

// A drive at a mount point whose name is longer than the first question's
// room, where the table's entry no longer tells the mount that is there (its
// id is another's): the directory is asked in full, and its name taken whole.
TEST(HostTable, AMountPointWithALongNameIsMeasuredWhenTheTableNoLongerTellsItsMount) {
  SKIP_UNLESS_MOUNTS();
  const std::string ram = mounts.Tmpfs(4);
  ASSERT_FALSE(ram.empty()) << mounts.LastError();
  std::string deep = ram;
  for (int i = 0; i < 30; ++i) deep += "/" + std::string(48, static_cast<char>('a' + i % 26));
  ASSERT_GT(deep.size(), 1100u);
  std::filesystem::create_directories(deep);
  ASSERT_EQ(mount("tarvole-deep", deep.c_str(), "tmpfs", 0, "size=8m"), 0);
  // The live table, the deep mount's id changed to one no mount has.
  const std::string recorded = ram + "/mountinfo";
  {
    std::ifstream live(kLiveMountTable);
    std::ofstream out(recorded);
    for (std::string line; std::getline(live, line);) {
      if (line.find(" " + deep + " ") != std::string::npos) line = "999999" + line.substr(line.find(' '));
      out << line << "\n";
    }
  }
  {
    HostTable table("C=" + deep, recorded);
    table.Pass();
    const int row = table.RowOf('C');
    ASSERT_GT(row, 0) << table.Row(4);
    EXPECT_NE(table.Row(row).find("8 388 608"), std::string::npos) << table.Row(row);
  }
  umount2(deep.c_str(), MNT_DETACH);
}

// Two data disks made by the same mkfs (same size, no label), one nearly full:
// two volumes, two rows, both counted; the full one in alert, with its click.
TEST(HostTable, TwinDisksMadeAlikeAreTwoRowsTheFullOneInAlertWithItsClick) {
  SKIP_UNLESS_MOUNTS();
  const std::string empty = mounts.Formatted({"mkfs.ext4", "-q", "-F"}, 16);
  const std::string full = mounts.Formatted({"mkfs.ext4", "-q", "-F"}, 16);
  ASSERT_FALSE(empty.empty() || full.empty()) << mounts.LastError();
  ASSERT_TRUE(FillUntil(full, 100'000));
  HostTable table("C=" + empty + ";D=" + full);
  table.Pass();
  const DriveRecord& c = table.state.driveTable.At(3);
  const DriveRecord& d = table.state.driveTable.At(4);
  ASSERT_EQ(c.sizeBytes, d.sizeBytes) << "the twins should look alike to DOS";
  ASSERT_EQ(c.label, d.label);
  const int rowC = table.RowOf('C'), rowD = table.RowOf('D');
  ASSERT_GT(rowC, 0) << table.Row(1);
  ASSERT_GT(rowD, 0) << table.Row(rowC);
  const TextScreen& screen = table.console.Screen();
  int marker = 0;
  for (int column = 1; column <= 80 && marker == 0; ++column) {
    marker = screen.At(column, rowD).character == 0xAF ? column : 0;
  }
  ASSERT_GT(marker, 0) << table.Row(rowD);
  EXPECT_EQ(screen.At(66, rowD).attribute & 0x0F, 12) << "the free space in red: " << table.Row(rowD);
  EXPECT_EQ(table.Row(rowC).find("»"), std::string::npos);
  EXPECT_EQ(table.console.EventsOf(ConsoleEvent::SpeakerOn).size(), 1u) << "one click, for D:";
  const std::string total = Cp437ToUtf8(FormatGrouped(static_cast<double>(c.sizeBytes + d.sizeBytes)));
  EXPECT_NE(table.Totals().find(total), std::string::npos) << table.Totals() << "\n" << total;
}

// Each pass of the monitor ends with its 200 ms pause: there the test mounts.
class PausingConsole : public TestConsole {
 public:
  using TestConsole::TestConsole;
  void PauseMs(int milliseconds) override {
    TestConsole::PauseMs(milliseconds);
    if (milliseconds == 200 && afterPass) afterPass(++passes);
  }
  int passes = 0;
  std::function<void(int pass)> afterPass;
};

// Drives mounted while the monitor runs: a tmpfs is a RAM drive and a
// read-only image a CD-ROM drive from the first pass that shows them (dots, no
// click, out of the totals), and the drives that were there keep their letters
// when a block device comes that a fresh map would put before them.
TEST(HostTable, TheMonitorClassifiesDrivesThatComeAndMovesNoLetter) {
  if (auto why = MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
  if (auto why = HideMachineMounts(); !why.empty()) GTEST_SKIP() << why;
  MountFixture mounts;
  const std::string ram = mounts.Tmpfs(4);
  ASSERT_FALSE(ram.empty()) << mounts.LastError();
  HostTable table(std::nullopt);
  table.state.options.liveMonitor = true;
  const char ramLetter = table.LetterOf(ram);
  ASSERT_NE(ramLetter, 0);
  PausingConsole console(40);
  std::string later, image, disk;
  char laterLetter = 0, imageLetter = 0, diskLetter = 0;
  std::uint8_t laterColour = 0, imageColour = 0;
  std::string imageRow, totals;
  auto rowOf = [&](char letter) {
    for (int r = 2; r <= console.Screen().Rows(); ++r) {
      const TextScreen& screen = console.Screen();
      if (screen.At(4, r).character == static_cast<std::uint8_t>(letter) && screen.At(1, r).character == 0xBA) return r;
    }
    return 0;
  };
  console.afterPass = [&](int pass) {
    if (pass == 1) {
      later = mounts.Tmpfs(2);
      image = mounts.Squashfs();
      disk = mounts.Ext4("NOUVEAU", 8);
    } else if (pass == 3) {
      laterLetter = table.LetterOf(later);
      imageLetter = table.LetterOf(image);
      diskLetter = table.LetterOf(disk);
      if (laterLetter != 0 && rowOf(laterLetter) != 0) {
        laterColour = console.Screen().At(4, rowOf(laterLetter)).attribute & 0x0F;
      }
      if (imageLetter != 0 && rowOf(imageLetter) != 0) {
        imageColour = console.Screen().At(4, rowOf(imageLetter)).attribute & 0x0F;
        imageRow = Cp437ToUtf8(console.Screen().RowText(rowOf(imageLetter)));
      }
    }
  };
  console.PressKeyAfterTests(4);
  RunLiveMonitor(table.state, console, table.disks->Services(), &table.disks->Machine());
  ASSERT_FALSE(later.empty() || image.empty() || disk.empty()) << mounts.LastError();
  EXPECT_EQ(table.LetterOf(ram), ramLetter);
  ASSERT_NE(laterLetter, 0);
  ASSERT_NE(imageLetter, 0);
  ASSERT_NE(diskLetter, 0);
  EXPECT_GT(diskLetter, ramLetter) << "a block device that came later comes after";
  EXPECT_EQ(table.state.driveTable.At(*DriveOfLetter(laterLetter)).driveType, RamDrive);
  EXPECT_EQ(table.state.driveTable.At(*DriveOfLetter(imageLetter)).driveType, CdRomDrive);
  EXPECT_EQ(table.state.driveTable.At(*DriveOfLetter(diskLetter)).driveType, FixedDrive);
  EXPECT_EQ(laterColour, 9) << "a RAM drive's light blue";
  EXPECT_EQ(imageColour, 13) << imageRow;
  EXPECT_NE(imageRow.find("···"), std::string::npos) << imageRow;
  EXPECT_TRUE(console.EventsOf(ConsoleEvent::SpeakerOn).empty()) << "the image's 0 bytes free never click";
  EXPECT_TRUE(console.EventsOf(ConsoleEvent::Bell).empty());
}

}  // namespace
}  // namespace tarvole::testing
