#include "platform/linux/disks/DriveMap.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "platform/linux/disks/FilesystemKinds.h"
#include "platform/linux/disks/MountVisibility.h"

namespace tarvole {
namespace {

enum Group { kLocalBlock = 0, kNetwork = 1, kOther = 2 };

// By what holds the filesystem up, not by what its source says: a FUSE
// server may name itself after any device.
Group GroupOf(const MountEntry& e) {
  if (IsNetworkFilesystem(e.fsType)) return kNetwork;
  if (IsOnBlockDevice(e)) return kLocalBlock;
  return kOther;
}

// Where a path lies in the filesystem of the mount that holds it: the mount's
// own root, then the rest of the path below the mount point.
std::string PlaceInFilesystem(const MountEntry& mount, const std::string& path) {
  const std::string rest = mount.target == "/" ? path : path.substr(mount.target.size());
  if (mount.root == "/" || mount.root.empty()) return rest.empty() ? "/" : rest;
  return rest == "/" ? mount.root : mount.root + rest;
}

// Each running container has one, and it only shows the space of the disk
// beneath it, which has a letter of its own.
bool IsContainerOverlay(const MountEntry& e) {
  return (e.fsType == "overlay" || e.fsType == "fuse.fuse-overlayfs") && e.target != "/";
}

// Mounts that can hold files of the user, so the default map may letter them.
bool MayHoldLetter(const MountEntry& e) {
  return !IsPseudoFilesystem(e.fsType) && !IsUnderKernelTree(e.target) && !IsSnapImage(e) && !IsContainerOverlay(e);
}

// Only a bind mount can put a file on a file, and the mount table does not
// tell files from directories: such a mount point has to be asked.
bool MayBeFile(const MountEntry& e) { return !ShowsWholeFilesystem(e); }

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// What the paths are, asked at most once each while one map is made, and as
// few batches as the order of the questions allows.
class Answers {
 public:
  explicit Answers(const PathBatchInspector& inspect) : inspect_(inspect) {}

  void Ask(const std::vector<std::string>& paths) {
    std::vector<std::string> fresh;
    for (const std::string& p : paths) {
      if (known_.emplace(p, PathFacts{}).second) fresh.push_back(p);
    }
    if (fresh.empty() || !inspect_) return;
    std::vector<PathFacts> facts = inspect_(fresh);
    for (std::size_t i = 0; i < fresh.size() && i < facts.size(); ++i) known_[fresh[i]] = std::move(facts[i]);
  }
  // Unasked, or never answered: no answer.
  const PathFacts& Of(const std::string& path) const {
    static const PathFacts none;
    const auto it = known_.find(path);
    return it == known_.end() ? none : it->second;
  }

 private:
  const PathBatchInspector& inspect_;
  std::unordered_map<std::string, PathFacts> known_;
};

PathBatchInspector OneByOne(const PathInspector& inspect) {
  return [&inspect](const std::vector<std::string>& paths) {
    std::vector<PathFacts> out;
    out.reserve(paths.size());
    for (const std::string& p : paths) out.push_back(inspect ? inspect(p) : PathFacts{});
    return out;
  };
}

}  // namespace

std::vector<std::size_t> VisibleIndices(const std::vector<MountEntry>& table) {
  // Each mount point by a number of its own: the same number for the same
  // path, and only for it.
  std::unordered_map<std::string_view, std::uint64_t> pathNumbers;
  pathNumbers.reserve(table.size());
  std::vector<MountLink> links;
  links.reserve(table.size());
  for (const MountEntry& e : table) {
    const std::uint64_t number = pathNumbers.try_emplace(e.target, pathNumbers.size()).first->second;
    links.push_back({e.id, e.parentId, number});
  }
  const std::vector<char> seen = SeenMounts(links);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (seen[i]) out.push_back(i);
  }
  return out;
}

std::vector<std::pair<char, std::string>> ParseDriveSetting(const std::string& value) {
  std::vector<std::pair<char, std::string>> out;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    const std::string entry = Trim(value.substr(start, end - start));
    start = end + 1;
    if (entry.size() < 3 || entry[1] != '=') continue;
    const char letter = static_cast<char>(entry[0] >= 'a' && entry[0] <= 'z' ? entry[0] - 'a' + 'A' : entry[0]);
    if (DriveOfLetter(letter).value_or(0) < kFirstDrive) continue;
    const std::string directory = NormalisePath(entry.substr(2));
    if (directory.empty()) continue;
    const bool taken = std::any_of(out.begin(), out.end(), [letter](const auto& p) { return p.first == letter; });
    if (!taken) out.emplace_back(letter, directory);
  }
  return out;
}

