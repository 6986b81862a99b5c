#pragma once
// Real filesystems for the tests, mounted under one temporary directory: loop ext4
// images with a label, a tmpfs, bind mounts, a squashfs image, an ISO image served
// by fuseiso, and FUSE mounts of the test server (one whose statfs never answers).
// Needs root. Everything it mounted is unmounted, and every process it started is
// killed, when it goes away, even after a failed assertion; a mount that will not
// go is detached lazily.
//
//   MountFixture mounts;
//   if (auto why = MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
//   const std::string data = mounts.Ext4("DATA");
//   ASSERT_FALSE(data.empty()) << mounts.LastError();
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// Skips a test where mounts cannot be made, and gives it its fixture, `mounts`.
#define SKIP_UNLESS_MOUNTS()                                                                          \
  if (auto why = ::tarvole::testing::MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why; \
  ::tarvole::testing::MountFixture mounts

// Skips a test that needs mounts and FUSE, in the private mount namespace, and
// gives it its fixture, `mounts`.
#define SKIP_UNLESS_MOUNTS_AND_FUSE()                                                                        \
  if (auto why = ::tarvole::testing::MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why;        \
  if (auto why = ::tarvole::testing::MountFixture::WhyNoFuse(); !why.empty()) GTEST_SKIP() << why;          \
  if (auto why = ::tarvole::testing::EnterPrivateMountNamespace(); !why.empty()) GTEST_SKIP() << why;       \
  ::tarvole::testing::MountFixture mounts

// Skips a test that needs real mounts, in a mount namespace of its own that
// holds none of the machine's but "/" and what the test stands on
// (HideMachineMounts).
#define SKIP_UNLESS_OWN_MOUNTS()                                                                      \
  if (auto why = ::tarvole::testing::MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why; \
  if (auto why = ::tarvole::testing::HideMachineMounts(); !why.empty()) GTEST_SKIP() << why

namespace tarvole::testing {

// Puts this test process in a mount namespace of its own (once; a copy of the
// machine's), so the mounts it makes, and the ones other tests make meanwhile, are
// seen only where they were made. Empty on success, otherwise why not.
std::string EnterPrivateMountNamespace();

// Enters the private mount namespace, then takes out of it every mount of the
// machine's that a drive letter could stand for, but "/" and those the test
// stands on (its temporary directory, working directory and programs, /dev,
// /proc, /sys): a test of the default map then letters its own mounts and
// hardly any other, whatever the machine has mounted (forty tmpfs, loop
// disks, other users' FUSE servers). Call it before mounting anything. Empty
// once in a namespace of the test's own, otherwise why not.
std::string HideMachineMounts();

// A fixture's mounts are private to the test process that makes them.
class MountFixture {
 public:
  MountFixture();
  // Its mounts under `parent` rather than the temporary directory: on a
  // filesystem of another fixture's that nothing else writes to, say.
  explicit MountFixture(const std::string& parent);
  ~MountFixture();
  MountFixture(const MountFixture&) = delete;
  MountFixture& operator=(const MountFixture&) = delete;

  // Empty when mounts can be made here; otherwise why not (not root, no loop
  // devices, a tool missing, ...).
  static std::string WhyUnusable();
  // Empty when the FUSE mounts can be made; otherwise why not.
  static std::string WhyNoFuse();

  // Each returns the mount point (an absolute path with no trailing slash), or ""
  // with LastError() telling why.
  std::string Ext4(const std::string& label, int sizeMiB = 8);
  // A sparse image of `sizeMiB` formatted by `format` (mkfs and its options;
  // the image's path is added) and loop-mounted.
  std::string Formatted(const std::vector<std::string>& format, int sizeMiB);
  std::string Tmpfs(int sizeMiB = 4);
  // A bind mount of a fresh directory (holding one file) of the filesystem that
  // holds the temporary directory.
  std::string BindDirectory();
  // A bind mount of a single file onto a file, as containers do for /etc/hosts.
  std::string BindFile();
  std::string Squashfs();
  // An ISO 9660 image made with genisoimage, mounted with fuseiso.
  std::string FuseIso();
  // The test FUSE server; `subtype` (such as "sshfs") makes the type
  // "fuse.<subtype>". With blockStatfs its statfs does not answer until the
  // server is sent SIGUSR1 (see ServerOf). With allowOther every user may
  // ask it, as root alone may otherwise.
  std::string Fuse(bool blockStatfs, const std::string& subtype = "", bool allowOther = false);
  // The test FUSE server mounted on behalf of user `uid` (its real ids; the
  // mount is still made with root's rights), without allow_other, naming
  // itself `fsname`: a FUSE filesystem that answers its owner alone.
  std::string OtherUsersFuse(unsigned uid, const std::string& fsname);
  // The test FUSE server whose statfs answers `delayMs` late, every time.
  std::string SlowFuse(int delayMs);

  // A filesystem made by `mkfs` (its command, the image's path added last) in
  // an image of `sizeMiB`, mounted read-only through a loop device whose
  // file the test FUSE server serves: SIGUSR2 to ServerOf(the mount point)
  // takes the disk away (its reads no longer answer), SIGUSR1 brings it back.
  std::string ImageOnFuse(const std::vector<std::string>& mkfs, int sizeMiB);

  // The process serving a FUSE mount made here, or -1.
  pid_t ServerOf(const std::string& target) const;

  // The temporary directory that holds every image and mount point.
  const std::string& Root() const { return root_; }
  const std::string& LastError() const { return error_; }

  // Unmounts everything now (also done by the destructor).
  void TearDown();

 private:
  struct Mounted {
    std::string target;
    pid_t server = -1;  // the FUSE server serving it, killed before unmounting
  };

  std::string NewPath(const std::string& stem);
  std::string Fail(const std::string& why);
  bool Run(const std::vector<std::string>& argv);
  std::string StartServer(const std::vector<std::string>& argv, const std::string& target);

  std::string root_;
  std::string startDirectory_;
  std::string error_;
  std::vector<Mounted> mounted_;
  std::map<std::string, pid_t> serversOf_;  // mounts served through another's server
  int serial_ = 0;
};

// Runs a program with its arguments (no shell); its output, stdout and stderr
// together, goes to `output`. Returns the exit status, -1 when it could not run.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// What `df -B1` says of the filesystem that holds `path`, in bytes; -1 each
// when it could not tell.
struct DfSpace {
  std::int64_t size = -1, used = -1, avail = -1;
  bool operator==(const DfSpace&) const = default;
};
DfSpace DfSpaceOf(const std::string& path);

// True when /proc/self/mountinfo lists a mount at `target`.
bool IsMountPoint(const std::string& target);
// The source of the mount at `target` ("/dev/loop3"), "" when none.
std::string MountSource(const std::string& target);
// Writes into the filesystem at `target` until at most `leaveBytes` are left
// to an ordinary user. False when it could not.
bool FillUntil(const std::string& target, std::int64_t leaveBytes);

}  // namespace tarvole::testing
