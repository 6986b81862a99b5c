// A mount whose server has stopped answering (the test FUSE server, its statfs
// stuck): a single pass still ends soon with the other drives right, the live
// monitor keeps its rhythm after the first pass and ends at once on a key, and
// the questions left behind never pile up.
#include <regex>
#include <set>

#include "faults/FaultSupport.h"
#include "support/MountFixture.h"

namespace tarvole::testing::faults {
namespace {

#define SKIP_UNLESS_DEAD_MOUNTS()                                                        \
  if (auto why = MountFixture::WhyNoFuse(); !why.empty()) GTEST_SKIP() << why;          \
  if (auto why = EnterPrivateMountNamespace(); !why.empty()) GTEST_SKIP() << why;       \
  MountFixture mounts

// The rows of a table written to a pipe, by drive letter.
std::string RowOf(const std::string& output, char letter) {
  const std::string start = std::string("║  ") + letter + "  │";
  const auto at = output.find(start);
  if (at == std::string::npos) return "";
  return output.substr(at, output.find('\n', at) - at);
}

TEST(DeadMount, SinglePassEndsWithinABoundAndTheOtherDrivesAreRight) {
  SKIP_UNLESS_DEAD_MOUNTS();
  const std::string dead = mounts.Fuse(true);
  const std::string ram = mounts.Tmpfs(4);
  const std::string data = mounts.Ext4("DATA", 8);
  ASSERT_FALSE(dead.empty() || ram.empty() || data.empty()) << mounts.LastError();
  StickServer(dead);

  struct Case {
    const char* name;
    std::vector<std::string> environment;
  };
  const std::string drives = "TARVOLE_DRIVES=D=" + dead + ";E=" + ram + ";F=" + data;
  const Case cases[] = {
      {"lettered by TARVOLE_DRIVES", {"PATH=/usr/bin:/bin", drives}},
      // Every mount of this namespace, the dead one among them.
      {"default map", {"PATH=/usr/bin:/bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int run = 0; run < 2; ++run) {
      const RunResult r = RunTarvole({.arguments = {"/NOBIP", "/ALL"}, .environment = c.environment});
      ASSERT_EQ(r.status, 0) << r.output;
      std::cout << "[ figure ] single pass with a dead mount, " << c.name << ": " << r.elapsed.count() << " ms\n";
      // One deadline of one second at most, and nothing else waits for it.
      EXPECT_LT(r.elapsed, Ms(1500)) << r.output;
      EXPECT_NE(r.output.find("TOTAL"), std::string::npos) << r.output;
      if (c.environment.size() > 1) {
        EXPECT_EQ(RowOf(r.output, 'D'), "") << "a drive that does not answer has no row";
        EXPECT_NE(RowOf(r.output, 'E').find("4 194 304"), std::string::npos) << r.output;
        EXPECT_NE(RowOf(r.output, 'F').find("DATA"), std::string::npos) << r.output;
      } else {
        EXPECT_NE(r.output.find("4 194 304"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("DATA"), std::string::npos) << r.output;
      }
    }
  }
}

// "Actif: hh∙mm∙ss" in seconds, or -1.
int ElapsedShown(const std::string& screen) {
  static const std::regex pattern("Actif: ([0-9]{2})[^0-9]+([0-9]{2})[^0-9]+([0-9]{2})");
  std::smatch m;
  if (!std::regex_search(screen, m, pattern)) return -1;
  return std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
}

TEST(DeadMount, LiveMonitorKeepsItsRhythmLeavesOneQueryAndEndsAtOnceOnAKey) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  SKIP_UNLESS_DEAD_MOUNTS();
  const std::string dead = mounts.Fuse(true);
  const std::string ram = mounts.Tmpfs(4);
  ASSERT_FALSE(dead.empty() || ram.empty()) << mounts.LastError();
  StickServer(dead);

  TmuxSession tmux;
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  tmux.Run("TARVOLE_DRIVES='D=" + dead + ";E=" + ram + "' " + kTarvole + " /R /NOBIP");
  ASSERT_TRUE(tmux.WaitForText("Total Libre")) << tmux.Capture();
  const pid_t program = tmux.CommandPid();
  ASSERT_GT(program, 0);

  // The monitor's clock counts a second per four passes when the clock's
  // second has moved: passes of 200 ms keep it with the wall clock, passes
  // that waited a second each for the dead drive would leave it far behind.
  int first = -1;
  ASSERT_TRUE(WaitUntil([&] { return (first = ElapsedShown(tmux.Capture())) >= 1; })) << tmux.Capture();
  const std::string raw = tmux.Directory() + "/raw";
  tmux.Tmux({"pipe-pane", "-t", "t", "-o", "cat > " + raw});
  const auto from = Clock::now();
  std::set<pid_t> seenHelpers;
  std::vector<std::set<pid_t>> samples;
  while (Clock::now() - from < Ms(6000)) {
    std::set<pid_t> helpers;
    for (const pid_t p : ProgramProcesses()) {
      if (p != program) helpers.insert(p);
    }
    samples.push_back(helpers);
    seenHelpers.insert(helpers.begin(), helpers.end());
    std::this_thread::sleep_for(Ms(100));
  }
  const int last = ElapsedShown(tmux.Capture());
  const double wall = std::chrono::duration<double>(Clock::now() - from).count();
  tmux.Tmux({"pipe-pane", "-t", "t"});
  // The title pulses, a colour of its own for each pass, and only changed
  // cells are sent: each sending of it is a pass drawn (5 a second at most).
  std::string bytes;
  WaitUntil([&] { return !(bytes = ReadFile(raw)).empty(); }, Ms(2000));
  int titles = 0;
  for (auto at = bytes.find("Tarvole"); at != std::string::npos; at = bytes.find("Tarvole", at + 1)) ++titles;
  std::cout << "[ figure ] monitor passes drawn with a dead mount: " << titles << " in " << wall << " s, "
            << 1000.0 * wall / std::max(titles, 1) << " ms a pass\n";
  EXPECT_GE(titles, static_cast<int>(wall)) << "fewer than a pass a second";
  std::cout << "[ figure ] monitor clock advanced " << (last - first) << " s in " << wall << " s of wall time\n";
  // Generous for a loaded machine: a third of the wall clock. Passes that
  // waited for the dead drive would give about a fifth.
  EXPECT_GE(last - first, static_cast<int>(wall / 3)) << "the passes wait for the dead drive";

  // The dead drive's one query stays, and at most one helper that serves the
  // other questions; anything more comes and goes within a pass. A query left
  // behind by every pass would have made some thirty by now.
  std::set<pid_t> always = samples.front();
  std::size_t most = 0;
  for (const auto& s : samples) {
    std::set<pid_t> both;
    for (const pid_t p : s) {
      if (always.count(p)) both.insert(p);
    }
    always = both;
    most = std::max(most, s.size());
  }
  EXPECT_LE(most, 3u) << "helpers pile up";
  EXPECT_LE(always.size(), 2u) << "more than one stuck query for one drive";
  std::cout << "[ figure ] helpers over " << samples.size() << " samples: " << seenHelpers.size()
            << " seen, at most " << most << " at once, " << always.size() << " throughout\n";

  const auto keyAt = Clock::now();
  tmux.SendText("q");
  ASSERT_TRUE(tmux.WaitForExit(Ms(5000))) << tmux.Capture();
  const auto keyToExit = std::chrono::duration_cast<Ms>(Clock::now() - keyAt);
  std::cout << "[ figure ] key to exit with a dead mount: " << keyToExit.count() << " ms\n";
  EXPECT_LT(keyToExit, Ms(1500));
  EXPECT_EQ(tmux.ExitStatus(), 0);
  ExpectTerminalGivenBackAtPrompt(tmux);
  // What may be left is the one query the kernel holds until the server answers.
  EXPECT_TRUE(WaitUntil([] { return ProgramProcesses().size() <= 1; }, Ms(3000))) << ProgramProcesses().size();
}

}  // namespace
}  // namespace tarvole::testing::faults