// Makes or remakes one map from one reading of the mount table.
class DriveMap::Builder {
 public:
  Builder(DriveMap& map, const std::vector<MountEntry>& table, const PathBatchInspector& inspect,
          const MountViewer& viewer)
      : map_(map), table_(table), answers_(inspect) {
    for (const std::size_t i : VisibleIndices(table)) {
      visible_.emplace(table[i].target, i);
      if (!MayHoldLetter(table[i])) continue;
      // Another user's FUSE mount answers nothing the program may count:
      // statfs gives it zeros, and a letter would only be lost to it.
      if (viewer.uid && IsOtherUsersFuse(table[i], *viewer.uid, viewer.gid.value_or(0))) {
        othersFuse_.push_back(i);
      } else {
        lettable_.push_back(i);
      }
    }
  }

  void Default() {
    map_.unlettered_.clear();
    Gather();
    Settle();
    Letter();
    for (const std::size_t i : othersFuse_) map_.unlettered_.push_back({table_[i], NoLetterReason::OtherUsersFuse});
    MarkSubstLike();
  }

  void Setting() {
    ResolveSetting();
    MarkSubstLike();
  }

 private:
  // One filesystem waiting for its letter, with the mounts that could show it.
  struct Filesystem {
    std::vector<std::size_t> mounts;  // the best first
    std::size_t next = 0;             // the mount it would have now
    bool settled = false;             // that mount is known to be no file
    DriveNumber keeps = 0;            // the letter it had in the map before; 0: none
  };

  static void Clear(DriveSlot& slot) {
    slot.present = false;
    slot.substLike = false;
    slot.path.clear();
    slot.mount = MountEntry{};
  }

  void Show(DriveNumber drive, const MountEntry& e) {
    DriveSlot& slot = map_.SlotAt(drive);
    slot.directory = e.target;
    slot.present = true;
    slot.path = e.target;
    slot.mount = e;
  }

  // Each filesystem's mounts, the best first: the whole filesystem before a
  // directory of it, then the shortest mount point, then table order. A
  // filesystem that had a letter keeps it, and the directory it had while that
  // is still one of its mounts; a letter whose filesystem has gone is free.
  void Gather() {
    const MountEntry* root = nullptr;
    for (const std::size_t i : lettable_) {
      if (table_[i].target == "/") root = &table_[i];
    }
    // C: is the root filesystem's, and nobody else's.
    const std::vector<DriveSlot> before = std::move(map_.slots_);
    map_.slots_.clear();
    if (root != nullptr) Show(kFirstDrive, *root);
    std::unordered_map<std::uint64_t, std::size_t> index;
    for (const std::size_t i : lettable_) {
      const MountEntry& e = table_[i];
      if (e.target == "/" || (root != nullptr && FilesystemOf(e) == FilesystemOf(*root))) continue;
      const auto [it, added] = index.emplace(FilesystemOf(e), waiting_.size());
      if (added) waiting_.emplace_back();
      waiting_[it->second].mounts.push_back(i);
    }
    for (Filesystem& f : waiting_) {
      std::stable_sort(f.mounts.begin(), f.mounts.end(), [this](std::size_t a, std::size_t b) {
        const MountEntry& x = table_[a];
        const MountEntry& y = table_[b];
        if (MayBeFile(x) != MayBeFile(y)) return !MayBeFile(x);
        return x.target.size() < y.target.size();
      });
    }
    for (DriveNumber d = kFirstDrive + 1; d < before.size(); ++d) {
      const DriveSlot& had = before[d];
      if (!had.present) continue;
      const auto it = index.find(FilesystemOf(had.mount));
      if (it == index.end()) continue;
      Filesystem& f = waiting_[it->second];
      if (f.keeps != 0) continue;
      const auto same = std::find_if(f.mounts.begin(), f.mounts.end(), [&](std::size_t i) {
        return table_[i].target == had.directory && table_[i].fsType == had.mount.fsType;
      });
      if (same != f.mounts.end()) {
        std::rotate(f.mounts.begin(), same, same + 1);
        f.keeps = d;
      } else if (table_[f.mounts.front()].fsType == had.mount.fsType) {
        // The same device number under another type is another filesystem
        // that took the number of one unmounted meanwhile.
        f.keeps = d;
      }
    }
  }

