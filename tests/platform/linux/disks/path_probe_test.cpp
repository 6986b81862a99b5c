// What a path is, asked of a helper: a directory with its links resolved as
// realpath would, the mount that holds it, a file, nothing; a resolved name
// longer than the question's first room is asked again with all of it.
#include "platform/linux/disks/PathProbe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

// A mount point of the table is asked less: what it is, its mount and its
// device, as the full question gives them, but no name (the table's is it),
// and the directory is not entered.
TEST(PathProbe, AMountPointsFactsWithoutItsName) {
  char pattern[] = "/tmp/tarvole-mounts-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  fs::create_directory(root + "/dir");
  std::ofstream(root + "/file") << "x";
  fs::create_directory_symlink(root + "/dir", root + "/link");
  const fs::path before = fs::current_path();
  GuardedQuestions guard;
  for (const std::string& path :
       {std::string("/"), root + "/dir", root + "/link", root + "/file", root + "/nothing", std::string("dir")}) {
    SCOPED_TRACE(path);
    const PathFacts full = ProbePath(guard, path);
    const PathFacts mount = PathFactsFrom(guard.AskOne(kMountPointProbe, path));
    EXPECT_EQ(mount.kind, full.kind);
    EXPECT_EQ(mount.mountId, full.mountId);
    EXPECT_EQ(mount.major, full.major);
    EXPECT_EQ(mount.minor, full.minor);
    EXPECT_EQ(mount.canonical, "");
  }
  EXPECT_EQ(fs::current_path(), before);
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace tarvole::testing
