// The numbers the host gives as the drives' volume identities: one per
// filesystem the map shows, the same under every letter of it and from one
// reading of the table to the next, and a new one for a filesystem that comes
// anew, even under a device number handed out again.
#include "platform/linux/disks/VolumeSerials.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/linux/disks/DriveMap.h"
#include "platform/linux/disks/MountTable.h"

namespace tarvole::testing {
namespace {

std::vector<MountEntry> Table(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return ParseMountTable(text);
}

PathInspector AllDirectories() {
  return [](const std::string& path) { return PathFacts{PathKind::Directory, path}; };
}

const std::string kRoot = "22 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw";
const std::string kDisk = "30 22 8:17 / /mnt/disk rw - ext4 /dev/sdb1 rw";
const std::string kTwin = "31 22 8:33 / /mnt/twin rw - ext4 /dev/sdc1 rw";
const std::string kRam = "32 22 0:40 / /mnt/ram rw - tmpfs tmpfs rw";

std::uint64_t Of(const VolumeSerials& serials, const DriveMap& map, char letter) {
  const DriveSlot* slot = map.Find(*DriveOfLetter(letter));
  return slot ? serials.Of(slot->mount) : 0;
}

TEST(VolumeSerials, OneNumberPerFilesystemKeptWhileItStays) {
  DriveMap map = DriveMap::FromMountTable(Table({kRoot, kDisk, kTwin, kRam}), AllDirectories());
  VolumeSerials serials;
  serials.Update(map);
  const std::set<std::uint64_t> numbers{Of(serials, map, 'C'), Of(serials, map, 'D'), Of(serials, map, 'E'),
                                        Of(serials, map, 'F')};
  EXPECT_EQ(numbers.size(), 4u) << "two disks made alike are two filesystems";
  EXPECT_EQ(numbers.count(0), 0u);
  const std::uint64_t disk = Of(serials, map, 'D'), ram = Of(serials, map, 'F');

  // Bound elsewhere, read again: the same numbers.
  map.Update(Table({kRoot, kDisk, kTwin, kRam, "33 22 8:17 /films /srv/films rw - ext4 /dev/sdb1 rw"}),
             AllDirectories());
  serials.Update(map);
  EXPECT_EQ(Of(serials, map, 'D'), disk);
  EXPECT_EQ(Of(serials, map, 'F'), ram);

  // The tmpfs gone and its device number given to a FUSE server, between two
  // readings: another filesystem, another number.
  map.Update(Table({kRoot, kDisk, kTwin, "34 22 0:40 / /mnt/ram rw - fuse.sshfs a@b: rw"}), AllDirectories());
  serials.Update(map);
  EXPECT_NE(Of(serials, map, 'F'), ram);
  EXPECT_NE(Of(serials, map, 'F'), 0u);
  // Gone, then back: a number it never had.
  map.Update(Table({kRoot, kTwin}), AllDirectories());
  serials.Update(map);
  map.Update(Table({kRoot, kTwin, kDisk}), AllDirectories());
  serials.Update(map);
  EXPECT_NE(Of(serials, map, 'D'), disk);
  EXPECT_EQ(serials.Of(Table({"40 22 0:99 / /x rw - tmpfs tmpfs rw"}).front()), 0u) << "on no letter";

  // Several letters of one filesystem: one number.
  const DriveMap setting = DriveMap::FromSetting("D=/mnt/twin;E=/mnt/twin/photos;F=/mnt/disk",
                                                 Table({kRoot, kDisk, kTwin}), AllDirectories());
  VolumeSerials of;
  of.Update(setting);
  EXPECT_EQ(Of(of, setting, 'D'), Of(of, setting, 'E'));
  EXPECT_NE(Of(of, setting, 'D'), Of(of, setting, 'F'));
}

}  // namespace
}  // namespace tarvole::testing
