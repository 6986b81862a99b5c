// Drive letters from mount tables: the default map of a recorded desktop and of
// a container host, TARVOLE_DRIVES, mounts coming and going, the current drive.
#include "platform/linux/disks/DriveMap.h"

#include <gtest/gtest.h>
#include <libmount/libmount.h>

#include <filesystem>
#include <map>
#include <set>

#include "platform/linux/disks/FilesystemKinds.h"
#include "platform/linux/disks/MountTable.h"

namespace tarvole::testing {
namespace {

const std::string kFixtures = (std::filesystem::path(__FILE__).parent_path() / "../../../fixtures/mountinfo").string();

// A mount table from its lines in mountinfo form.
std::vector<MountEntry> Table(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return ParseMountTable(text);
}

// Every path is a directory, except the ones named as files.
struct FakeInspector {
  std::set<std::string> files;
  std::set<std::string> missing;
  std::vector<std::string> asked;
  std::vector<std::vector<std::string>> batches;
  PathFacts Answer(const std::string& path) {
    asked.push_back(path);
    if (files.count(path)) return PathFacts{PathKind::Other, path};
    if (missing.count(path)) return PathFacts{PathKind::Missing, ""};
    return PathFacts{PathKind::Directory, path};
  }
  PathInspector Get() {
    return [this](const std::string& path) { return Answer(path); };
  }
  PathBatchInspector Batch() {
    return [this](const std::vector<std::string>& paths) {
      batches.push_back(paths);
      std::vector<PathFacts> out;
      for (const std::string& p : paths) out.push_back(Answer(p));
      return out;
    };
  }
};

std::map<char, std::string> Letters(const DriveMap& map) {
  std::map<char, std::string> out;
  for (std::uint8_t d = 1; d <= 26; ++d) {
    if (const DriveSlot* s = map.Find(d)) out[static_cast<char>('A' + d - 1)] = s->directory;
  }
  return out;
}

const std::string kRoot = "22 1 259:2 / / rw,relatime - ext4 /dev/nvme0n1p2 rw";

TEST(DriveMap, DesktopTableGivesEachFilesystemOneLetterInGroupOrder) {
  const auto table = ReadMountTable(kFixtures + "/desktop.mountinfo");
  ASSERT_EQ(table.size(), 40u);
  FakeInspector inspect;
  inspect.files = {"/etc/hosts", "/etc/hostname", "/etc/resolv.conf"};
  const DriveMap map = DriveMap::FromMountTable(table, inspect.Get());

  const std::map<char, std::string> expected{
      {'C', "/"},
      // local filesystems on block devices, in table order
      {'D', "/boot/efi"},
      {'E', "/home"},                // also at /srv/partage: one letter, here
      {'F', "/media/jean/CLE USB"},  // \040 in the table
      {'G', "/mnt/sauvegarde"},      // the ext4 on top, not the tmpfs under it
      // network
      {'H', "/mnt/nas"},
      // the rest; a container's overlay is none of them
      {'I', "/run"},
      {'J', "/dev/shm"},
      {'K', "/run/lock"},
      {'L', "/run/user/1000"},
  };
  EXPECT_EQ(Letters(map), expected);
  // The bind mounts are all of filesystems that have a letter already: none is
  // looked at.
  EXPECT_TRUE(inspect.asked.empty());
  for (const auto& [letter, dir] : expected) EXPECT_FALSE(map.Find(static_cast<std::uint8_t>(letter - 'A' + 1))->substLike) << letter;
  EXPECT_EQ(map.Find(6)->mount.fsType, "vfat");
  EXPECT_EQ(map.Find(8)->mount.source, "nas.local:/export/partage");
}

TEST(DriveMap, ContainerHostShowsItsDistinctFilesystems) {
  // Ten containers with their overlays, thirty bind mounts from the root
  // disk, a second disk bound into a directory elsewhere, a share mounted
  // twice, three scratch tmpfs.
  const auto table = ReadMountTable(kFixtures + "/container-host.mountinfo");
  FakeInspector inspect;
  const DriveMap map = DriveMap::FromMountTable(table, inspect.Get());
  EXPECT_EQ(Letters(map), (std::map<char, std::string>{
                              {'C', "/"},
                              {'D', "/boot/efi"},
                              {'E', "/srv/data"},
                              {'F', "/mnt/partage"},
                              {'G', "/run"},
                              {'H', "/dev/shm"},
                              {'I', "/run/lock"},
                              {'J', "/srv/scratch1"},
                              {'K', "/srv/scratch2"},
                              {'L', "/srv/scratch3"},
                              {'M', "/run/user/1000"},
                          }));
  EXPECT_TRUE(inspect.asked.empty());

  // TARVOLE_DRIVES can still letter any of them.
  const std::string overlay = "/var/lib/docker/overlay2/00c3f0a9e1d2b4/merged";
  const DriveMap chosen = DriveMap::FromSetting("D=" + overlay + ";E=/srv/k00/volumes/app", table, inspect.Get());
  ASSERT_NE(chosen.Find(4), nullptr);
  EXPECT_EQ(chosen.Find(4)->mount.fsType, "overlay");
  ASSERT_NE(chosen.Find(5), nullptr);
  EXPECT_TRUE(chosen.Find(5)->substLike);
}

TEST(DriveMap, AFilesystemSeenOnlyThroughBindMountsGetsOneLetter) {
  // A container's view: its root an overlay, the host's disk only as files
  // and volumes bound in. The letter goes to the shortest directory; the
  // files are asked about, in one batch.
  const auto table = Table({
      "500 400 0:60 / / rw - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w",
      "501 500 8:2 /var/lib/docker/containers/4f/resolv.conf /etc/resolv.conf rw - ext4 /dev/sda2 rw",
      "502 500 8:2 /var/lib/docker/containers/4f/hosts /etc/hosts rw - ext4 /dev/sda2 rw",
      "503 500 8:2 /var/lib/docker/volumes/db/_data /var/lib/postgresql rw - ext4 /dev/sda2 rw",
      "504 500 8:2 /srv/media /media rw - ext4 /dev/sda2 rw",
      "505 500 0:61 / /dev/shm rw - tmpfs shm rw,size=65536k",
  });
  FakeInspector inspect;
  inspect.files = {"/etc/hosts", "/etc/resolv.conf"};
  const DriveMap map = DriveMap::FromMountTable(table, inspect.Batch());
  EXPECT_EQ(Letters(map), (std::map<char, std::string>{{'C', "/"}, {'D', "/media"}, {'E', "/dev/shm"}}));
  EXPECT_TRUE(map.Find(4)->substLike);  // a directory of the host's disk
  EXPECT_EQ(inspect.batches, (std::vector<std::vector<std::string>>{{"/media"}}));

  // Only files and then a volume: each round of files is one batch.
  const auto files = Table({
      "500 400 0:60 / / rw - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w",
      "501 500 8:2 /c/hosts /etc/hosts rw - ext4 /dev/sda2 rw",
      "502 500 8:2 /c/hostname /etc/hostname rw - ext4 /dev/sda2 rw",
      "503 500 8:2 /c/data /srv/application/data rw - ext4 /dev/sda2 rw",
      "504 500 8:3 /d/hosts /etc/x rw - ext4 /dev/sda3 rw",
  });
  FakeInspector second;
  second.files = {"/etc/hosts", "/etc/hostname", "/etc/x"};
  const DriveMap fromFiles = DriveMap::FromMountTable(files, second.Batch());
  EXPECT_EQ(Letters(fromFiles), (std::map<char, std::string>{{'C', "/"}, {'D', "/srv/application/data"}}));
  EXPECT_EQ(second.batches, (std::vector<std::vector<std::string>>{
                                {"/etc/hosts", "/etc/x"}, {"/etc/hostname"}, {"/srv/application/data"}}));
}

TEST(DriveMap, TheWholeFilesystemBeforeAShorterDirectoryOfIt) {
  const DriveMap map = DriveMap::FromMountTable(
      Table({kRoot, "30 22 8:33 /photos /ph rw - vfat /dev/sdc1 rw", "31 22 8:33 / /media/jean/CLE rw - vfat /dev/sdc1 rw"}),
      FakeInspector{}.Get());
  EXPECT_EQ(Letters(map), (std::map<char, std::string>{{'C', "/"}, {'D', "/media/jean/CLE"}}));
  EXPECT_FALSE(map.Find(4)->substLike);
}

TEST(DriveMap, OneLetterPerFilesystemWhileMountsComeAndGo) {
  FakeInspector inspect;
  const std::string disk = "30 22 8:17 / /mnt/disk rw - ext4 /dev/sdb1 rw";
  const std::string bound = "31 22 8:17 /films /srv/films rw - ext4 /dev/sdb1 rw";
  DriveMap map = DriveMap::FromMountTable(Table({kRoot, disk}), inspect.Get());
  ASSERT_EQ(Letters(map), (std::map<char, std::string>{{'C', "/"}, {'D', "/mnt/disk"}}));
  // Bound elsewhere too: still the one letter.
  map.Update(Table({kRoot, disk, bound}), inspect.Get());
  EXPECT_EQ(Letters(map), (std::map<char, std::string>{{'C', "/"}, {'D', "/mnt/disk"}}));
  // Its own mount gone, the bind mount still shows it: a letter again.
  map.Update(Table({kRoot, bound}), inspect.Get());
  EXPECT_EQ(Letters(map), (std::map<char, std::string>{{'C', "/"}, {'E', "/srv/films"}}));
  // Both back: the lower letter shows it, the other has no drive.
  map.Update(Table({kRoot, disk, bound}), inspect.Get());
  EXPECT_EQ(Letters(map), (std::map<char, std::string>{{'C', "/"}, {'D', "/mnt/disk"}}));
}

TEST(DriveMap, HiddenMountsAndMountsOnThem) {
  const auto table = Table({
      kRoot,
      "30 22 0:30 / /mnt/a rw - tmpfs tmpfs rw",
      "31 30 0:31 / /mnt/a/b rw - tmpfs tmpfs rw",  // on the mount hidden below
      "32 30 8:1 / /mnt/a rw - ext4 /dev/sda1 rw",  // stacked: its parent is the one it covers
      "33 32 0:33 / /mnt/a/c rw - tmpfs tmpfs rw",  // on the one on top
      "34 22 0:34 / /mnt/d rw - tmpfs tmpfs rw",
      "35 34 0:35 / /mnt/d rw - tmpfs tmpfs rw",
      "36 35 0:36 / /mnt/d rw - tmpfs tmpfs rw",    // three deep: the last one shows
      "37 36 0:37 / /mnt/d/e rw - tmpfs tmpfs rw",
      "38 35 0:38 / /mnt/d/f rw - tmpfs tmpfs rw",  // on a covered one
      "39 40 0:39 / /mnt/g rw - tmpfs tmpfs rw",    // on top of 40, though listed before it
      "40 22 0:40 / /mnt/g rw - tmpfs tmpfs rw",
  });;
  std::vector<int> ids;
  for (const std::size_t i : VisibleIndices(table)) ids.push_back(table[i].id);
  EXPECT_EQ(ids, (std::vector<int>{22, 32, 33, 36, 37, 39}));
}

TEST(DriveMap, NothingPastZ) {
  std::vector<std::string> lines{kRoot};
  for (int i = 0; i < 30; ++i) {
    lines.push_back(std::to_string(100 + i) + " 22 0:" + std::to_string(100 + i) + " / /mnt/t" + std::to_string(i) +
                    " rw - tmpfs tmpfs rw");
  }
  const auto letters = Letters(DriveMap::FromMountTable(Table(lines), FakeInspector{}.Get()));
  ASSERT_EQ(letters.size(), 24u);
  EXPECT_EQ(letters.at('Z'), "/mnt/t22");
}

TEST(DriveMap, MountsComingAndGoingKeepTheirLetters) {
  FakeInspector inspect;
  const std::string usb = "40 22 8:33 / /media/usb rw - vfat /dev/sdc1 rw";
  const std::string nas = "41 22 0:41 / /mnt/nas rw - nfs4 nas:/x rw";
  DriveMap map = DriveMap::FromMountTable(Table({kRoot, usb}), inspect.Get());
  ASSERT_EQ(Letters(map), (std::map<char, std::string>{{'C', "/"}, {'D', "/media/usb"}}));

  // The stick goes, a share comes: the share takes the next free letter, the
  // stick's letter stays its own and has no drive.
  map.Update(Table({kRoot, nas}), inspect.Get());
  EXPECT_EQ(Letters(map), (std::map<char, std::string>{{'C', "/"}, {'E', "/mnt/nas"}}));
  EXPECT_EQ(map.Find(4), nullptr);

  // Back again on the same mount point: the same letter.
  map.Update(Table({kRoot, nas, "42 22 8:49 / /media/usb rw - vfat /dev/sdd1 rw"}), inspect.Get());
  EXPECT_EQ(Letters(map), (std::map<char, std::string>{{'C', "/"}, {'D', "/media/usb"}, {'E', "/mnt/nas"}}));
  EXPECT_EQ(map.Find(4)->mount.source, "/dev/sdd1");
}

TEST(DriveMap, SettingParsing) {
  struct Case {
    const char* value;
    std::vector<std::pair<char, std::string>> expected;
  };
  const Case cases[] = {
      {"C=/;D=/home;E=/media/usb", {{'C', "/"}, {'D', "/home"}, {'E', "/media/usb"}}},
      {"", {}},
      {";;", {}},
      // letters outside C..Z, no "=", relative or empty directories: skipped
      {"A=/;B=/x;D=/home", {{'D', "/home"}}},
      {"D/home;E=home;F=;G=/ok", {{'G', "/ok"}}},
      {"DD=/x;1=/y;@=/z;[=/w", {}},
      // lower case, spaces around the entry, untidy paths
      {"d=/home/ ; e=//mnt//usb/./x/../", {{'D', "/home"}, {'E', "/mnt/usb"}}},
      // a directory may hold spaces and "="
      {"F=/media/CLE USB;G=/a=b", {{'F', "/media/CLE USB"}, {'G', "/a=b"}}},
      // the first of two entries for a letter holds
      {"D=/one;D=/two", {{'D', "/one"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDriveSetting(c.value), c.expected) << c.value;
}

TEST(DriveMap, SettingLettersStandForDirectories) {
  const auto table = Table({
      kRoot,
      "30 22 8:1 / /home rw - ext4 /dev/sda1 rw",
      "31 22 0:31 / /srv/tmp rw - tmpfs tmpfs rw",
  });
  FakeInspector inspect;
  inspect.missing = {"/gone"};
  inspect.files = {"/etc/hosts"};
  const DriveMap map =
      DriveMap::FromSetting("D=/home;E=/home/jean/docs;F=/;G=/gone;H=/etc/hosts;I=/srv/tmp", table, inspect.Get());
  EXPECT_EQ(Letters(map), (std::map<char, std::string>{
                              {'D', "/home"}, {'E', "/home/jean/docs"}, {'F', "/"}, {'I', "/srv/tmp"}}));
  EXPECT_EQ(map.Find(3), nullptr);  // C: not named: no drive
  EXPECT_FALSE(map.Find(4)->substLike);
  EXPECT_TRUE(map.Find(5)->substLike);  // a directory of /home, as SUBST makes
  EXPECT_EQ(map.Find(5)->mount.target, "/home");
  EXPECT_FALSE(map.Find(6)->substLike);
  EXPECT_FALSE(map.Find(9)->substLike);

  // Given all at once, the directories are asked in one batch.
  FakeInspector batch;
  batch.files = {"/etc/hosts"};
  const DriveMap batched = DriveMap::FromSetting("D=/home;E=/home/jean/docs;H=/etc/hosts", table, batch.Batch());
  EXPECT_EQ(Letters(batched), (std::map<char, std::string>{{'D', "/home"}, {'E', "/home/jean/docs"}}));
  EXPECT_EQ(batch.batches, (std::vector<std::vector<std::string>>{{"/home", "/home/jean/docs", "/etc/hosts"}}));
}

TEST(DriveMap, SubvolumesAreWholeFilesystemsBindMountsAreNot) {
  const auto table = Table({
      "22 1 0:30 /@ / rw - btrfs /dev/sda2 rw,compress=zstd:3,subvol=/@",
      "23 22 0:30 /@home /home rw - btrfs /dev/sda2 rw,compress=zstd:3,subvol=/@home",
      "24 22 0:30 /@home /srv/home rw - btrfs /dev/sda2 rw,compress=zstd:3,subvol=/@home",
      "25 22 0:30 /@home/jean /srv/jean rw - btrfs /dev/sda2 rw,compress=zstd:3,subvol=/@home",
      "26 22 0:31 / /mnt/plain rw - btrfs /dev/sdb1 rw,subvol=/",
  });
  // The subvolumes share their filesystem's space: one letter by default.
  EXPECT_EQ(Letters(DriveMap::FromMountTable(table, FakeInspector{}.Get())),
            (std::map<char, std::string>{{'C', "/"}, {'D', "/mnt/plain"}}));

  const DriveMap map =
      DriveMap::FromSetting("C=/;D=/home;E=/srv/home;F=/srv/jean;G=/mnt/plain", table, FakeInspector{}.Get());
  EXPECT_FALSE(map.Find(3)->substLike);
  EXPECT_FALSE(map.Find(4)->substLike);
  EXPECT_TRUE(map.Find(5)->substLike);  // /@home again
  EXPECT_TRUE(map.Find(6)->substLike);  // a directory inside a subvolume
  EXPECT_FALSE(map.Find(7)->substLike);
  EXPECT_TRUE(IsCompressedMount(map.Find(3)->mount));
  EXPECT_FALSE(IsCompressedMount(map.Find(7)->mount));
}

TEST(DriveMap, CurrentDriveIsTheLongestMatch) {
  const DriveMap map = DriveMap::FromMountTable(
      Table({kRoot, "30 22 8:1 / /home rw - ext4 /dev/sda1 rw", "31 30 8:2 / /home/jean/data rw - ext4 /dev/sdb1 rw"}),
      FakeInspector{}.Get());
  struct Case {
    const char* cwd;
    std::optional<std::uint8_t> drive;
  };
  const Case cases[] = {{"/", 3},           {"/usr/lib", 3}, {"/home", 4},         {"/homework", 3},
                        {"/home/jean", 4}, {"/home/jean/data/x", 5}};
  for (const Case& c : cases) EXPECT_EQ(map.DriveHolding(c.cwd), c.drive) << c.cwd;

  const DriveMap only = DriveMap::FromSetting("E=/home", Table({kRoot, "30 22 8:1 / /home rw - ext4 /dev/sda1 rw"}),
                                              FakeInspector{}.Get());
  EXPECT_EQ(only.DriveHolding("/tmp"), std::nullopt);
}

TEST(FilesystemKinds, TypesAndOptions) {
  for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "9p", "ceph", "fuse.sshfs", "fuse.rclone", "glusterfs"})
    EXPECT_TRUE(IsNetworkFilesystem(t)) << t;
  for (const char* t : {"ext4", "tmpfs", "fuse", "fuse.fuseiso", "overlay", ""}) EXPECT_FALSE(IsNetworkFilesystem(t)) << t;
  // Every type libmount calls a network filesystem is one here too.
  for (const char* t : {"cifs", "smb3", "smbfs", "nfs", "nfs3", "nfs4", "afs", "ncpfs", "glusterfs", "fuse.curlftpfs",
                        "fuse.sshfs", "9p", "9p2000.L", "ext4", "tmpfs", "btrfs", "fuse", "overlay"}) {
    if (mnt_fstype_is_netfs(t) == 1) {
      EXPECT_TRUE(IsNetworkFilesystem(t)) << t;
    }
  }
  for (const char* t : {"proc", "sysfs", "cgroup2", "devpts", "autofs", "nsfs", "fusectl"})
    EXPECT_TRUE(IsPseudoFilesystem(t)) << t;
  for (const char* t : {"tmpfs", "ramfs", "overlay", "ext4", "fuse.sshfs", ""}) EXPECT_FALSE(IsPseudoFilesystem(t)) << t;

  auto entry = [](std::string target, std::string type, std::string options) {
    MountEntry e;
    e.target = std::move(target);
    e.fsType = std::move(type);
    e.fsOptions = std::move(options);
    return e;
  };
  MountEntry btrfs = entry("/", "btrfs", "rw,compress-force=zstd,subvol=/");
  EXPECT_TRUE(IsCompressedMount(btrfs));
  btrfs.fsOptions = "rw,compress=no";
  EXPECT_FALSE(IsCompressedMount(btrfs));
  EXPECT_TRUE(IsSnapImage(entry("/snap/core/1", "squashfs", "ro")));
  EXPECT_FALSE(IsSnapImage(entry("/snapshots", "squashfs", "ro")));
  EXPECT_TRUE(IsUnderKernelTree("/proc/sys/fs/binfmt_misc"));
  EXPECT_FALSE(IsUnderKernelTree("/system"));
}

}  // namespace
}  // namespace tarvole::testing
