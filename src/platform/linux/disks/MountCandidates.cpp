#include "platform/linux/disks/MountCandidates.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/linux/disks/FilesystemKinds.h"

namespace tarvole {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Equal mount points give equal hashes; two different ones the same hash
// only by a chance of one in 2^64.
std::uint64_t PathHash(std::string_view path) { return std::hash<std::string_view>{}(path); }

// What the drive map may letter: nothing of the kernel's own. (It looks
// closer; this only keeps what it can never use from being kept.)
bool MayHoldLetter(const MountEntry& e) { return !IsPseudoFilesystem(e.fsType) && !IsUnderKernelTree(e.target); }

// The position of the last entry of `sorted` (pairs sorted by key, then by
// index) whose key is `key`, or kNone.
template <typename Key>
std::size_t LastWithKey(const std::vector<std::pair<Key, std::size_t>>& sorted, Key key) {
  auto it = std::upper_bound(sorted.begin(), sorted.end(), std::make_pair(key, kNone));
  if (it == sorted.begin() || std::prev(it)->first != key) return kNone;
  return std::prev(it)->second;
}

// The entry each id stands for: of several entries with one id, the last in
// the table. The kernel numbers its mounts from 1 up, so the ids are most
// often a range a flat table can hold; other tables are sorted.
std::vector<std::size_t> Parents(const std::vector<MountLink>& links) {
  const std::size_t n = links.size();
  std::vector<std::size_t> parent(n, kNone);
  int most = 0;
  bool small = true;
  for (const MountLink& l : links) {
    small = small && l.id >= 0;
    most = std::max(most, l.id);
  }
  if (small && static_cast<std::size_t>(most) <= 4 * n + 4096) {
    std::vector<std::size_t> byId(static_cast<std::size_t>(most) + 1, kNone);
    for (std::size_t i = 0; i < n; ++i) byId[static_cast<std::size_t>(links[i].id)] = i;
    for (std::size_t i = 0; i < n; ++i) {
      const int id = links[i].parentId;
      const std::size_t p = id >= 0 && id <= most ? byId[static_cast<std::size_t>(id)] : kNone;
      if (p != i) parent[i] = p;
    }
    return parent;
  }
  std::vector<std::pair<int, std::size_t>> byId(n);
  for (std::size_t i = 0; i < n; ++i) byId[i] = {links[i].id, i};
  std::sort(byId.begin(), byId.end());
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t p = LastWithKey(byId, links[i].parentId);
    if (p != i) parent[i] = p;
  }
  return parent;
}

}  // namespace

std::vector<char> SeenMounts(const std::vector<MountLink>& links) {
  const std::size_t n = links.size();
  const std::vector<std::size_t> parent = Parents(links);
  // The one on top of each path: not covered by a mount stacked on it, and of
  // several, the last in the table.
  std::vector<char> covered(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t p = parent[i];
    if (p != kNone && links[p].target == links[i].target && links[p].id != links[i].id) covered[p] = 1;
  }
  std::vector<std::pair<std::uint64_t, std::size_t>> onPath;
  onPath.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!covered[i]) onPath.emplace_back(links[i].target, i);
  }
  std::sort(onPath.begin(), onPath.end());
  auto onTop = [&](std::size_t j) { return LastWithKey(onPath, links[j].target) == j; };
  // A mount on top of its path is seen when the mount it sits on is. A mount
  // stacked on the same path sits where its parent sits.
  auto restsOn = [&](std::size_t i) {
    std::size_t k = i;
    for (std::size_t steps = 0; steps <= n; ++steps) {
      const std::size_t p = parent[k];
      if (p == kNone || p == i) return kNone;
      if (links[p].target != links[i].target) return p;
      k = p;
    }
    return kNone;  // a loop of parents: nothing more to rest on
  };
  enum : char { kUnknown, kSeen, kHidden, kAsking };
  std::vector<char> state(n, kUnknown);
  std::vector<std::size_t> stack;
  for (std::size_t start = 0; start < n; ++start) {
    stack.assign(1, start);
    while (!stack.empty()) {
      const std::size_t j = stack.back();
      if (state[j] == kSeen || state[j] == kHidden) {
        stack.pop_back();
        continue;
      }
      if (!onTop(j)) {
        state[j] = kHidden;
        stack.pop_back();
        continue;
      }
      const std::size_t base = restsOn(j);
      if (base == kNone || state[base] == kSeen || state[base] == kAsking) {
        // A loop back to a mount still being asked about counts as seen.
        state[j] = kSeen;
      } else if (state[base] == kHidden) {
        state[j] = kHidden;
      } else {
        state[j] = kAsking;
        stack.push_back(base);
        continue;
      }
      stack.pop_back();
    }
  }
  for (char& s : state) s = s == kSeen ? 1 : 0;
  return state;
}

