// What a path is, asked of a helper: a directory with its links resolved as
// realpath would, the mount that holds it, a file, nothing; a resolved name
// longer than the question's first room is asked again with all of it. A mount
// point asked by the program itself: its facts and space in two calls where
// the path leads to that mount's root, nothing anywhere else.
#include "platform/linux/disks/PathProbe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/MountFixture.h"

namespace tarvole::testing {
namespace {

namespace fs = std::filesystem;

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

TEST(PathProbe, KindsNamesAndMounts) {
  char pattern[] = "/tmp/tarvole-paths-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  struct Remove {
    std::string dir;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } remove{root};
  // A directory deep enough that its name is longer than the first room.
  std::string deep = root;
  while (deep.size() < 1500) deep += "/" + std::string(100, 'd');
  fs::create_directories(deep);
  fs::create_directory(root + "/dir");
  std::ofstream(root + "/file") << "x";
  fs::create_directory_symlink(root + "/dir", root + "/link");
  fs::create_directory_symlink(deep, root + "/deep");

  const fs::path before = fs::current_path();
  GuardedQuestions guard;
  struct Case {
    std::string path;
    PathKind kind;
    std::string canonical;
  };
  const Case cases[] = {
      {root + "/dir", PathKind::Directory, RealPath(root + "/dir")},
      {root + "/link", PathKind::Directory, RealPath(root + "/dir")},
      {root + "/dir/../dir/.", PathKind::Directory, RealPath(root + "/dir")},
      {root + "/deep", PathKind::Directory, RealPath(deep)},
      {root + "/file", PathKind::Other, ""},
      {root + "/nothing", PathKind::Missing, ""},
      {"/", PathKind::Directory, "/"},
      // Only absolute paths are asked: a relative one would be taken from a
      // working directory that is not the program's.
      {"dir", PathKind::Missing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 80));
    const PathFacts facts = ProbePath(guard, c.path);
    EXPECT_EQ(facts.kind, c.kind);
    EXPECT_EQ(facts.canonical, c.canonical);
    if (c.kind != PathKind::Directory) continue;
    struct statx where {};
    ASSERT_EQ(statx(AT_FDCWD, c.path.c_str(), 0, STATX_MNT_ID, &where), 0);
    if ((where.stx_mask & STATX_MNT_ID) != 0) {
      EXPECT_EQ(facts.mountId, where.stx_mnt_id);
    }
    EXPECT_EQ(facts.major, where.stx_dev_major);
    EXPECT_EQ(facts.minor, where.stx_dev_minor);
  }
  // The question never moves the program's own working directory, and leaves
  // no helper standing in the directory it looked at: that would keep its
  // filesystem from being unmounted.
  EXPECT_EQ(fs::current_path(), before);
  ASSERT_EQ(ProbePath(guard, root + "/dir").kind, PathKind::Directory);
  std::ifstream children("/proc/self/task/" + std::to_string(getpid()) + "/children");
  int helpers = 0;
  for (pid_t child; children >> child; ++helpers) {
    std::error_code ec;
    const std::string cwd = fs::read_symlink("/proc/" + std::to_string(child) + "/cwd", ec).string();
    EXPECT_EQ(cwd.rfind(root, 0), std::string::npos) << "helper " << child << " stands in " << cwd;
  }
  EXPECT_GT(helpers, 0);
}

std::uint64_t MountIdOf(const std::string& path) {
  struct statx where {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &where) != 0 || (where.stx_mask & STATX_MNT_ID) == 0) return 0;
  return where.stx_mnt_id;
}

TEST(PathProbe, AMountPointAskedHereIsItsOwnNameOnlyAtItsMountsRoot) {
  SKIP_UNLESS_MOUNTS();
  const std::string ram = mounts.Tmpfs(4);
  ASSERT_FALSE(ram.empty()) << mounts.LastError();
  const std::uint64_t id = MountIdOf(ram);
  if (id == 0) GTEST_SKIP() << "this kernel does not tell a path's mount";
  fs::create_directory(ram + "/inside");
  std::ofstream(ram + "/file") << "x";
  fs::create_directory_symlink(ram, ram + "/inside/back");
  // Another mount over a directory of its own, lying where the table said
  // the first one was: the path no longer leads to that mount.
  fs::create_directory(ram + "/over");
  ASSERT_EQ(mount("tarvole-over", (ram + "/over").c_str(), "tmpfs", 0, "size=1m"), 0);
  const std::uint64_t overId = MountIdOf(ram + "/over");

  const fs::path before = fs::current_path();
  const auto facts = MountPointFacts(ram, id);
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->kind, PathKind::Directory);
  EXPECT_EQ(facts->canonical, RealPath(ram));
  EXPECT_EQ(facts->mountId, id);
  struct statx where {};
  ASSERT_EQ(statx(AT_FDCWD, ram.c_str(), 0, STATX_TYPE, &where), 0);
  EXPECT_EQ(facts->major, where.stx_dev_major);
  EXPECT_EQ(facts->minor, where.stx_dev_minor);
  // Its space, as its mount's: 4 MiB, and the filesystem that gave it.
  ASSERT_TRUE(facts->space.has_value());
  EXPECT_EQ(facts->space->blockBytes, 4 << 20);
  EXPECT_EQ(facts->space->mountId, id);
  struct statfs s {};
  ASSERT_EQ(statfs(ram.c_str(), &s), 0);
  EXPECT_EQ(facts->space->filesystemType, static_cast<std::int64_t>(s.f_type));
  EXPECT_EQ(fs::current_path(), before);

  // Anywhere but that mount's root, the longer question is wanted.
  struct Case {
    std::string path;
    std::uint64_t mountId;
    const char* why;
  };
  const Case elsewhere[] = {
      {ram + "/inside", id, "a directory inside the mount"},
      {ram + "/file", id, "a file"},
      {ram + "/nothing", id, "nothing there"},
      {ram + "/inside/back", id, "a link to the mount point, not the name the table gives"},
      {ram + "/over", id, "mounted over since the table was read"},
      {ram, overId, "another mount's number"},
      {ram, 0, "no mount known"},
      {"relative", id, "a relative path"},
  };
  for (const Case& c : elsewhere) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(MountPointFacts(c.path, c.mountId).has_value());
  }
  umount2((ram + "/over").c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace tarvole::testing
