// The record of stuck mounts: where it goes (a private place of the user's
// own, never one another user controls), what a run reads back (other runs'
// entries whose helper is still in the kernel, never its own), and an entry
// crossed out when its question comes back.
#include "platform/linux/guard/StuckRecord.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/MountFixture.h"

namespace tarvole::testing {
namespace {

// A directory of the test's own, and the environment variables the record's
// place is read from, put back afterwards.
class Places : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's directories";
    if (auto why = EnterPrivateMountNamespace(); !why.empty()) GTEST_SKIP() << why;
    // No /run/user/<uid> here, whatever this machine has.
    if (std::filesystem::is_directory("/run/user")) {
      ASSERT_EQ(mount("none", "/run/user", "tmpfs", 0, nullptr), 0);
    }
    char pattern[] = "/tmp/tarvole-record-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    std::error_code ec;
    if (!base_.empty()) std::filesystem::remove_all(base_, ec);
  }
  std::string Directory(const std::string& name, mode_t mode, uid_t owner = 0) {
    const std::string path = base_ + "/" + name;
    EXPECT_EQ(mkdir(path.c_str(), mode), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    EXPECT_EQ(chown(path.c_str(), owner, owner), 0);
    return path;
  }
  // Where XDG_RUNTIME_DIR may point, HOME set to the home: the user's private
  // directory, another user's, one anyone may write to, and a link to the
  // private one.
  struct Candidates {
    std::string runtime, home, theirs, open, link;
  };
  void MakeCandidates(Candidates& c) {
    c = {Directory("runtime", 0700), Directory("home", 0755), Directory("theirs", 0700, 2002),
         Directory("open", 0777), base_ + "/link"};
    ASSERT_EQ(symlink(c.runtime.c_str(), c.link.c_str()), 0);
    setenv("HOME", c.home.c_str(), 1);
  }
  // XDG_RUNTIME_DIR set to `value`, or unset.
  static void SetRuntime(const std::optional<std::string>& value) {
    if (value) {
      setenv("XDG_RUNTIME_DIR", value->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

  std::string base_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(Places, ThePrivateRuntimeDirectoryFirstThenTheCacheNeverAnotherUsersPlace) {
  Candidates places;
  ASSERT_NO_FATAL_FAILURE(MakeCandidates(places));
  const auto& [runtime, home, theirs, open, link] = places;
  const std::string cache = home + "/.cache/tarvole/stuck";
  struct Case {
    std::optional<std::string> runtime;
    std::string expected;
  };
  const Case cases[] = {
      {runtime, runtime + "/tarvole-stuck"},
      {runtime + "//", runtime + "/tarvole-stuck"},
      {theirs, cache},
      {open, cache},
      {link, cache},
      {link + "/", cache},
      {"relative/dir", cache},
      {std::nullopt, cache},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runtime.value_or("(unset)"));
    SetRuntime(c.runtime);
    EXPECT_EQ(StuckRecord::DefaultPath(), c.expected);
  }
  unsetenv("XDG_RUNTIME_DIR");
  // The cache named by XDG_CACHE_HOME, when it is the user's and others may
  // not write to it; none at all otherwise.
  const std::string xdgCache = Directory("cache", 0700);
  setenv("XDG_CACHE_HOME", xdgCache.c_str(), 1);
  EXPECT_EQ(StuckRecord::DefaultPath(), xdgCache + "/tarvole/stuck");
  setenv("XDG_CACHE_HOME", open.c_str(), 1);
  EXPECT_EQ(StuckRecord::DefaultPath(), "");
  setenv("XDG_CACHE_HOME", theirs.c_str(), 1);
  EXPECT_EQ(StuckRecord::DefaultPath(), "");
  unsetenv("XDG_CACHE_HOME");
  unsetenv("HOME");
  EXPECT_EQ(StuckRecord::DefaultPath(), "");
}

// A process that stands for a helper stuck in the kernel; killed and reaped
// when it goes.
struct StandIn {
  pid_t pid = fork();
  StandIn() {
    if (pid == 0) {
      pause();
      _exit(0);
    }
  }
  ~StandIn() { End(); }
  void End() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  StuckMount Entry(std::uint64_t mountId) const {
    StuckMount m;
    m.mountId = mountId;
    m.major = 0;
    m.minor = 50;
    m.helper = pid;
    m.helperStart = ProcessStartTime(pid);
    return m;
  }
};

TEST_F(Places, ARunReadsOtherRunsLiveEntriesNeverItsOwnAndCrossesOutWhatCameBack) {
  const std::string path = Directory("runtime", 0700) + "/tarvole-stuck";
  const StuckRecord record(path);
  StandIn ours, theirsLive, theirsGone;
  ASSERT_TRUE(record.Add(ours.Entry(7)));
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(record.Load().empty()) << "a run's own entries are not read back by it";
  // Entries another run wrote: one whose helper is there, one whose is gone.
  const auto line = [](const StuckMount& m) {
    return std::to_string(m.mountId) + " 0:50 " + std::to_string(m.helper) + " " + std::to_string(m.helperStart) +
           " 1 1\n";
  };
  std::string text;
  {
    std::ifstream in(path);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  text += line(theirsLive.Entry(8)) + line(theirsGone.Entry(9));
  std::ofstream(path) << text;
  theirsGone.End();
  auto loaded = record.Load();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].mountId, 8u);
  EXPECT_EQ(loaded[0].helper, theirsLive.pid);
  // Its question came back: the other run crosses it out.
  ASSERT_TRUE(record.Remove(theirsLive.pid));
  EXPECT_TRUE(record.Load().empty());
  std::ifstream in(path);
  const std::string left(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(left.find(" " + std::to_string(ours.pid) + " "), std::string::npos) << left;
  EXPECT_EQ(left.find(" " + std::to_string(theirsLive.pid) + " "), std::string::npos) << left;
}

// The entry as another run writes it down, a run that has ended since.
void WrittenByAnotherRun(const std::string& path, const StuckMount& m) {
  const pid_t child = fork();
  if (child == 0) _exit(StuckRecord(path).Add(m) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << path;
}

TEST_F(Places, TheUsersOwnRecordIsReadWhereAWriteWouldPutItAndNowhereElse) {
  Candidates places;
  ASSERT_NO_FATAL_FAILURE(MakeCandidates(places));
  const auto& [runtime, home, theirs, open, link] = places;
  StandIn helper;
  const StuckMount entry = helper.Entry(8);
  // Before anything is written: nothing read, nothing made.
  EXPECT_TRUE(StuckRecord::UsersOwn().Load().empty());
  EXPECT_FALSE(std::filesystem::exists(home + "/.cache"));
  WrittenByAnotherRun(runtime + "/tarvole-stuck", entry);
  WrittenByAnotherRun(home + "/.cache/tarvole/stuck", entry);
  std::filesystem::remove(runtime + "/tarvole-stuck");
  WrittenByAnotherRun(runtime + "/tarvole-stuck", helper.Entry(9));
  struct Case {
    std::optional<std::string> runtime;
    std::uint64_t read;  // the mount of the record read
  };
  const Case cases[] = {
      {runtime, 9}, {runtime + "/", 9}, {theirs, 8}, {open, 8}, {link, 8}, {link + "/", 8}, {std::nullopt, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runtime.value_or("(unset)"));
    SetRuntime(c.runtime);
    const StuckRecord record = StuckRecord::UsersOwn();
    const auto loaded = record.Load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].mountId, c.read);
    EXPECT_EQ(record.Path(), StuckRecord::DefaultPath());
  }
  // The owner a caller names is the one each place is vetted for.
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ASSERT_EQ(StuckRecord::UsersOwn(geteuid()).Load().size(), 1u);
  EXPECT_EQ(StuckRecord::UsersOwn(geteuid()).Load()[0].mountId, 9u);
  EXPECT_TRUE(StuckRecord::UsersOwn(2002).Load().empty());
  unsetenv("XDG_RUNTIME_DIR");
  // A private record in a cache others may write to is not read.
  setenv("XDG_CACHE_HOME", open.c_str(), 1);
  WrittenByAnotherRun(open + "/tarvole/stuck", entry);
  EXPECT_TRUE(StuckRecord::UsersOwn().Load().empty());
}

TEST_F(Places, ARecordInAPlaceThatIsNotPrivateIsNeitherReadNorWritten) {
  StandIn helper;
  for (const auto& [name, mode, owner] : {std::tuple{"open", 0777, 0}, {"theirs", 0700, 2002}}) {
    SCOPED_TRACE(name);
    const std::string directory = Directory(name, static_cast<mode_t>(mode), static_cast<uid_t>(owner));
    const StuckRecord record(directory + "/tarvole-stuck");
    EXPECT_FALSE(record.Add(helper.Entry(7)));
    EXPECT_TRUE(std::filesystem::is_empty(directory));
  }
}

}  // namespace
}  // namespace tarvole::testing
