// The mount table boiled down to its candidates gives the drive map the same
// letters as the whole table: on the recorded tables, on tables of thousands
// of mounts, through mounts coming and going, for TARVOLE_DRIVES; and what
// can be seen is decided as the drive map decides it, on every table of a
// random few thousand.
#include "platform/linux/disks/MountCandidates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include "platform/linux/disks/DriveMap.h"
#include "platform/linux/disks/MountTable.h"

namespace tarvole::testing {
namespace {

const std::string kFixtures = (std::filesystem::path(__FILE__).parent_path() / "../../../fixtures/mountinfo").string();

std::vector<MountEntry> Candidates(const std::vector<MountEntry>& table, MountWants wants = {}) {
  MountCandidates candidates(std::move(wants));
  for (const MountEntry& e : table) candidates.Add(e);
  return candidates.Take();
}

// Every path is a directory but those named files.
PathInspector Inspector(std::set<std::string> files) {
  return [files](const std::string& path) {
    return files.count(path) ? PathFacts{PathKind::Other, path} : PathFacts{PathKind::Directory, path};
  };
}

// Each letter's directory, and the mount it shows when it shows one.
std::string Describe(const DriveMap& map) {
  std::string out;
  for (std::uint8_t d = 3; d <= 26; ++d) {
    out += static_cast<char>('A' + d - 1);
    out += "=" + map.Directory(d);
    if (const DriveSlot* s = map.Find(d)) {
      out += " [" + std::to_string(s->mount.id) + " " + s->mount.target + " " + s->path +
             (s->substLike ? " subst" : "") + "]";
    }
    out += "\n";
  }
  for (const UnletteredMount& u : map.Unlettered()) {
    out += "no letter: " + std::to_string(u.mount.id) + " " + u.mount.target + " " +
           std::to_string(static_cast<int>(u.why)) + "\n";
  }
  return out;
}

// The default map and the setting's map of `table` and of its candidates,
// at first and after the table has become `next`.
void ExpectSameMaps(const std::vector<MountEntry>& table, const std::vector<MountEntry>& next,
                    const std::set<std::string>& files, const std::string& setting, const std::string& what) {
  SCOPED_TRACE(what);
  const PathInspector inspect = Inspector(files);
  DriveMap whole = DriveMap::FromMountTable(table, inspect);
  DriveMap boiled = DriveMap::FromMountTable(Candidates(table), inspect);
  ASSERT_EQ(Describe(boiled), Describe(whole));
  MountWants letters;
  for (std::uint8_t d = 3; d <= 26; ++d) {
    if (!whole.Directory(d).empty()) letters.targets.push_back(whole.Directory(d));
  }
  whole.Update(next, inspect);
  boiled.Update(Candidates(next, letters), inspect);
  ASSERT_EQ(Describe(boiled), Describe(whole)) << "after the change";

  MountWants within;
  for (const auto& [letter, directory] : ParseDriveSetting(setting)) within.within.push_back(directory);
  DriveMap chosen = DriveMap::FromSetting(setting, table, inspect);
  DriveMap chosenBoiled = DriveMap::FromSetting(setting, Candidates(table, within), inspect);
  ASSERT_EQ(Describe(chosenBoiled), Describe(chosen)) << "the setting";
  chosen.Update(next, inspect);
  chosenBoiled.Update(Candidates(next, within), inspect);
  ASSERT_EQ(Describe(chosenBoiled), Describe(chosen)) << "the setting, after the change";
}

std::vector<MountEntry> Table(const std::string& text) { return ParseMountTable(text); }

TEST(MountCandidates, RecordedTablesGiveTheSameLetters) {
  for (const auto& file : std::filesystem::directory_iterator(kFixtures)) {
    if (file.path().extension() != ".mountinfo") continue;
    const auto table = ReadMountTable(file.path().string());
    ASSERT_FALSE(table.empty());
    // The table without its last few mounts, then with them back.
    const std::vector<MountEntry> fewer(table.begin(), table.end() - std::min<std::size_t>(table.size(), 5));
    const std::set<std::string> files{"/etc/hosts", "/etc/hostname", "/etc/resolv.conf"};
    const std::string setting = "D=/home/jean;E=/srv/k00/volumes/app;F=/mnt;G=/run/user/1000/x;H=/";
    ExpectSameMaps(table, fewer, files, setting, file.path().filename().string());
    ExpectSameMaps(fewer, table, files, setting, file.path().filename().string() + ", growing");
  }
}

// Thousands of bind mounts of a few filesystems, some of them files, some
// stacked on others, among whole filesystems that come and go.
std::string BusyHost(int binds, bool withUsb) {
  std::string text = "22 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
                     "23 22 0:5 / /proc rw - proc proc rw\n"
                     "24 22 259:3 / /home rw - ext4 /dev/nvme0n1p3 rw\n"
                     "25 22 0:30 / /run rw - tmpfs tmpfs rw\n";
  for (int i = 0; i < binds; ++i) {
    const std::string n = std::to_string(i);
    const int id = 100 + i;
    // The root disk, the home disk, and a disk only ever seen bound in.
    const char* device = i % 3 == 0 ? "259:2" : i % 3 == 1 ? "259:3" : "8:17";
    const std::string target = i % 50 == 7 ? "/srv/b" + std::to_string(i - 1) : "/srv/b" + n;
    text += std::to_string(id) + " " + (i % 50 == 7 ? std::to_string(id - 1) : "22") + " " + device + " /d" + n + " " +
            target + " rw - ext4 /dev/x" + std::to_string(i % 3) + " rw\n";
    if (i % 400 == 5) text += std::to_string(20000 + i) + " 22 0:" + std::to_string(60 + i) + " / /srv/t" + n + " rw - tmpfs tmpfs rw\n";
  }
  // A disk mounted whole far down, and bound in at many shorter places:
  // its letter is the whole mount's.
  for (int i = 0; i < 12; ++i) {
    text += std::to_string(31000 + i) + " 22 8:49 /e /e" + std::to_string(i) + " rw - xfs /dev/sdd1 rw\n";
  }
  text += "31100 22 8:49 / /mnt/a/very/long/way/down/to/the/whole/disk rw - xfs /dev/sdd1 rw\n";
  if (withUsb) {
    text += "30000 22 8:33 / /media/usb rw - vfat /dev/sdc1 rw\n";
  } else {
    // The disk seen only through bind mounts is now mounted whole, and bound
    // in at shorter places: its letter stays where it was.
    text += "30002 22 8:17 / /z rw - ext4 /dev/x2 rw\n";
    for (int i = 0; i < 10; ++i) text += std::to_string(30010 + i) + " 22 8:17 /q /q" + std::to_string(i) + " rw - ext4 /dev/x2 rw\n";
  }
  text += "30001 22 8:17 /d2 /a rw - ext4 /dev/x2 rw\n";
  return text;
}

TEST(MountCandidates, ThousandsOfBindMountsGiveTheSameLettersFromAFewEntries) {
  const auto table = Table(BusyHost(3000, true));
  const auto next = Table(BusyHost(2990, false));
  // The shortest mounts of the disk seen only through bind mounts are files.
  const std::set<std::string> files{"/a", "/srv/b2", "/srv/b5", "/srv/b8"};
  ExpectSameMaps(table, next, files, "D=/srv/b4/x;E=/srv;F=/media/usb/y", "a busy host");
  // What is kept does not grow with the table.
  const std::size_t kept = Candidates(table).size();
  EXPECT_LT(kept, 60u);
  EXPECT_EQ(Candidates(Table(BusyHost(12000, true))).size(), kept + 22);  // one more tmpfs each 400
}

TEST(MountCandidates, FilesystemsPastZAreTheSameOnes) {
  std::string text = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    // Each tmpfs also bound in at a shorter place, and a FUSE mount of
    // another user's among them.
    text += std::to_string(100 + i) + " 22 0:" + std::to_string(50 + i) + " / /srv/ram" + n + " rw - tmpfs tmpfs rw\n";
    text += std::to_string(200 + i) + " 22 0:" + std::to_string(50 + i) + " /sub /r" + n + " rw - tmpfs tmpfs rw\n";
  }
  text += "300 22 0:99 / /mnt/fuse rw,nosuid - fuse.sshfs host: rw,user_id=4242,group_id=4242\n";
  const auto table = Table(text);
  const auto fewer = Table(text.substr(0, text.size() / 2 + text.substr(text.size() / 2).find('\n') + 1));
  const PathInspector inspect = Inspector({});
  const MountViewer viewer{1000, 1000};
  EXPECT_EQ(Describe(DriveMap::FromMountTable(Candidates(table), inspect, viewer)),
            Describe(DriveMap::FromMountTable(table, inspect, viewer)));
  EXPECT_FALSE(DriveMap::FromMountTable(table, inspect, viewer).Unlettered().empty());
  ExpectSameMaps(table, fewer, {}, "D=/srv/ram3", "forty filesystems");
}

TEST(MountCandidates, MountsStackedOnAWantedDirectoryAndAboveIt) {
  // A letter's directory under a mount that came later: the one on top shows.
  const std::string base = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                           "30 22 0:40 / /mnt rw - tmpfs tmpfs rw\n"
                           "31 30 8:2 / /mnt/disk rw - ext4 /dev/sda2 rw\n";
  const std::string over = base + "32 31 8:3 / /mnt/disk rw - ext4 /dev/sda3 rw\n"
                                  "33 22 0:41 / /mnt rw - tmpfs tmpfs rw\n";
  ExpectSameMaps(Table(base), Table(over), {}, "D=/mnt/disk;E=/mnt/disk/a/b;F=/mnt", "stacked mounts");
  ExpectSameMaps(Table(over), Table(base), {}, "D=/mnt/disk;E=/mnt/disk/a/b;F=/mnt", "stacked mounts going");
}

// Random tables: ids from a small range (so that some repeat and some
// parents are missing or loop), mount points from a handful.
TEST(MountCandidates, WhatCanBeSeenIsDecidedAsTheDriveMapDecidesIt) {
  std::mt19937 random(25);
  const char* targets[] = {"/", "/a", "/a/b", "/c", "/a/b/c", "/d"};
  for (int round = 0; round < 3000; ++round) {
    std::vector<MountEntry> table;
    std::vector<MountLink> links;
    const int n = 1 + static_cast<int>(random() % 14);
    for (int i = 0; i < n; ++i) {
      MountEntry e;
      e.id = 1 + static_cast<int>(random() % 12);
      e.parentId = static_cast<int>(random() % 14);
      e.target = targets[random() % 6];
      table.push_back(e);
      links.push_back({e.id, e.parentId, std::hash<std::string_view>{}(e.target)});
    }
    std::vector<char> expected(table.size(), 0);
    for (const std::size_t i : VisibleIndices(table)) expected[i] = 1;
    ASSERT_EQ(SeenMounts(links), expected) << "round " << round;
  }
}

}  // namespace
}  // namespace tarvole::testing
