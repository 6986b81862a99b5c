// Our mountinfo reader against libmount's, byte for byte the same input: the
// recorded tables, the live table, a thousand mounts, and lines that only a
// broken or hostile file would hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/mount.h>

#include "platform/linux/disks/MountTable.h"
#include "support/MountFixture.h"
#include "support/MountTableOracle.h"

namespace tarvole::testing {
namespace {

using namespace std::string_literals;

const std::filesystem::path kFixtures = std::filesystem::path(__FILE__).parent_path() / "../../../fixtures/mountinfo";

std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void ExpectSameAsLibmount(const std::string& text, const std::string& what) {
  const auto theirs = LibmountReading(text);
  ASSERT_TRUE(theirs.has_value()) << what << ": libmount does not take it as mountinfo";
  EXPECT_EQ(DifferenceFromLibmount(ParseMountTable(text), *theirs), "") << what;
}

TEST(MountTable, RecordedTablesReadAsLibmountReadsThem) {
  int tables = 0;
  for (const auto& file : std::filesystem::directory_iterator(kFixtures)) {
    if (file.path().extension() != ".mountinfo") continue;
    ++tables;
    const std::string text = Slurp(file.path());
    ExpectSameAsLibmount(text, file.path().filename().string());
    EXPECT_EQ(DifferenceFromLibmount(ReadMountTable(file.path().string()), *LibmountReading(text)), "")
        << file.path().filename();
  }
  EXPECT_GE(tables, 3);
}

TEST(MountTable, LiveTableReadsAsLibmountReadsIt) {
  // Other programs mount and unmount meanwhile: the comparison is made on a
  // reading that two copies taken around it agree on.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::string before = Slurp(kLiveMountTable);
    const auto ours = ReadMountTable();
    const std::string after = Slurp(kLiveMountTable);
    if (before != after) continue;
    ASSERT_FALSE(ours.empty());
    ExpectSameAsLibmount(before, "live table");
    EXPECT_EQ(DifferenceFromLibmount(ours, ParseMountTable(before)), "");
    return;
  }
  GTEST_SKIP() << "the live table never held still";
}

// A live table far longer than one read, read whole through a descriptor
// kept open (as the watch keeps it) once and again after a mount has come.
TEST(MountTable, ALongLiveTableReadsWholeThroughAKeptDescriptor) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for the mounts";
  if (auto why = EnterPrivateMountNamespace(); !why.empty()) GTEST_SKIP() << why;
  char pattern[] = "/tmp/tarvole-longtable-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  for (int i = 0; i < 400; ++i) {
    const std::string target = root + "/bind-" + std::to_string(i);
    ASSERT_TRUE(std::filesystem::create_directory(target));
    ASSERT_EQ(mount(root.c_str(), target.c_str(), nullptr, MS_BIND, nullptr), 0) << target;
  }
  const int fd = open(kLiveMountTable, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int reading = 0; reading < 2; ++reading) {
    SCOPED_TRACE(reading == 0 ? "first reading" : "after one more mount");
    const std::string text = Slurp(kLiveMountTable);
    ASSERT_GT(text.size(), 40'000u);
    const auto read = ReadMountTableFrom(fd);
    ASSERT_TRUE(read.has_value());
    const std::vector<MountEntry>& ours = *read;
    EXPECT_EQ(DifferenceFromLibmount(ours, ParseMountTable(text)), "");
    ExpectSameAsLibmount(text, "a long live table");
    const std::string extra = root + "/bind-extra";
    if (reading == 0) {
      ASSERT_TRUE(std::filesystem::create_directory(extra));
      ASSERT_EQ(mount(root.c_str(), extra.c_str(), nullptr, MS_BIND, nullptr), 0);
    } else {
      EXPECT_TRUE(std::any_of(ours.begin(), ours.end(), [&](const MountEntry& e) { return e.target == extra; }));
    }
  }
  close(fd);
  for (int i = 0; i < 400; ++i) umount2((root + "/bind-" + std::to_string(i)).c_str(), MNT_DETACH);
  umount2((root + "/bind-extra").c_str(), MNT_DETACH);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

TEST(MountTable, AThousandMountsWithEscapedNames) {
  std::string text = "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n";
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(i);
    text += std::to_string(100 + i) + " 22 254:0 /srv/d" + n + " /mnt/b\\040" + n +
            "\\011x rw,relatime shared:1 master:" + n + " - ext4 /dev/vda rw,errors=remount-ro\n";
  }
  const auto entries = ParseMountTable(text);
  ASSERT_EQ(entries.size(), 1001u);
  EXPECT_EQ(entries[1000].target, "/mnt/b 999\tx");
  EXPECT_EQ(entries[1000].root, "/srv/d999");
  ExpectSameAsLibmount(text, "a thousand mounts");
}

