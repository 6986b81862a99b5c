#pragma once
// The mount table as libmount reads it: /proc/self/mountinfo, or a recorded copy
// of one for the tests.
#include <cstdint>
#include <string>
#include <vector>

namespace tarvole {

struct MountEntry {
  int id = 0;
  int parentId = 0;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::string root;        // the directory of the filesystem mounted here ("/" for all of it)
  std::string target;      // the mount point
  std::string fsType;      // "ext4", "tmpfs", "fuse.sshfs", ...
  std::string source;      // "/dev/sda1", "server:/export", "tmpfs", ...
  std::string fsOptions;   // the filesystem's own options ("compress=zstd:3,subvol=/@")
};

inline constexpr const char* kLiveMountTable = "/proc/self/mountinfo";

// The entries in table order; empty when the table cannot be read.
std::vector<MountEntry> ReadMountTable(const std::string& path = kLiveMountTable);

// True when `options` (comma separated) holds `name` alone or as name=value.
bool HasMountOption(const std::string& options, const std::string& name, std::string* value = nullptr);

// Lexically normalised absolute path: no ".", "..", repeated or trailing "/".
// Empty when `path` is not absolute.
std::string NormalisePath(const std::string& path);

// True when `path` is `directory` or lies below it (both normalised).
bool IsWithin(const std::string& path, const std::string& directory);

}  // namespace tarvole
