// A pass over drives the program asks itself (a tmpfs, an ext4 on a local
// disk whose first sector the kernel holds in memory) starts no helper
// process and maps no memory to share with one; a drive that needs a helper
// (a FUSE filesystem) shows that the test would see them. The kernel holds
// the sector whole once something has read it whole (the filesystem reads
// only its superblock's block): the first pass after the mount may still ask
// a helper for it.
#include <sys/prctl.h>

#include "faults/FaultSupport.h"
#include "support/MountFixture.h"

namespace tarvole::testing::faults {
namespace {

constexpr int kNotMeasured = 250;

// The helpers a single pass left when it ended. The pass runs under a process
// of the test's own that takes in the orphans of its descendants: a helper
// still there when the program ends is then its child, reaped and counted
// there. kNotMeasured when the pass failed or showed no D: row.
int HelpersLeftByAPass(const std::vector<std::string>& environment) {
  const pid_t reaper = fork();
  if (reaper == 0) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const RunResult r = RunTarvole({.arguments = {"/NOBIP"}, .environment = environment});
    if (r.status != 0 || RowOf(r.output, 'D').empty()) _exit(kNotMeasured);
    int helpers = 0;
    const auto until = Clock::now() + Ms(2000);
    while (Clock::now() < until) {
      const pid_t got = waitpid(-1, nullptr, WNOHANG);
      if (got > 0) {
        ++helpers;
      } else if (got < 0) {
        break;  // no child left
      } else {
        std::this_thread::sleep_for(Ms(2));
      }
    }
    _exit(std::min(helpers, 100));
  }
  int status = 0;
  if (reaper < 0 || waitpid(reaper, &status, 0) != reaper || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// What the live monitor holds once its first document is out: its child
// processes, and whether it has memory mapped to share with another process.
struct Held {
  int children = -1;
  bool sharedMemory = false;
};

Held HeldByTheMonitor(const std::vector<std::string>& environment) {
  Held held;
  StreamedRun run({.arguments = {"--json", "/R"}, .environment = environment});
  if (!run.Started()) return held;
  for (int i = 0; i < 100 && run.lines.empty(); ++i) run.ReadFor(Ms(50));
  if (run.lines.empty()) return held;
  const std::string proc = "/proc/" + std::to_string(run.Pid());
  held.children = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec)) {
    std::istringstream words(ReadFile(task.path().string() + "/children"));
    for (std::string pid; words >> pid;) ++held.children;
  }
  std::istringstream maps(ReadFile(proc + "/maps"));
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    if (permissions.size() == 4 && permissions[3] == 's') held.sharedMemory = true;
  }
  run.End(SIGTERM);
  return held;
}

TEST(DirectQuestions, DrivesAnsweredDirectlyCostNoHelperAndNoSharedBoard) {
  SKIP_UNLESS_MOUNTS_AND_FUSE();
  RuntimeDirectory runtime;
  const std::string ram = mounts.Tmpfs(4);
  // Blocks of 4 KiB: the first, which holds the superblock, stays in the
  // kernel's cache of the device for as long as the filesystem is mounted.
  const std::string disk = mounts.Formatted({"mkfs.ext4", "-q", "-F", "-b", "4096", "-L", "DIRECT"}, 16);
  const std::string fuse = mounts.Fuse(false);
  ASSERT_FALSE(ram.empty() || disk.empty() || fuse.empty()) << mounts.LastError();
  const std::vector<std::string> direct{"PATH=/usr/bin:/bin", "TARVOLE_DRIVES=C=" + ram + ";D=" + disk,
                                        runtime.Variable()};
  const std::vector<std::string> guarded{"PATH=/usr/bin:/bin", "TARVOLE_DRIVES=C=" + ram + ";D=" + fuse,
                                         runtime.Variable()};
  EXPECT_LE(HelpersLeftByAPass(direct), 1) << "the first pass after the mount";
  EXPECT_EQ(HelpersLeftByAPass(direct), 0);
  EXPECT_GE(HelpersLeftByAPass(guarded), 1) << "a helper was wanted: the test cannot see them";
  const Held byDirect = HeldByTheMonitor(direct);
  EXPECT_EQ(byDirect.children, 0);
  EXPECT_FALSE(byDirect.sharedMemory);
  const Held byGuarded = HeldByTheMonitor(guarded);
  EXPECT_GE(byGuarded.children, 1) << "a helper was wanted: the test cannot see them";
  EXPECT_TRUE(byGuarded.sharedMemory) << "the board is shared memory: the test cannot see it";
}

}  // namespace
}  // namespace tarvole::testing::faults
