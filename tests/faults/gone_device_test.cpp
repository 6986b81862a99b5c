// Filesystems whose space and label the program asks itself, without a
// helper (ext4, XFS, Btrfs on a block device, tmpfs), with their disk frozen
// or gone from under them: a disk served through the test FUSE server whose
// reads stop answering, and, where the kernel has device-mapper, a suspended
// device. The kernel answers from memory: each pass still ends within the
// deadline and shows the drive; what must read the disk (a boot sector) stays
// behind the guard.
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "faults/FaultSupport.h"
#include "support/MountFixture.h"

namespace tarvole::testing::faults {
namespace {

bool Has(const std::string& tool) { return RunProgram({"sh", "-c", "command -v " + tool}) == 0; }

// Whether a read of the device behind `mountPoint`, far past anything read
// so far, comes back within `wait`: a disk gone does not.
bool DeviceAnswers(const std::string& mountPoint, Ms wait) {
  std::string source;
  RunProgram({"findmnt", "-n", "-o", "SOURCE", mountPoint}, &source);
  source = source.substr(0, source.find('\n'));
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(source.c_str(), O_RDONLY | O_DIRECT);
    alignas(4096) static char block[4096];
    _exit(fd >= 0 && pread(fd, block, sizeof block, 60LL << 20) >= 0 ? 0 : 1);
  }
  const bool ended = WaitUntil([pid] { return waitpid(pid, nullptr, WNOHANG) == pid; }, wait);
  if (!ended) kill(pid, SIGKILL);
  return ended;
}

struct Kind {
  const char* name;
  std::vector<std::string> mkfs;
  int sizeMiB;
};

// Whether the kind's mkfs is there; said on the output when it is not.
bool CanMake(const Kind& kind) {
  if (Has(kind.mkfs.front())) return true;
  std::cout << "[ skipped  ] " << kind.name << ": no " << kind.mkfs.front() << "\n";
  return false;
}

const Kind kKinds[] = {
    {"ext4", {"mkfs.ext4", "-q", "-F", "-L", "DISQUE"}, 64},
    {"xfs", {"mkfs.xfs", "-q", "-f", "-L", "DISQUE"}, 320},
    {"btrfs", {"mkfs.btrfs", "-q", "-f", "-L", "DISQUE"}, 128},
};

// One pass over the drive: within the deadline, the drive measured.
void ExpectMeasuredWithinTheDeadline(const std::string& drive, const std::string& what) {
  RuntimeDirectory runtime;
  for (const char* report : {"/NOBIP", "--json"}) {
    const RunResult r = RunTarvole(
        {.arguments = {report}, .environment = {"PATH=/usr/bin:/bin", "TARVOLE_DRIVES=C=/;D=" + drive, runtime.Variable()}});
    std::cout << "[ figure ] " << what << ", " << report << ": " << r.elapsed.count() << " ms\n";
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_LT(r.elapsed, Ms(1500)) << r.output;
    bool measured = !RowOf(r.output, 'D').empty();
    if (std::string(report) == "--json") {
      const auto doc = nlohmann::json::parse(r.output.substr(0, r.output.find('\n')), nullptr, false);
      measured = false;
      for (const auto& d : doc.is_discarded() ? nlohmann::json::array() : doc["drives"]) {
        measured = measured || (d.value("letter", "") == "D" && d.value("state", "") == "measured");
      }
    }
    EXPECT_TRUE(measured) << what << "\n" << r.output;
  }
}

TEST(GoneDevice, FilesystemsAskedDirectlyStillAnswerWithTheirDiskGoneOrFrozen) {
  SKIP_UNLESS_MOUNTS_AND_FUSE();
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    if (!CanMake(kind)) continue;
    const std::string drive = mounts.ImageOnFuse(kind.mkfs, kind.sizeMiB);
    ASSERT_FALSE(drive.empty()) << mounts.LastError();
    const pid_t server = mounts.ServerOf(drive);
    ASSERT_GT(server, 0);
    ExpectMeasuredWithinTheDeadline(drive, std::string(kind.name) + " with its disk there");
    // The disk goes: a read of it no longer comes back.
    ASSERT_EQ(kill(server, SIGUSR2), 0);
    EXPECT_FALSE(DeviceAnswers(drive, Ms(300))) << "the disk still answers: the test shows nothing";
    ExpectMeasuredWithinTheDeadline(drive, std::string(kind.name) + " with its disk gone");
    // Back, so that it can be unmounted.
    ASSERT_EQ(kill(server, SIGUSR1), 0);
  }
  // A frozen filesystem (fsfreeze, as a snapshot is taken) and a tmpfs.
  const std::string ext4 = mounts.Ext4("GELE");
  ASSERT_FALSE(ext4.empty()) << mounts.LastError();
  if (Has("fsfreeze") && RunProgram({"fsfreeze", "-f", ext4}) == 0) {
    ExpectMeasuredWithinTheDeadline(ext4, "ext4 frozen");
    EXPECT_EQ(RunProgram({"fsfreeze", "-u", ext4}), 0);
  }
  const std::string ram = mounts.Tmpfs(4);
  ASSERT_FALSE(ram.empty()) << mounts.LastError();
  ExpectMeasuredWithinTheDeadline(ram, "tmpfs");
}