  // The mount each filesystem would have: one that could be a file is asked
  // about, those of all filesystems in one batch, again only when a mount
  // turned out to be a file. A mount point that does not answer is kept.
  void Settle() {
    for (;;) {
      std::vector<Filesystem*> asked;
      std::vector<std::string> paths;
      for (Filesystem& f : waiting_) {
        if (f.settled || f.next >= f.mounts.size()) continue;
        const MountEntry& e = table_[f.mounts[f.next]];
        if (!MayBeFile(e)) {
          f.settled = true;
          continue;
        }
        asked.push_back(&f);
        paths.push_back(e.target);
      }
      if (asked.empty()) return;
      answers_.Ask(paths);
      for (Filesystem* f : asked) {
        if (answers_.Of(table_[f->mounts[f->next]].target).kind == PathKind::Other) {
          ++f->next;
        } else {
          f->settled = true;
        }
      }
    }
  }

  // Filesystems that had a letter keep it; the others take the free letters
  // in group order, then table order, and those left when Z: is taken are
  // told as such.
  void Letter() {
    std::vector<const Filesystem*> order;
    for (const Filesystem& f : waiting_) {
      if (f.next < f.mounts.size()) order.push_back(&f);
    }
    std::stable_sort(order.begin(), order.end(), [this](const Filesystem* a, const Filesystem* b) {
      const std::size_t x = a->mounts[a->next], y = b->mounts[b->next];
      const Group gx = GroupOf(table_[x]), gy = GroupOf(table_[y]);
      return gx != gy ? gx < gy : x < y;
    });
    for (const Filesystem* f : order) {
      if (f->keeps != 0) Show(f->keeps, table_[f->mounts[f->next]]);
    }
    DriveNumber next = kFirstDrive + 1;
    for (const Filesystem* f : order) {
      if (f->keeps != 0) continue;
      while (next <= kLastDrive && map_.Find(next) != nullptr) ++next;
      const MountEntry& e = table_[f->mounts[f->next]];
      if (next > kLastDrive) {
        map_.unlettered_.push_back({e, NoLetterReason::NoneLeft});
      } else {
        Show(next, e);
      }
    }
  }

  // The mount that holds a path: the longest mount point above it.
  const MountEntry* Holder(const std::string& path) const {
    std::string_view at = path;
    for (;;) {
      const auto it = visible_.find(at);
      if (it != visible_.end()) return &table_[it->second];
      if (at.size() <= 1) return nullptr;
      const std::size_t slash = at.rfind('/');
      if (slash == std::string_view::npos) return nullptr;
      at = at.substr(0, slash == 0 ? 1 : slash);
    }
  }

  // A letter of the setting is a drive wherever its directory is: a mount
  // point, or a directory inside one.
  void ResolveSetting() {
    std::vector<std::string> ask;
    for (DriveNumber d = kFirstDrive; d < map_.slots_.size(); ++d) {
      if (!map_.slots_[d].directory.empty()) ask.push_back(map_.slots_[d].directory);
    }
    answers_.Ask(ask);
    for (DriveNumber d = kFirstDrive; d < map_.slots_.size(); ++d) {
      DriveSlot& slot = map_.slots_[d];
      Clear(slot);
      if (slot.directory.empty()) continue;
      const PathFacts& facts = answers_.Of(slot.directory);
      if (facts.kind == PathKind::Missing || facts.kind == PathKind::Other) continue;
      slot.path = facts.canonical.empty() ? slot.directory : facts.canonical;
      const MountEntry* holder = Holder(slot.path);
      if (holder == nullptr) continue;
      slot.present = true;
      slot.mount = *holder;
    }
  }

  void MarkSubstLike() {
    auto& slots = map_.slots_;
    for (DriveNumber d = kFirstDrive; d < slots.size(); ++d) {
      DriveSlot& slot = slots[d];
      if (!slot.present) continue;
      slot.substLike = slot.path != slot.mount.target || !ShowsWholeFilesystem(slot.mount);
      for (DriveNumber earlier = kFirstDrive; earlier < d && !slot.substLike; ++earlier) {
        const DriveSlot& e = slots[earlier];
        slot.substLike =
            e.present && FilesystemOf(e.mount) == FilesystemOf(slot.mount) && e.mount.root == slot.mount.root;
      }
    }
  }

