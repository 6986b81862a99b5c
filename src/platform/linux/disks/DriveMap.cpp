#include "platform/linux/disks/DriveMap.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/linux/disks/FilesystemKinds.h"

namespace tarvole {
namespace {

constexpr std::uint8_t kFirstDrive = 3;  // C:
constexpr std::uint8_t kLastDrive = 26;  // Z:

enum Group { kLocalBlock = 0, kNetwork = 1, kOther = 2 };

Group GroupOf(const MountEntry& e) {
  if (IsNetworkFilesystem(e.fsType)) return kNetwork;
  if (e.source.rfind("/dev/", 0) == 0) return kLocalBlock;
  return kOther;
}

// The visible mounts that hold files of the user.
std::vector<MountEntry> LetterableMounts(const std::vector<MountEntry>& visible, const PathInspector& inspect) {
  std::vector<MountEntry> out;
  for (const MountEntry& e : visible) {
    if (IsPseudoFilesystem(e.fsType) || IsUnderKernelTree(e.target) || IsSnapImage(e)) continue;
    // Only a bind mount can put a file on a file, and the mount table does not
    // tell files from directories: ask, behind the deadline. A mount point that
    // does not answer is kept.
    if (e.root != "/" && inspect && inspect(e.target).kind == PathKind::Other) continue;
    out.push_back(e);
  }
  return out;
}

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

}  // namespace

std::vector<MountEntry> VisibleMounts(const std::vector<MountEntry>& table) {
  std::map<int, std::size_t> byId;
  for (std::size_t i = 0; i < table.size(); ++i) byId[table[i].id] = i;
  // The one on top of each path: not covered by a mount stacked on it, and of
  // several, the last in the table.
  std::set<std::size_t> covered;
  for (const MountEntry& e : table) {
    const auto parent = byId.find(e.parentId);
    if (parent != byId.end() && table[parent->second].target == e.target && table[parent->second].id != e.id)
      covered.insert(parent->second);
  }
  std::map<std::string, std::size_t> lastOnPath;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!covered.count(i)) lastOnPath[table[i].target] = i;
  }
  // 0 not yet known, 1 seen, 2 hidden
  std::vector<int> state(table.size(), 0);
  std::function<bool(std::size_t, std::size_t)> seen;
  // Whether the mount a child sits on lets it be seen. A child mounted on the
  // same path covers its parent (a stacked mount): then what counts is what
  // the parent sits on.
  std::function<bool(std::size_t, const std::string&, std::size_t)> holds = [&](std::size_t i, const std::string& childTarget,
                                                                               std::size_t depth) {
    const auto parent = byId.find(table[i].parentId);
    if (parent == byId.end() || parent->second == i || depth > table.size()) return true;
    const MountEntry& p = table[parent->second];
    if (p.target == childTarget) return holds(parent->second, childTarget, depth + 1);
    return seen(parent->second, depth + 1);
  };
  seen = [&](std::size_t i, std::size_t depth) {
    if (state[i] == 0) {
      const auto top = lastOnPath.find(table[i].target);
      const bool on = top != lastOnPath.end() && top->second == i && holds(i, table[i].target, depth);
      state[i] = on ? 1 : 2;
    }
    return state[i] == 1;
  };
  std::vector<MountEntry> out;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (seen(i, 0)) out.push_back(table[i]);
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
    if (letter < 'C' || letter > 'Z') continue;
    const std::string directory = NormalisePath(entry.substr(2));
    if (directory.empty()) continue;
    const bool taken = std::any_of(out.begin(), out.end(), [letter](const auto& p) { return p.first == letter; });
    if (!taken) out.emplace_back(letter, directory);
  }
  return out;
}

DriveMap DriveMap::FromMountTable(const std::vector<MountEntry>& table, const PathInspector& inspect) {
  DriveMap map;
  const auto visible = VisibleMounts(table);
  const auto mounts = LetterableMounts(visible, inspect);
  map.AssignDefault(mounts);
  map.Resolve(visible, mounts, inspect);
  return map;
}

DriveMap DriveMap::FromSetting(const std::string& value, const std::vector<MountEntry>& table,
                               const PathInspector& inspect) {
  DriveMap map;
  map.fromSetting_ = true;
  for (const auto& [letter, directory] : ParseDriveSetting(value)) {
    map.slots_[static_cast<std::size_t>(letter - 'A' + 1)].directory = directory;
  }
  const auto visible = VisibleMounts(table);
  map.Resolve(visible, visible, inspect);
  return map;
}

