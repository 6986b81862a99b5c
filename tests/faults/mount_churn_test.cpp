// Mounts that come and go while the live monitor runs: a row goes and comes
// back at the next pass, its letter free meanwhile and taken again, and thirty
// mounts at once fill the letters up to Z: and no further, without breaking
// the table.
#include <sys/mount.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "faults/FaultSupport.h"
#include "support/MountFixture.h"

namespace tarvole::testing::faults {
namespace {

// Drive letters of the table's rows on the screen, in order.
std::vector<char> RowLetters(const std::vector<std::string>& lines) {
  static const std::regex row("^║ [ \\[]([C-Z])[ \\]] │");
  std::vector<char> letters;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, row)) letters.push_back(m[1].str()[0]);
  }
  return letters;
}

// The capacity of each row whose letter is not one of `others`, by letter. The
// machine's own drives keep their letters, so leaving out the letters they had
// before the test mounted anything leaves exactly the test's own mounts.
std::map<char, std::string> CapacitiesBesides(const std::vector<std::string>& lines, const std::set<char>& others) {
  static const std::regex row("^║ [ \\[]([C-Z])[ \\]] │[^│]*│ *([0-9 ]+[0-9]) │");
  std::map<char, std::string> capacities;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, row) && !others.contains(m[1].str()[0])) capacities[m[1].str()[0]] = m[2].str();
  }
  return capacities;
}

// 3145728 as the table writes it: "3 145 728".
std::string FormatThousands(long long value) {
  std::string digits = std::to_string(value);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), 1, ' ');
  return digits;
}

bool MountTmpfs(const std::string& target, int mebibytes) {
  return mount("tarvole-churn", target.c_str(), "tmpfs", 0, ("size=" + std::to_string(mebibytes) + "m").c_str()) == 0;
}