  DriveMap& map_;
  const std::vector<MountEntry>& table_;
  Answers answers_;
  std::unordered_map<std::string_view, std::size_t> visible_;  // mount point -> entry
  std::vector<std::size_t> lettable_;                          // in table order
  std::vector<std::size_t> othersFuse_;                        // other users' FUSE mounts
  std::vector<Filesystem> waiting_;                            // in the order first seen
};

DriveMap DriveMap::FromMountTable(const std::vector<MountEntry>& table, const PathInspector& inspect,
                                  const MountViewer& viewer) {
  return FromMountTable(table, OneByOne(inspect), viewer);
}

DriveMap DriveMap::FromMountTable(const std::vector<MountEntry>& table, const PathBatchInspector& inspect,
                                  const MountViewer& viewer) {
  DriveMap map;
  map.viewer_ = viewer;
  Builder(map, table, inspect, viewer).Default();
  return map;
}

DriveMap DriveMap::FromSetting(const std::string& value, const std::vector<MountEntry>& table,
                               const PathInspector& inspect) {
  return FromSetting(value, table, OneByOne(inspect));
}

DriveMap DriveMap::FromSetting(const std::string& value, const std::vector<MountEntry>& table,
                               const PathBatchInspector& inspect) {
  DriveMap map;
  map.fromSetting_ = true;
  for (const auto& [letter, directory] : ParseDriveSetting(value)) {
    map.SlotAt(*DriveOfLetter(letter)).directory = directory;
  }
  Builder(map, table, inspect, map.viewer_).Setting();
  return map;
}

void DriveMap::Update(const std::vector<MountEntry>& table, const PathInspector& inspect) {
  Update(table, OneByOne(inspect));
}

void DriveMap::Update(const std::vector<MountEntry>& table, const PathBatchInspector& inspect) {
  Builder builder(*this, table, inspect, viewer_);
  if (fromSetting_) {
    builder.Setting();
  } else {
    builder.Default();
  }
}

DriveSlot& DriveMap::SlotAt(DriveNumber drive) {
  if (drive >= slots_.size()) slots_.resize(drive + std::size_t{1});
  return slots_[drive];
}

const DriveSlot* DriveMap::Find(std::uint8_t drive) const {
  if (drive < kFirstDrive || drive >= slots_.size()) return nullptr;
  const DriveSlot& slot = slots_[drive];
  return slot.present ? &slot : nullptr;
}

const std::string& DriveMap::Directory(std::uint8_t drive) const {
  static const std::string none;
  return drive >= kFirstDrive && drive < slots_.size() ? slots_[drive].directory : none;
}

std::optional<std::uint8_t> DriveMap::DriveHolding(const std::string& path) const {
  std::optional<std::uint8_t> best;
  for (std::uint8_t d = kFirstDrive; d < slots_.size(); ++d) {
    const DriveSlot& slot = slots_[d];
    if (!slot.present || !IsWithin(path, slot.path)) continue;
    if (!best || slot.path.size() > slots_[*best].path.size()) best = d;
  }
  return best;
}

std::optional<std::uint8_t> DriveMap::DriveOfFilesystem(const MountEntry& holder, const std::string& path) const {
  const std::string place = IsWithin(path, holder.target) ? PlaceInFilesystem(holder, path) : holder.root;
  std::optional<std::uint8_t> lowest, deepest;
  std::size_t depth = 0;
  for (std::uint8_t d = kFirstDrive; d < slots_.size(); ++d) {
    const DriveSlot& slot = slots_[d];
    if (!slot.present || FilesystemOf(slot.mount) != FilesystemOf(holder)) continue;
    if (!lowest) lowest = d;
    if (!IsWithin(slot.path, slot.mount.target)) continue;
    const std::string own = PlaceInFilesystem(slot.mount, slot.path);
    if (IsWithin(place, own) && (!deepest || own.size() > depth)) {
      deepest = d;
      depth = own.size();
    }
  }
  return deepest ? deepest : lowest;
}

}  // namespace tarvole