// A loop device detached (losetup -d) while a filesystem on it is still
// mounted, once and through a bind mount, whose first mount is then lazily
// unmounted; its disk then stops answering. The loop device stays bound
// until the last mount goes: what the kernel holds of it in memory (the
// sector the superblock is in, read by a pass while the disk was there)
// still answers, nothing else does, and a pass still ends within the
// deadline with the drive measured.
TEST(GoneDevice, ALoopDeviceDetachedUnderALazilyUnmountedMountHoldsNothingUp) {
  SKIP_UNLESS_MOUNTS_AND_FUSE();
  const Kind kinds[] = {
      {"ext4", {"mkfs.ext4", "-q", "-F", "-b", "4096", "-L", "DISQUE"}, 64},
      {"xfs", {"mkfs.xfs", "-q", "-f", "-L", "DISQUE"}, 320},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    if (!CanMake(kind)) continue;
    const std::string first = mounts.ImageOnFuse(kind.mkfs, kind.sizeMiB);
    ASSERT_FALSE(first.empty()) << mounts.LastError();
    const pid_t server = mounts.ServerOf(first);
    const std::string loop = MountSource(first);
    ASSERT_EQ(loop.rfind("/dev/loop", 0), 0u) << loop;
    const std::string kept = mounts.Root() + "/kept-" + kind.name;
    std::filesystem::create_directory(kept);
    ASSERT_EQ(RunProgram({"mount", "--bind", first, kept}), 0);
    ExpectMeasuredWithinTheDeadline(kept, std::string(kind.name) + " on a loop device, bound elsewhere");
    ASSERT_EQ(RunProgram({"umount", "-l", first}), 0);
    ASSERT_EQ(RunProgram({"losetup", "-d", loop}), 0);
    ASSERT_EQ(kill(server, SIGUSR2), 0);
    EXPECT_FALSE(DeviceAnswers(kept, Ms(300))) << "the disk still answers: the test shows nothing";
    ExpectMeasuredWithinTheDeadline(kept,
                                    std::string(kind.name) + " on a detached loop device, lazily unmounted, disk gone");
    ASSERT_EQ(kill(server, SIGUSR1), 0);
    RunProgram({"umount", kept});
  }
}

// A device-mapper device suspended under an ext4: its I/O waits until it is
// resumed.
TEST(GoneDevice, ASuspendedDeviceMapperDeviceHoldsNothingUp) {
  SKIP_UNLESS_MOUNTS_AND_FUSE();
  if (!Has("dmsetup") || RunProgram({"dmsetup", "version"}) != 0) GTEST_SKIP() << "no device-mapper in this kernel";
  const std::string image = mounts.Root() + "/dm.img";
  ASSERT_EQ(RunProgram({"truncate", "-s", "64M", image}), 0);
  std::string loop;
  ASSERT_EQ(RunProgram({"losetup", "-f", "--show", image}, &loop), 0);
  loop = loop.substr(0, loop.find('\n'));
  const std::string name = "tarvole-test-" + std::to_string(getpid());
  const std::string table = "0 131072 linear " + loop + " 0";
  ASSERT_EQ(RunProgram({"dmsetup", "create", name, "--table", table}), 0);
  const std::string device = "/dev/mapper/" + name, target = mounts.Root() + "/dm";
  std::filesystem::create_directory(target);
  ASSERT_EQ(RunProgram({"mkfs.ext4", "-q", "-F", device}), 0);
  ASSERT_EQ(RunProgram({"mount", device, target}), 0);
  ASSERT_EQ(RunProgram({"dmsetup", "suspend", name}), 0);
  ExpectMeasuredWithinTheDeadline(target, "ext4 on a suspended device");
  RunProgram({"dmsetup", "resume", name});
  RunProgram({"umount", target});
  RunProgram({"dmsetup", "remove", name});
  RunProgram({"losetup", "-d", loop});
}

}  // namespace
}  // namespace tarvole::testing::faults
