// Space figures as df gives them.
#include "platform/linux/disks/SpaceProbe.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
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


namespace tarvole::testing {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

TEST(SpaceProbe, FiguresFromCounts) {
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

TEST(SpaceProbe, AnswersAsStatvfsDoes) {
  GuardedQuestions guard;
  const auto figures = QuerySpace(guard, "/");
  struct statvfs s {};
  ASSERT_EQ(statvfs("/", &s), 0);
  ASSERT_TRUE(figures.has_value());
  // The filesystem is in use while the test runs: near enough.
  const auto near = static_cast<double>(64 << 20);
  EXPECT_NEAR(static_cast<double>(figures->freeBytes), static_cast<double>(s.f_bavail * s.f_frsize), near);
  EXPECT_NEAR(static_cast<double>(figures->totalBytes),
              static_cast<double>((s.f_blocks - s.f_bfree + s.f_bavail) * s.f_frsize), near);
  EXPECT_LE(figures->freeBytes, figures->totalBytes);
  // With the mount it came from, as the mount table numbers it.
  struct statx where {};
  ASSERT_EQ(statx(AT_FDCWD, "/", 0, STATX_MNT_ID, &where), 0);
  if ((where.stx_mask & STATX_MNT_ID) != 0) {
    EXPECT_EQ(figures->mountId, where.stx_mnt_id);
  }
  EXPECT_FALSE(QuerySpace(guard, "/no/such/directory/here").has_value());
}

}  // namespace
}  // namespace tarvole::testing
