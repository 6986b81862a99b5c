#pragma once
// The working directory as the kernel holds it: its path and the mount it lies
// on. Neither asks the filesystem anything, so a working directory on a mount
// that no longer answers costs nothing: the mount is read from the kernel's
// note of a path-only descriptor (/proc/self/fdinfo), not from a stat.
#include <cstdint>
#include <optional>
#include <string>

namespace tarvole {

struct WorkingDirectory {
  std::string path;                    // empty when it has none (removed, unreachable)
  std::optional<std::uint64_t> mount;  // its mount, as the mount table numbers it
};

WorkingDirectory ReadWorkingDirectory();
// Its path alone.
std::string WorkingDirectoryPath();

// The mount of an fdinfo text ("pos:\t0\nflags:\t...\nmnt_id:\t42\n...").
std::optional<std::uint64_t> MountOfFdinfo(const std::string& text);

}  // namespace tarvole
