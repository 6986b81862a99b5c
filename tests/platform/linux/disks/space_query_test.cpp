// Space figures as df gives them, and queries that do not come back.
#include "platform/linux/disks/SpaceQuery.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <thread>

#include "platform/linux/disks/GuardedProbe.h"

namespace tarvole::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

TEST(SpaceQuery, FiguresFromCounts) {
  struct Case {
    std::uint64_t size, blocks, bfree, bavail;
    std::int64_t freeBytes, totalBytes;
  };
  const Case cases[] = {
      // reserved blocks (bfree > bavail) count neither as used nor as free
      {4096, 1000, 300, 250, 250 * 4096, 950 * 4096},
      {1024, 100, 100, 100, 102400, 102400},
      {512, 0, 0, 0, 0, 0},
      // more free than total blocks (some network filesystems): nothing used
      {4096, 10, 20, 20, 20 * 4096, 20 * 4096},
      // beyond 64 signed bits: held at the largest value
      {1u << 20, 1ull << 50, 0, 1ull << 50, kMax, kMax},
  };
  for (const Case& c : cases) {
    const SpaceFigures f = FiguresFromCounts(c.size, c.blocks, c.bfree, c.bavail);
    EXPECT_EQ(f.freeBytes, c.freeBytes) << c.blocks;
    EXPECT_EQ(f.totalBytes, c.totalBytes) << c.blocks;
  }
}

TEST(SpaceQuery, AnswersAsStatvfsDoes) {
  GuardedProbe probe;
  const auto figures = QuerySpace(probe, 3, "/");
  struct statvfs s {};
  ASSERT_EQ(statvfs("/", &s), 0);
  ASSERT_TRUE(figures.has_value());
  // The filesystem is in use while the test runs: near enough.
  const auto near = static_cast<double>(64 << 20);
  EXPECT_NEAR(static_cast<double>(figures->freeBytes), static_cast<double>(s.f_bavail * s.f_frsize), near);
  EXPECT_NEAR(static_cast<double>(figures->totalBytes),
              static_cast<double>((s.f_blocks - s.f_bfree + s.f_bavail) * s.f_frsize), near);
  EXPECT_LE(figures->freeBytes, figures->totalBytes);
  EXPECT_FALSE(QuerySpace(probe, 4, "/no/such/directory/here").has_value());
}

// Stands for a filesystem that answers late: a path naming how long to take.
long SlowWork(const char* path, char* out, std::size_t) {
  usleep(static_cast<useconds_t>(std::atoi(path)) * 1000);
  out[0] = 'k';
  return 1;
}

long NeverWork(const char*, char*, std::size_t) {
  for (;;) pause();
}

TEST(GuardedProbe, GivesUpAtTheDeadlineAndDoesNotWaitAgain) {
  GuardedProbe probe(std::chrono::milliseconds(200));
  std::string answer;
  const auto start = Clock::now();
  EXPECT_EQ(probe.Run(1, "1200", SlowWork, answer), GuardedProbe::Outcome::NoAnswer);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
  // While it is stuck, the slot is not asked again: no second helper, no wait.
  EXPECT_TRUE(probe.IsStuck(1));
  EXPECT_EQ(probe.Run(1, "0", SlowWork, answer), GuardedProbe::Outcome::StillStuck);
  // Other slots go on as usual.
  EXPECT_EQ(probe.Run(2, "0", SlowWork, answer), GuardedProbe::Outcome::Answered);
  EXPECT_EQ(answer, "k");
  // Once the stuck one has ended, the slot is measured afresh.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_FALSE(probe.IsStuck(1));
  EXPECT_EQ(probe.Run(1, "0", SlowWork, answer), GuardedProbe::Outcome::Answered);
}

TEST(GuardedProbe, HelpersLeftBehindGoWithTheProbe) {
  pid_t helper = 0;
  {
    GuardedProbe probe(std::chrono::milliseconds(50));
    std::string answer;
    ASSERT_EQ(probe.Run(7, "", NeverWork, answer), GuardedProbe::Outcome::NoAnswer);
    // The helper is the only child left: find it through /proc.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const int pid = std::atoi(entry.path().filename().c_str());
      if (pid <= 0 || helper != 0) continue;
      FILE* f = std::fopen((entry.path() / "stat").c_str(), "r");
      if (!f) continue;
      int ppid = 0;
      char state = 0;
      if (std::fscanf(f, "%*d %*s %c %d", &state, &ppid) == 2 && ppid == getpid() && state != 'Z') helper = pid;
      std::fclose(f);
    }
  }
  if (helper == 0) GTEST_SKIP() << "helper not found in /proc";
  // Killed and, once dead, reaped: no process of that id remains our child.
  for (int i = 0; i < 200 && kill(helper, 0) == 0; ++i) {
    waitpid(helper, nullptr, WNOHANG);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(kill(helper, 0), 0);
}

}  // namespace
}  // namespace tarvole::testing
