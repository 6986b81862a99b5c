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
bool MayHoldLetter(std::string_view fsType, std::string_view target) {
  return !IsPseudoFilesystem(fsType) && !IsUnderKernelTree(target);
}

}  // namespace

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
  // The directories of one disk share their holders: each is looked for once.
  for (std::vector<std::string>* sorted : {&wants_.within, &wants_.targets}) {
    std::sort(sorted->begin(), sorted->end());
    sorted->erase(std::unique(sorted->begin(), sorted->end()), sorted->end());
  }
}

bool MountCandidates::Wanted(std::string_view target) const {
  const auto in = [target](const std::vector<std::string>& sorted) {
    return std::binary_search(sorted.begin(), sorted.end(), target,
                              [](std::string_view a, std::string_view b) { return a < b; });
  };
  return target == "/" || in(wants_.targets) || in(wants_.within);
}

bool MountCandidates::NoBetterThanTheBest(const MountLine& line, std::size_t index) const {
  const auto best = best_.find(FilesystemOf(line.major, line.minor));
  if (best == best_.end() || best->second.size() < kBestPerFilesystem) return false;
  // Whether it shows part of its filesystem: a btrfs mount of a subdirectory
  // may be one of a whole subvolume, which its options tell.
  if (line.root != "/" && line.fsType == "btrfs") return false;
  const Rank rank{line.root != "/", line.target.size(), index};
  if (rank < kept_[best->second.back()].rank) return false;
  // Kept whatever its rank, or never one of the best.
  return !Wanted(line.target) && MayHoldLetter(line.fsType, line.target);
}

void MountCandidates::Add(const MountLine& line) {
  const std::size_t index = links_.size();
  // Grown four times over: ten thousand mounts move their links twice, and
  // never give back a mapping while the table is still being read ahead.
  if (index == links_.capacity()) links_.reserve(std::max<std::size_t>(1024, 4 * index));
  links_.push_back({line.id, line.parentId, PathHash(line.target)});
  // Most mounts of a table of thousands are no better than the ones kept:
  // told so before anything is copied.
  if (NoBetterThanTheBest(line, index)) return;
  EntryOf(line, entry_);
  Keep(entry_, index);
}

void MountCandidates::Keep(const MountEntry& entry, std::size_t index) {
  if (Wanted(entry.target)) {
    kept_.push_back({index, {}, entry});
    return;
  }
  if (!MayHoldLetter(entry.fsType, entry.target)) {
    if (WalkedThroughFromMemory(entry) && walkedThrough_ < kMostWalkedThrough) {
      ++walkedThrough_;
      kept_.push_back({index, {}, entry});
    }
    return;
  }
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
  const std::vector<std::size_t> parent = MountParents(links_);
  std::vector<char> handed = SeenMounts(links_, parent);
  // The mounts above one that can be seen go with it, seen or not (one that a
  // mount is stacked on): a pass walks through them.
  for (const Kept& k : kept_) {
    if (k.index == kNone || !handed[k.index]) continue;
    std::size_t at = parent[k.index];
    for (std::size_t steps = 0; at != kNoMount && steps < links_.size() && handed[at] != 2; ++steps) {
      if (!handed[at]) handed[at] = 2;
      at = parent[at];
    }
  }
  std::vector<MountEntry> out;
  for (Kept& k : kept_) {
    if (k.index != kNone && handed[k.index]) out.push_back(std::move(k.entry));
  }
  kept_.clear();
  best_.clear();
  dropped_ = 0;
  walkedThrough_ = 0;
  return out;
}

}  // namespace tarvole