MountCandidates::MountCandidates(MountWants wants) : wants_(std::move(wants)) {
  // Every directory above a wanted one, itself included: the mount points
  // that can hold it.
  std::vector<std::string> holders;
  for (const std::string& directory : wants_.within) {
    const std::string normal = NormalisePath(directory);
    for (std::string_view at = normal; !at.empty();) {
      holders.emplace_back(at);
      if (at == "/") break;
      const std::size_t slash = at.rfind('/');
      at = at.substr(0, slash == 0 ? 1 : slash);
    }
  }
  wants_.within = std::move(holders);
  std::sort(wants_.within.begin(), wants_.within.end());
  std::sort(wants_.targets.begin(), wants_.targets.end());
}

bool MountCandidates::Wanted(const MountEntry& entry) const {
  return entry.target == "/" || std::binary_search(wants_.targets.begin(), wants_.targets.end(), entry.target) ||
         std::binary_search(wants_.within.begin(), wants_.within.end(), entry.target);
}

void MountCandidates::Add(const MountEntry& entry) {
  const std::size_t index = links_.size();
  links_.push_back({entry.id, entry.parentId, PathHash(entry.target)});
  if (Wanted(entry)) {
    kept_.push_back({index, {}, entry});
    return;
  }
  if (!MayHoldLetter(entry)) return;
  std::vector<std::size_t>& best = best_[FilesystemOf(entry)];
  const Rank rank{entry.root != "/" && !ShowsWholeFilesystem(entry), entry.target.size(), index};
  // Most mounts of a table of thousands are no better than the ones kept.
  if (best.size() >= kBestPerFilesystem && !(rank < kept_[best.back()].rank)) return;
  const auto at = std::find_if(best.begin(), best.end(), [&](std::size_t k) { return rank < kept_[k].rank; });
  best.insert(at, kept_.size());
  kept_.push_back({index, rank, entry});
  if (best.size() > kBestPerFilesystem) {
    Drop(best.back());
    best.pop_back();
  }
}

void MountCandidates::Drop(std::size_t kept) {
  kept_[kept].index = kNone;
  kept_[kept].entry = MountEntry{};
  // Once the dropped outnumber the kept, they are swept out.
  if (++dropped_ < 64 || dropped_ * 2 < kept_.size()) return;
  std::vector<std::size_t> moved(kept_.size(), kNone);
  std::size_t to = 0;
  for (std::size_t from = 0; from < kept_.size(); ++from) {
    if (kept_[from].index == kNone) continue;
    moved[from] = to;
    if (to != from) kept_[to] = std::move(kept_[from]);
    ++to;
  }
  kept_.resize(to);
  dropped_ = 0;
  for (auto& [filesystem, best] : best_) {
    for (std::size_t& k : best) k = moved[k];
  }
}

std::vector<MountEntry> MountCandidates::Take() {
  const std::vector<char> seen = SeenMounts(links_);
  std::vector<MountEntry> out;
  for (Kept& k : kept_) {
    if (k.index != kNone && seen[k.index]) out.push_back(std::move(k.entry));
  }
  kept_.clear();
  best_.clear();
  dropped_ = 0;
  return out;
}

}  // namespace tarvole
