// Mount table text -> our reader and libmount's, which must agree on every
// input libmount takes as mountinfo -> the drive map, by default and from a
// TARVOLE_DRIVES value. The input is the table, then after a 00h byte the
// setting; both readers are also given the whole input, zero bytes and all.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <string>

#include "FuzzArguments.h"
#include "platform/linux/disks/DriveMap.h"
#include "platform/linux/disks/FilesystemKinds.h"
#include "platform/linux/disks/MountCandidates.h"
#include "platform/linux/disks/MountTable.h"
#include "support/MountTableOracle.h"

using namespace tarvole;

namespace {

// One file in memory per process, written again for each input; the host
// reads it by name, as it reads the live table.
int TableFd() {
  static const int fd = memfd_create("mountinfo", MFD_CLOEXEC);
  return fd;
}

std::string TablePath() { return "/proc/self/fd/" + std::to_string(TableFd()); }

void WriteTable(const std::string& text) {
  if (TableFd() < 0 || ftruncate(TableFd(), 0) != 0) return;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = pwrite(TableFd(), text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// A world without a filesystem: what a path is follows from its name, so each
// kind of answer turns up.
PathFacts Inspect(const std::string& path) {
  const std::string normal = NormalisePath(path);
  if (normal.empty() || path.find("missing") != std::string::npos) return {PathKind::Missing, ""};
  if (path.find("file") != std::string::npos) return {PathKind::Other, normal};
  if (path.find("stuck") != std::string::npos) return {};
  return {PathKind::Directory, normal};
}

void RequireSane(const DriveMap& map, bool fromSetting) {
  std::set<std::string> directories;
  std::set<std::pair<std::uint32_t, std::uint32_t>> filesystems;
  for (std::uint8_t d = 0; d <= 30; ++d) {
    const DriveSlot* slot = map.Find(d);
    if (d < 3 || d > 26) {
      fuzzing::Require(slot == nullptr);
      continue;
    }
    if (slot == nullptr) continue;
    fuzzing::Require(slot->present && !slot->directory.empty());
    // A drive sits on the mount that holds it.
    fuzzing::Require(IsWithin(slot->path, slot->mount.target) || slot->path == slot->mount.target);
    // The default map gives a mount point one letter, a filesystem one
    // letter, and a container's overlay none.
    if (!fromSetting) {
      fuzzing::Require(directories.insert(slot->directory).second);
      fuzzing::Require(filesystems.emplace(slot->mount.major, slot->mount.minor).second);
      fuzzing::Require(slot->mount.fsType != "overlay" || slot->mount.target == "/");
    }
  }
  for (const char* path : {"/", "/home/user", "/mnt/x/y", ""}) {
    const auto drive = map.DriveHolding(path);
    fuzzing::Require(!drive || map.Find(*drive) != nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  WriteTable(input.substr(0, split));
  const std::string setting = split == std::string::npos ? "" : input.substr(split + 1);

  if (const auto theirs = testing::LibmountReading(input)) {
    fuzzing::Require(testing::DifferenceFromLibmount(ParseMountTable(input), *theirs).empty());
  }
  const std::string text = input.substr(0, split);
  if (const auto theirs = testing::LibmountReading(text)) {
    fuzzing::Require(testing::DifferenceFromLibmount(ParseMountTable(text), *theirs).empty());
  }
  const std::vector<MountEntry> table = ReadMountTable(TablePath());
  fuzzing::Require(testing::DifferenceFromLibmount(table, ParseMountTable(text)).empty());
  for (const MountEntry& e : table) fuzzing::Require(!e.target.empty() && !e.root.empty());
  const auto visible = VisibleIndices(table);
  fuzzing::Require(visible.size() <= table.size());
  for (const std::size_t i : visible) fuzzing::Require(i < table.size());
  // The candidates decide what can be seen as the drive map does, and give
  // it the same letters, but where a filesystem has more mounts than are kept.
  std::vector<MountLink> links;
  for (const MountEntry& e : table) links.push_back({e.id, e.parentId, std::hash<std::string_view>{}(e.target)});
  const std::vector<char> seen = SeenMounts(links);
  std::size_t seenCount = 0;
  for (const char s : seen) seenCount += s != 0;
  fuzzing::Require(seenCount == visible.size());
  for (const std::size_t i : visible) fuzzing::Require(seen[i] != 0);
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> perFilesystem;
  std::size_t most = 0;
  for (const MountEntry& e : table) most = std::max(most, ++perFilesystem[{e.major, e.minor}]);
  if (most <= MountCandidates::kBestPerFilesystem) {
    MountCandidates candidates;
    for (const MountEntry& e : table) candidates.Add(e);
    const DriveMap whole = DriveMap::FromMountTable(table, Inspect);
    const DriveMap boiled = DriveMap::FromMountTable(candidates.Take(), Inspect);
    for (std::uint8_t d = 3; d <= 26; ++d) {
      fuzzing::Require(whole.Directory(d) == boiled.Directory(d));
      fuzzing::Require((whole.Find(d) == nullptr) == (boiled.Find(d) == nullptr));
    }
  }

  DriveMap byDefault = DriveMap::FromMountTable(table, Inspect);
  RequireSane(byDefault, false);
  // Asked in batches or one by one, the same letters.
  const DriveMap batched = DriveMap::FromMountTable(table, PathBatchInspector([](const std::vector<std::string>& paths) {
    std::vector<PathFacts> out;
    for (const std::string& p : paths) out.push_back(Inspect(p));
    return out;
  }));
  for (std::uint8_t d = 3; d <= 26; ++d) {
    fuzzing::Require((batched.Find(d) == nullptr) == (byDefault.Find(d) == nullptr));
    if (batched.Find(d)) fuzzing::Require(batched.Find(d)->directory == byDefault.Find(d)->directory);
  }
  // Letters stay put: the same table again changes no letter.
  std::string before[27];
  for (std::uint8_t d = 3; d <= 26; ++d) before[d] = byDefault.Find(d) ? byDefault.Find(d)->directory : "";
  byDefault.Update(table, Inspect);
  RequireSane(byDefault, false);
  for (std::uint8_t d = 3; d <= 26; ++d) {
    fuzzing::Require(before[d] == (byDefault.Find(d) ? byDefault.Find(d)->directory : ""));
  }
  // What got no letter for want of one: every letter was taken, and it is no
  // lettered filesystem.
  for (const UnletteredMount& u : byDefault.Unlettered()) {
    if (u.why != NoLetterReason::NoneLeft) continue;
    for (std::uint8_t d = 3; d <= 26; ++d) {
      fuzzing::Require(byDefault.Find(d) != nullptr || d == 3);
      fuzzing::Require(!byDefault.Find(d) || FilesystemOf(byDefault.Find(d)->mount) != FilesystemOf(u.mount));
    }
  }
  // Half the mounts gone: a filesystem still lettered keeps its letter.
  std::map<std::pair<std::uint64_t, std::string>, std::uint8_t> letterOf;
  for (std::uint8_t d = 3; d <= 26; ++d) {
    if (const DriveSlot* slot = byDefault.Find(d)) letterOf[{FilesystemOf(slot->mount), slot->mount.fsType}] = d;
  }
  std::vector<MountEntry> half;
  for (std::size_t i = 0; i < table.size(); i += 2) half.push_back(table[i]);
  DriveMap shrunk = byDefault;
  shrunk.Update(half, Inspect);
  RequireSane(shrunk, false);
  for (std::uint8_t d = 4; d <= 26; ++d) {
    if (!shrunk.Find(d)) continue;
    const auto it = letterOf.find({FilesystemOf(shrunk.Find(d)->mount), shrunk.Find(d)->mount.fsType});
    if (it != letterOf.end() && it->second != 3) fuzzing::Require(it->second == d);
  }
  // A table that is gone (unreadable) leaves no drive standing.
  byDefault.Update({}, Inspect);
  for (std::uint8_t d = 3; d <= 26; ++d) fuzzing::Require(byDefault.Find(d) == nullptr);

  for (const auto& [letter, directory] : ParseDriveSetting(setting)) {
    fuzzing::Require(letter >= 'C' && letter <= 'Z' && !directory.empty() && directory[0] == '/');
  }
  DriveMap fromSetting = DriveMap::FromSetting(setting, table, Inspect);
  RequireSane(fromSetting, true);
  fromSetting.Update(table, Inspect);
  RequireSane(fromSetting, true);
  return 0;
}
