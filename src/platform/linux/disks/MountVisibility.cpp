#include "platform/linux/disks/MountVisibility.h"

#include <algorithm>
#include <utility>

namespace tarvole {
namespace {

constexpr std::size_t kNone = kNoMount;

// The position of the last entry of `sorted` (pairs sorted by key, then by
// index) whose key is `key`, or kNone.
template <typename Key>
std::size_t LastWithKey(const std::vector<std::pair<Key, std::size_t>>& sorted, Key key) {
  auto it = std::upper_bound(sorted.begin(), sorted.end(), std::make_pair(key, kNone));
  if (it == sorted.begin() || std::prev(it)->first != key) return kNone;
  return std::prev(it)->second;
}

// Of the mounts not covered by one stacked on them, whether each is the last
// in the table on its mount point: the one on top of its path. Worked out in
// one pass over an open table of the mount points, each slot holding the last
// mount seen there, with no sort.
std::vector<char> OnTop(const std::vector<MountLink>& links, const std::vector<char>& covered) {
  const std::size_t n = links.size();
  int bits = 4;
  while ((std::size_t{1} << bits) < 2 * n) ++bits;
  const std::size_t mask = (std::size_t{1} << bits) - 1;
  constexpr std::uint32_t kEmpty = static_cast<std::uint32_t>(-1);
  std::vector<std::uint32_t> slots(mask + 1, kEmpty);
  for (std::size_t i = 0; i < n; ++i) {
    if (covered[i]) continue;
    const std::uint64_t target = links[i].target;
    // The mount points may be small numbers as well as hashes: spread.
    std::size_t s = static_cast<std::size_t>((target * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    while (slots[s] != kEmpty && links[slots[s]].target != target) s = (s + 1) & mask;
    slots[s] = static_cast<std::uint32_t>(i);
  }
  std::vector<char> top(n, 0);
  for (const std::uint32_t i : slots) {
    if (i != kEmpty) top[i] = 1;
  }
  return top;
}

}  // namespace

// The entry each id stands for: of several entries with one id, the last in
// the table. The kernel numbers its mounts from 1 up, so the ids are most
// often a range a flat table can hold; other tables are sorted.
std::vector<std::size_t> MountParents(const std::vector<MountLink>& links) {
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

std::vector<char> SeenMounts(const std::vector<MountLink>& links, const std::vector<std::size_t>& parent) {
  const std::size_t n = links.size();
  // The one on top of each path: not covered by a mount stacked on it, and of
  // several, the last in the table.
  std::vector<char> covered(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t p = parent[i];
    if (p != kNone && links[p].target == links[i].target && links[p].id != links[i].id) covered[p] = 1;
  }
  const std::vector<char> top = OnTop(links, covered);
  auto onTop = [&top](std::size_t j) { return top[j] != 0; };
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

std::vector<char> SeenMounts(const std::vector<MountLink>& links) { return SeenMounts(links, MountParents(links)); }

}  // namespace tarvole
