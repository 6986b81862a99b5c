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
  // Its own mount gone, the bind mount still shows it: the filesystem is
  // still mounted, and keeps its letter there.
  map.Update(Table({kRoot, bound}), inspect.Get());
  EXPECT_EQ(Letters(map), (std::map<char, std::string>{{'C', "/"}, {'D', "/srv/films"}}));
  EXPECT_TRUE(map.Find(4)->substLike);
  // Mounted whole again: the letter stays where it is while that still shows it.
  map.Update(Table({kRoot, disk, bound}), inspect.Get());
  EXPECT_EQ(Letters(map), (std::map<char, std::string>{{'C', "/"}, {'D', "/srv/films"}}));
  // Moved (mount --move): the same filesystem, the same letter, its new place.
  map.Update(Table({kRoot, "30 22 8:17 / /media/disk rw - ext4 /dev/sdb1 rw"}), inspect.Get());
  EXPECT_EQ(Letters(map), (std::map<char, std::string>{{'C', "/"}, {'D', "/media/disk"}}));
  EXPECT_FALSE(map.Find(4)->substLike);
}

TEST(DriveMap, LettersStayWithTheirFilesystemsAndFreedOnesAreFreeAgain) {
  FakeInspector inspect;
  const std::string shm = "40 22 0:40 / /dev/shm rw - tmpfs tmpfs rw";
  const std::string scratch = "41 22 0:41 / /srv/scratch rw - tmpfs tmpfs rw";
  const std::string usb = "42 22 8:33 / /media/usb rw - vfat /dev/sdc1 rw";
  const std::string nas = "43 22 0:43 / /mnt/nas rw - nfs4 nas:/x rw";
  DriveMap map = DriveMap::FromMountTable(Table({kRoot, shm, scratch}), inspect.Get());
  ASSERT_EQ(Letters(map), (std::map<char, std::string>{{'C', "/"}, {'D', "/dev/shm"}, {'E', "/srv/scratch"}}));
  // A block device mounted now: a fresh map would put it first; the drives
  // already lettered keep their letters, and it takes the next free one.
  map.Update(Table({kRoot, shm, scratch, usb}), inspect.Get());
  EXPECT_EQ(Letters(map), (std::map<char, std::string>{
                              {'C', "/"}, {'D', "/dev/shm"}, {'E', "/srv/scratch"}, {'F', "/media/usb"}}));
  EXPECT_EQ(Letters(DriveMap::FromMountTable(Table({kRoot, shm, scratch, usb}), inspect.Get())),
            (std::map<char, std::string>{{'C', "/"}, {'D', "/media/usb"}, {'E', "/dev/shm"}, {'F', "/srv/scratch"}}));

  // D:'s filesystem goes: D: is free, and the share that comes takes it.
  map.Update(Table({kRoot, scratch, usb, nas}), inspect.Get());
  EXPECT_EQ(Letters(map), (std::map<char, std::string>{
                              {'C', "/"}, {'D', "/mnt/nas"}, {'E', "/srv/scratch"}, {'F', "/media/usb"}}));
  // Another stick on the same mount point is another filesystem: the stick's
  // letter went with it, the new one takes the lowest free letter.
  map.Update(Table({kRoot, scratch, nas}), inspect.Get());
  map.Update(Table({kRoot, scratch, nas, "44 22 8:49 / /media/usb rw - vfat /dev/sdd1 rw", shm}), inspect.Get());
  EXPECT_EQ(Letters(map), (std::map<char, std::string>{
                              {'C', "/"},
                              {'D', "/mnt/nas"},
                              {'E', "/srv/scratch"},
                              {'F', "/media/usb"},
                              {'G', "/dev/shm"}}));
  EXPECT_EQ(map.Find(6)->mount.source, "/dev/sdd1");

  // A device number handed out again, under another type, while the table
  // was not read: not the filesystem the letter stood for.
  map.Update(Table({kRoot, "45 22 0:41 / /srv/scratch rw - fuse.fuseiso fuseiso rw", nas}), inspect.Get());
  EXPECT_EQ(Letters(map), (std::map<char, std::string>{{'C', "/"}, {'D', "/mnt/nas"}, {'E', "/srv/scratch"}}));
  EXPECT_EQ(map.Find(5)->mount.fsType, "fuse.fuseiso");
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

TEST(DriveMap, NothingPastZAndWhatGotNoLetterIsTold) {
  std::vector<std::string> lines{kRoot};
  for (int i = 0; i < 30; ++i) {
    lines.push_back(std::to_string(100 + i) + " 22 0:" + std::to_string(100 + i) + " / /mnt/t" + std::to_string(i) +
                    " rw - tmpfs tmpfs rw");
  }
  DriveMap map = DriveMap::FromMountTable(Table(lines), FakeInspector{}.Get());
  const auto letters = Letters(map);
  ASSERT_EQ(letters.size(), 24u);
  EXPECT_EQ(letters.at('Z'), "/mnt/t22");
  std::vector<std::string> unlettered;
  for (const UnletteredMount& u : map.Unlettered()) {
    EXPECT_EQ(u.why, NoLetterReason::NoneLeft);
    unlettered.push_back(u.mount.target);
  }
  EXPECT_EQ(unlettered, (std::vector<std::string>{"/mnt/t23", "/mnt/t24", "/mnt/t25", "/mnt/t26", "/mnt/t27",
                                                  "/mnt/t28", "/mnt/t29"}));
  // A letter freed goes to the first that waited; the list follows.
  lines.erase(lines.begin() + 5);  // /mnt/t4, E:
  map.Update(Table(lines), FakeInspector{}.Get());
  EXPECT_EQ(Letters(map).at('H'), "/mnt/t23");
  EXPECT_EQ(map.Unlettered().size(), 6u);
  EXPECT_EQ(map.Unlettered().front().mount.target, "/mnt/t24");
  // With the setting the letters are the user's: nothing is said to be left out.
  EXPECT_TRUE(DriveMap::FromSetting("D=/mnt/t0", Table(lines), FakeInspector{}.Get()).Unlettered().empty());
}

TEST(DriveMap, FuseMountsAreNeitherBlockDevicesNorOtherUsersDrives) {
  // A user's FUSE servers, named after the root disk as anyone may name them,
  // mounted before a real disk that comes after them in the table.
  std::vector<std::string> lines{kRoot};
  for (int i = 0; i < 23; ++i) {
    lines.push_back(std::to_string(100 + i) + " 22 0:" + std::to_string(100 + i) + " / /home/eve/f" +
                    std::to_string(i) + " rw - fuse.tarvole /dev/nvme0n1p2 rw,user_id=1000,group_id=1000");
  }
  lines.push_back("200 22 8:17 / /mnt/disk rw - ext4 /dev/sdb1 rw");
  const auto table = Table(lines);
  struct Case {
    const char* who;
    MountViewer viewer;
    std::size_t letters;
    std::size_t othersFuse;
  };
  const Case cases[] = {
      // root, as the kernel lets it in without allow_other: not at all
      {"root", {0u, 0u}, 2, 23},
      {"another user", {1001u, 1001u}, 2, 23},
      {"the same user in another group", {1000u, 1001u}, 2, 23},
      // the user who mounted them: they are hers, block devices first all the same
      {"their owner", {1000u, 1000u}, 24, 0},
      {"a recorded table, no viewer", {}, 24, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    const DriveMap map = DriveMap::FromMountTable(table, FakeInspector{}.Get(), c.viewer);
    const auto letters = Letters(map);
    EXPECT_EQ(letters.size(), c.letters);
    EXPECT_EQ(letters.at('D'), "/mnt/disk");
    std::size_t others = 0;
    for (const UnletteredMount& u : map.Unlettered()) others += u.why == NoLetterReason::OtherUsersFuse;
    EXPECT_EQ(others, c.othersFuse);
  }
  // allow_other lets everyone in.
  const auto shared =
      Table({kRoot, "100 22 0:100 / /srv/f rw - fuse.tarvole /dev/sda rw,user_id=1000,group_id=1000,allow_other"});
  EXPECT_EQ(Letters(DriveMap::FromMountTable(shared, FakeInspector{}.Get(), MountViewer{0u, 0u})).size(), 2u);

  // Named after a device, a FUSE, network or memory filesystem is none.
  for (const char* line : {"1 0 0:50 / /f rw - fuse.x /dev/sda rw", "1 0 0:50 / /f rw - tmpfs /dev/sda rw",
                           "1 0 0:50 / /f rw - nfs4 /dev/sda rw"}) {
    EXPECT_FALSE(IsOnBlockDevice(Table({line}).front())) << line;
  }
  for (const char* line : {"1 0 8:1 / /f rw - ext4 /dev/sda1 rw", "1 0 0:50 / /f rw - btrfs /dev/sda2 rw",
                           "1 0 8:1 / /f rw - fuseblk /dev/sda1 rw,user_id=0,group_id=0"}) {
    EXPECT_TRUE(IsOnBlockDevice(Table({line}).front())) << line;
  }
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

// A map keeps only the letters it uses: the ones past its highest, and the
// numbers that are no letter at all, are no drive and have no directory, and
// a letter freed by the table's change is free again for the next filesystem.
TEST(DriveMap, LettersPastTheHighestUsedAreNoDrives) {
  const auto table = Table({kRoot, "30 22 8:1 / /home rw - ext4 /dev/sda1 rw"});
  FakeInspector inspect;
  const DriveMap high = DriveMap::FromSetting("Z=/home", table, inspect.Get());
  EXPECT_EQ(Letters(high), (std::map<char, std::string>{{'Z', "/home"}}));
  for (const std::uint8_t d : std::initializer_list<std::uint8_t>{0, 3, 25, 27, 255}) {
    EXPECT_EQ(high.Find(d), nullptr) << int{d};
    EXPECT_EQ(high.Directory(d), "") << int{d};
  }
  DriveMap low = DriveMap::FromMountTable(table, inspect.Get());
  EXPECT_EQ(Letters(low), (std::map<char, std::string>{{'C', "/"}, {'D', "/home"}}));
  EXPECT_EQ(low.Directory(5), "");
  EXPECT_EQ(low.DriveHolding("/home/jean"), std::optional<std::uint8_t>(4));
  low.Update(Table({kRoot}), inspect.Get());
  EXPECT_EQ(Letters(low), (std::map<char, std::string>{{'C', "/"}}));
  EXPECT_EQ(low.DriveHolding("/home/jean"), std::optional<std::uint8_t>(3));
  low.Update(Table({kRoot, "31 22 0:31 / /srv rw - tmpfs tmpfs rw"}), inspect.Get());
  EXPECT_EQ(Letters(low), (std::map<char, std::string>{{'C', "/"}, {'D', "/srv"}}));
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

TEST(DriveMap, CurrentDriveIsTheOneOfTheWorkingDirectorysFilesystem) {
  const auto table = Table({
      kRoot,
      "30 22 8:1 / /home rw - ext4 /dev/sda1 rw",
      "31 30 8:2 / /home/jean/data rw - ext4 /dev/sdb1 rw",
      "32 22 0:32 / /tmp rw - tmpfs tmpfs rw",
      "33 32 259:2 /srv /tmp/racine rw - ext4 /dev/nvme0n1p2 rw",  // the root disk, bound under /tmp
      "34 22 8:1 /jean/docs /srv/docs rw - ext4 /dev/sda1 rw",    // a directory of /home's disk
      "35 22 0:35 /@home /srv/home rw - btrfs /dev/sdc1 rw,subvol=/@home",
      "36 22 0:35 /@ /mnt/btrfs rw - btrfs /dev/sdc1 rw,subvol=/@",
  });
  const DriveMap map = DriveMap::FromMountTable(table, FakeInspector{}.Get());
  ASSERT_EQ(Letters(map), (std::map<char, std::string>{
                              {'C', "/"},
                              {'D', "/home"},
                              {'E', "/home/jean/data"},
                              {'F', "/srv/home"},
                              {'G', "/tmp"}}));
  auto mount = [&table](int id) {
    for (const MountEntry& e : table) {
      if (e.id == id) return e;
    }
    return MountEntry{};
  };
  struct Case {
    int mount;  // the working directory's, as the kernel says
    const char* cwd;
    std::optional<std::uint8_t> drive;
  };
  const Case cases[] = {
      {22, "/usr/lib", 3},
      {30, "/home/jean", 4},
      {31, "/home/jean/data/x", 5},
      // in a bind mount of D:'s filesystem: D:, whatever the path says
      {34, "/srv/docs/lettres", 4},
      // in the root disk bound below the tmpfs: C:, not the tmpfs's G:
      {33, "/tmp/racine/x", 3},
      {32, "/tmp/x", 7},
      // another subvolume of F:'s filesystem
      {36, "/mnt/btrfs/y", 6},
  };
  for (const Case& c : cases) EXPECT_EQ(map.DriveOfFilesystem(mount(c.mount), c.cwd), c.drive) << c.cwd;
  EXPECT_EQ(map.DriveOfFilesystem(Table({"40 22 0:99 / /x rw - tmpfs tmpfs rw"}).front(), "/x"), std::nullopt);

  // Of several letters of one filesystem, the one whose directory holds the
  // place; else the lowest.
  const DriveMap setting = DriveMap::FromSetting("D=/home;E=/home/jean/docs;F=/srv/docs/lettres", table,
                                                 FakeInspector{}.Get());
  const Case chosen[] = {
      {30, "/home/paul", 4},
      {30, "/home/jean/docs/a", 5},
      {34, "/srv/docs/lettres/b", 6},  // /jean/docs/lettres of the disk
      {34, "/srv/docs/factures", 5},   // /jean/docs/factures: inside E:'s directory
  };
  for (const Case& c : chosen) EXPECT_EQ(setting.DriveOfFilesystem(mount(c.mount), c.cwd), c.drive) << c.cwd;
  const DriveMap only = DriveMap::FromSetting("E=/home/jean/docs", table, FakeInspector{}.Get());
  EXPECT_EQ(only.DriveOfFilesystem(mount(30), "/home/paul"), 5) << "the filesystem's only letter";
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