void DriveMap::Update(const std::vector<MountEntry>& table, const PathInspector& inspect) {
  const auto visible = VisibleMounts(table);
  if (fromSetting_) {
    Resolve(visible, visible, inspect);
    return;
  }
  const auto mounts = LetterableMounts(visible, inspect);
  AssignDefault(mounts);
  Resolve(visible, mounts, inspect);
}

void DriveMap::AssignDefault(const std::vector<MountEntry>& mounts) {
  auto lettered = [this](const std::string& target) {
    return std::any_of(slots_.begin(), slots_.end(), [&](const DriveSlot& s) { return s.directory == target; });
  };
  std::vector<const MountEntry*> order;
  for (const MountEntry& e : mounts) {
    if (e.target == "/") {
      // C: is the root filesystem's, and nobody else's.
      if (slots_[kFirstDrive].directory.empty()) slots_[kFirstDrive].directory.assign(1, '/');
    } else if (!lettered(e.target)) {
      order.push_back(&e);
    }
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const MountEntry* a, const MountEntry* b) { return GroupOf(*a) < GroupOf(*b); });
  std::size_t next = kFirstDrive + 1;
  for (const MountEntry* e : order) {
    if (lettered(e->target)) continue;  // mounted at two places of the same name? once
    while (next <= kLastDrive && !slots_[next].directory.empty()) ++next;
    if (next > kLastDrive) break;
    slots_[next].directory = e->target;
  }
}

void DriveMap::Resolve(const std::vector<MountEntry>& visible, const std::vector<MountEntry>& mounts,
                       const PathInspector& inspect) {
  for (std::size_t d = kFirstDrive; d <= kLastDrive; ++d) {
    DriveSlot& slot = slots_[d];
    slot.present = false;
    slot.substLike = false;
    slot.path.clear();
    slot.mount = MountEntry{};
    if (slot.directory.empty()) continue;
    if (!fromSetting_) {
      for (const MountEntry& e : mounts) {
        if (e.target == slot.directory) {
          slot.present = true;
          slot.path = slot.directory;
          slot.mount = e;
        }
      }
      continue;
    }
    const PathFacts facts = inspect ? inspect(slot.directory) : PathFacts{PathKind::NoAnswer, ""};
    if (facts.kind == PathKind::Missing || facts.kind == PathKind::Other) continue;
    slot.path = facts.canonical.empty() ? slot.directory : facts.canonical;
    const MountEntry* holder = nullptr;
    for (const MountEntry& e : visible) {
      if (IsWithin(slot.path, e.target) && (holder == nullptr || e.target.size() >= holder->target.size())) holder = &e;
    }
    if (holder == nullptr) continue;
    slot.present = true;
    slot.mount = *holder;
  }
  for (std::size_t d = kFirstDrive; d <= kLastDrive; ++d) {
    DriveSlot& slot = slots_[d];
    if (!slot.present) continue;
    slot.substLike = slot.path != slot.mount.target || !ShowsWholeFilesystem(slot.mount);
    for (std::size_t earlier = kFirstDrive; earlier < d && !slot.substLike; ++earlier) {
      const DriveSlot& e = slots_[earlier];
      slot.substLike = e.present && e.mount.major == slot.mount.major && e.mount.minor == slot.mount.minor &&
                       e.mount.root == slot.mount.root;
    }
  }
}

const DriveSlot* DriveMap::Find(std::uint8_t drive) const {
  if (drive < kFirstDrive || drive > kLastDrive) return nullptr;
  const DriveSlot& slot = slots_[drive];
  return slot.present ? &slot : nullptr;
}

std::optional<std::uint8_t> DriveMap::DriveHolding(const std::string& path) const {
  std::optional<std::uint8_t> best;
  for (std::uint8_t d = kFirstDrive; d <= kLastDrive; ++d) {
    const DriveSlot& slot = slots_[d];
    if (!slot.present || !IsWithin(path, slot.path)) continue;
    if (!best || slot.path.size() > slots_[*best].path.size()) best = d;
  }
  return best;
}

}  // namespace tarvole