TEST(MountChurn, RowsGoAndComeAtTheNextPassAndLettersStopAtZ) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  if (auto why = MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
  if (auto why = HideMachineMounts(); !why.empty()) GTEST_SKIP() << why;
  MountFixture mounts;
  // Mounted and unmounted here by hand; the fixture's directory is removed
  // with it, so whatever a failure leaves mounted goes first.
  std::vector<std::string> targets;
  struct Unmounter {
    std::vector<std::string>& targets;
    ~Unmounter() {
      for (const std::string& t : targets) umount2(t.c_str(), MNT_DETACH);
    }
  } unmounter{targets};
  for (int i = 0; i < 31; ++i) {
    targets.push_back(mounts.Root() + "/churn-" + std::to_string(i));
    ASSERT_TRUE(std::filesystem::create_directory(targets.back()));
  }

  TmuxOptions options;
  options.rows = 40;
  options.drives = std::nullopt;
  TmuxSession tmux(options);
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  tmux.Run(kTarvole + " /R /ALL /NOBIP");
  ASSERT_TRUE(tmux.WaitForText("Total Libre")) << tmux.Capture();
  const std::vector<char> machineLetters = RowLetters(tmux.Lines());
  const std::size_t before = machineLetters.size();
  const std::set<char> machine(machineLetters.begin(), machineLetters.end());
  ASSERT_LT(machineLetters.size(), 6u) << "the machine's mounts were not taken out:\n" << tmux.Capture();
  const auto ours = [&] { return CapacitiesBesides(tmux.Lines(), machine); };
  // Each of a size of its own, to tell them apart; a size the machine's
  // drives have would do as well: the same size is no longer the same volume.
  std::vector<int> mebibytes;
  for (int m = 1; mebibytes.size() < 30; ++m) mebibytes.push_back(m);

  // One mount: its row, gone, and back under the same letter.
  const std::string size = FormatThousands(static_cast<long long>(mebibytes[0]) << 20);
  const auto seen = [&] {
    const auto rows = ours();
    return rows.size() == 1 && rows.begin()->second == size ? rows.begin()->first : '\0';
  };
  ASSERT_TRUE(MountTmpfs(targets[0], mebibytes[0]));
  ASSERT_TRUE(WaitUntil([&] { return seen() != 0; }, Ms(3000))) << tmux.Capture();
  const char letter = seen();
  ASSERT_EQ(umount2(targets[0].c_str(), 0), 0);
  EXPECT_TRUE(WaitUntil([&] { return ours().empty(); }, Ms(3000))) << tmux.Capture();
  EXPECT_EQ(RowLetters(tmux.Lines()).size(), before) << tmux.Capture();
  ASSERT_TRUE(MountTmpfs(targets[0], mebibytes[0]));
  EXPECT_TRUE(WaitUntil([&] { return seen() == letter; }, Ms(3000))) << "came back elsewhere:\n" << tmux.Capture();
  umount2(targets[0].c_str(), 0);

  // Thirty at once, each of a size of its own.
  for (std::size_t i = 1; i <= 30; ++i) ASSERT_TRUE(MountTmpfs(targets[i], mebibytes[i - 1]));
  ASSERT_TRUE(WaitUntil([&] {
    const auto letters = RowLetters(tmux.Lines());
    return !letters.empty() && letters.back() == 'Z';
  }, Ms(5000))) << tmux.Capture();
  // The letter of the mount that went was free again: the new mounts take it
  // and every letter after it, up to Z:, and the rest get none.
  const auto letters = RowLetters(tmux.Lines());
  for (std::size_t i = 1; i < letters.size(); ++i) EXPECT_LT(letters[i - 1], letters[i]) << tmux.Capture();
  EXPECT_EQ(std::count(letters.begin(), letters.end(), letter), 1) << tmux.Capture();
  std::set<std::string> sizes;
  for (const int m : mebibytes) sizes.insert(FormatThousands(static_cast<long long>(m) << 20));
  std::set<std::string> shownSizes;
  for (const auto& [at, capacity] : ours()) {
    EXPECT_GE(at, letter) << tmux.Capture();
    EXPECT_TRUE(sizes.contains(capacity)) << at << ": " << capacity;
    shownSizes.insert(capacity);
  }
  EXPECT_EQ(shownSizes.size(), static_cast<std::size_t>('Z' - letter + 1)) << tmux.Capture();
  for (const std::string& line : tmux.Lines()) {
    std::size_t cells = 0;
    for (const char c : line) cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_LE(cells, 79u) << line;
  }
  EXPECT_EQ(tmux.ExitStatus(), -1) << "the monitor ended";

  // All gone at once: the table shrinks back, with no stale row below it.
  for (int i = 1; i <= 30; ++i) umount2(targets[static_cast<std::size_t>(i)].c_str(), 0);
  EXPECT_TRUE(WaitUntil([&] { return RowLetters(tmux.Lines()).size() == before; }, Ms(5000))) << tmux.Capture();
  const auto lines = tmux.Lines();
  std::size_t foot = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("Total Libre") != std::string::npos) foot = i;
  }
  for (std::size_t i = foot + 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << "stale row " << i;

  tmux.SendText("q");
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
  EXPECT_EQ(tmux.ExitStatus(), 0);
  ExpectTerminalGivenBackAtPrompt(tmux);
}

TEST(MountChurn, MountPointsWithBlanksLineFeedsAndBytesOutsideUtf8AreMeasured) {
  if (auto why = MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
  if (auto why = HideMachineMounts(); !why.empty()) GTEST_SKIP() << why;
  MountFixture mounts;
  // The mount table escapes blanks, tabs, line feeds and backslashes.
  const std::string target = mounts.Root() + "/a b\nc\\d\xff\tz";
  ASSERT_TRUE(std::filesystem::create_directory(target));
  ASSERT_TRUE(MountTmpfs(target, 3));
  struct Unmount {
    const std::string& target;
    ~Unmount() { umount2(target.c_str(), MNT_DETACH); }
  } unmount{target};
  for (const std::vector<std::string>& environment :
       {std::vector<std::string>{"PATH=/usr/bin:/bin"}, {"PATH=/usr/bin:/bin", "TARVOLE_DRIVES=D=" + target}}) {
    SCOPED_TRACE(environment.back());
    const RunResult r = RunTarvole({.arguments = {"/NOBIP", "/ALL"}, .environment = environment});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("│     3 145 728 │"), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace tarvole::testing::faults