TEST(MountTable, BrokenLinesAreLeftOutAsLibmountLeavesThem) {
  const std::string good = "30 22 8:1 / /home rw - ext4 /dev/sda1 rw\n";
  struct Case {
    const char* what;
    std::string line;  // between two good lines, so the table stays mountinfo
    bool kept;
  };
  const Case cases[] = {
      {"empty source: two spaces", "31 22 0:31 / /a rw - tmpfs  rw,size=4k\n", true},
      {"windows line end", "31 22 0:31 / /a rw - tmpfs tmpfs rw\r\n", true},
      {"tabs between fields", "31\t22\t0:31\t/\t/a\trw - tmpfs\ttmpfs\trw\n", true},
      {"a tab before the dash", "31 22 0:31 / /a rw\t- tmpfs tmpfs rw\n", false},
      {"optional fields", "31 22 0:31 / /a rw shared:4 master:2 propagate_from:1 unbindable - tmpfs tmpfs rw\n", true},
      {"escapes: space, tab, newline, backslash", "31 22 0:31 / /a\\040b\\011c\\012d\\134e rw - tmpfs t\\040s rw\n", true},
      {"an escape that does not fit stays as it is", "31 22 0:31 / /a\\04 rw - tmpfs tmpfs rw\n", true},
      {"a decoded zero byte ends the field", "31 22 0:31 /x\\000y /a\\400b rw - tmpfs tmpfs rw\n", true},
      {"a root that decodes to nothing is the whole filesystem", "31 22 0:31 \\000 /a rw - tmpfs tmpfs rw\n", true},
      {"a mount point that decodes to nothing", "31 22 0:31 / \\000 rw - tmpfs tmpfs rw\n", false},
      {"signs and large numbers", "+31 -22 +8:-1 / /a rw - tmpfs tmpfs rw\n", true},
      {"an id past 32 bits is cut", "4294967327 22 8:1 / /a rw - tmpfs tmpfs rw\n", true},
      {"an id past 64 bits", "99999999999999999999 22 8:1 / /a rw - tmpfs tmpfs rw\n", false},
      {"a device number past 64 bits", "31 22 99999999999999999999:1 / /a rw - tmpfs tmpfs rw\n", true},
      {"spaces inside the device number", "31 22 8: 1 / /a rw - tmpfs tmpfs rw\n", true},
      {"garbage after the device number", "31 22 8:1x / /a rw - tmpfs tmpfs rw\n", true},
      {"no separator", "31 22 0:31 / /a rw tmpfs tmpfs rw\n", false},
      {"a dash glued to a field", "31 22 0:31 / /a rw -tmpfs tmpfs rw\n", false},
      {"nothing after the type", "31 22 0:31 / /a rw - tmpfs\n", false},
      {"no filesystem options", "31 22 0:31 / /a rw - tmpfs tmpfs\n", false},
      {"no filesystem options after an empty source", "31 22 0:31 / /a rw - tmpfs  \n", false},
      {"an id with letters", "3x 22 0:31 / /a rw - tmpfs tmpfs rw\n", false},
      {"no device number", "31 22 / /a rw - tmpfs tmpfs rw\n", false},
      {"only numbers", "31 22\n", false},
      {"a comment", "# 31 22 0:31 / /a rw - tmpfs tmpfs rw\n", false},
      {"an indented comment", " \t# note\n", false},
      {"a blank line", "  \t \n", false},
      {"a zero byte inside a line", "31 22 0:31 / /a rw - tmpfs tmpfs rw\0x\n"s, false},
      {"a deleted mount point keeps its suffix", "31 22 0:31 / /a\\040(deleted) rw - tmpfs tmpfs rw\n", true},
      {"source none and a tag-like source", "31 22 0:31 / /a rw - tmpfs none rw\n32 22 0:32 / /b rw - ext4 LABEL=x rw\n", true},
  };
  for (const Case& c : cases) {
    const std::string text = good + c.line + good;
    const auto ours = ParseMountTable(text);
    EXPECT_EQ(ours.size() > 2, c.kept) << c.what;
    ExpectSameAsLibmount(text, c.what);
  }
  // The end of the file: a last line without its line end, and one cut short
  // by a zero byte.
  ExpectSameAsLibmount(good + "31 22 0:31 / /a rw - tmpfs tmpfs rw", "no final line end");
  ExpectSameAsLibmount(good + "31 22 0:31 / /a rw - tmpfs tmpfs rw\0junk"s, "zero byte on the last line");
  EXPECT_EQ(ParseMountTable(good + "31 22 0:31 / /a rw - tmpfs tmpfs rw\0junk"s).size(), 2u);
}

// The file is read a few pages at a time, the later ones read ahead: a line
// cut by the end of a piece, wherever the cut falls (in a field, between "\r"
// and "\n", in an escape, in a line longer than a piece), reads as it does whole, up to the last
// line without its line end and cut short by a zero byte.
TEST(MountTable, ATableReadInPiecesReadsAsItDoesWhole) {
  std::string body;
  for (int i = 0; i < 120; ++i) {
    const std::string n = std::to_string(i);
    body += std::to_string(40 + i) + " 22 8:" + n + " /srv/d" + n + " /mnt/a\\040" + n +
            (i % 3 == 0 ? "\\134x" : "") + " rw,relatime shared:1 - ext4 /dev/sd" + n + " rw" +
            (i % 4 == 0 ? "\r\n" : "\n");
    if (i % 17 == 0) body += "# a comment\n  \t\n" "31 22 0:31 / /z rw - tmpfs tmpfs rw\0x\n"s;
    if (i == 60) body += "99 22 0:99 / /" + std::string(40'000, 'l') + " rw - tmpfs tmpfs rw\n";
    // Long enough that the rest of the file is read ahead as it is parsed.
    if (i == 90) {
      for (int k = 0; k < 2500; ++k) {
        const std::string m = std::to_string(k);
        body += std::to_string(1000 + k) + " 22 8:1 /srv/" + m + " /b/" + m + " rw - ext4 /dev/sda1 rw\n";
      }
    }
  }
  body += "200 22 0:50 / /last rw - tmpfs tmpfs rw\0junk"s;
  char dir[] = "/tmp/tarvole-pieces-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/mountinfo";
  for (std::size_t shift = 0; shift < 24; ++shift) {
    // A first line of a length of its own moves every cut.
    const std::string text = "22 1 254:0 / / rw - ext4 /dev/vda rw" + std::string(shift * 331, ',') + "\n" + body;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    const auto whole = ParseMountTable(text);
    ASSERT_EQ(DifferenceFromLibmount(ReadMountTable(file), whole), "") << "shift " << shift;
    if (shift == 0) {
      ExpectSameAsLibmount(text, "a table of many pieces");
      EXPECT_EQ(whole.back().target, "/last");
    }
  }
  unlink(file.c_str());
  rmdir(dir);
}

TEST(MountTable, OnlyARegularFileIsRead) {
  char dir[] = "/tmp/tarvole-table-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Nobody writes to it: reading it would wait for ever.
  EXPECT_TRUE(ReadMountTable(fifo).empty());
  EXPECT_TRUE(ReadMountTable(dir).empty());
  EXPECT_TRUE(ReadMountTable(std::string(dir) + "/missing").empty());
  unlink(fifo.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace tarvole::testing

namespace tarvole::testing {
namespace {

TEST(MountTable, PathsAreNormalisedByTheirNamesAlone) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"},          {"//", "/"},          {"/.", "/"},          {"/..", "/"},
      {"/a/./b/", "/a/b"}, {"/a//b/../c", "/a/c"}, {"/a/b/..", "/a"},    {"/a/..", "/"},
      {"/a/../..", "/"},   {"/../a", "/a"},      {"/a/b/../../c/./d//", "/c/d"}, {"/...", "/..."},
      {"/a/.b/..c", "/a/.b/..c"}, {"a/b", ""},   {"", ""},             {"./a", ""},
  };
  for (const auto& [path, normal] : cases) EXPECT_EQ(NormalisePath(path), normal) << path;
}

}  // namespace
}  // namespace tarvole::testing
