#pragma once
// The working directory as the kernel holds it: its path and the mount it lies
// on. Neither asks the filesystem anything, so a working directory on a mount
// that no longer answers costs nothing: the mount comes from a file identifier
// the kernel makes from the inode it holds, or from its note of a path-only
// descriptor (/proc/self/fdinfo), never from a stat, which some filesystems
// (9p, CIFS) send to their server even when told not to.
#include <cstdint>
#include <optional>
#include <string>

namespace tarvole {

struct WorkingDirectory {
  std::string path;                    // empty when it has none (removed, unreachable)
  std::optional<std::uint64_t> mount;  // its mount, as the mount table numbers it
};

// Its path, then its mount.
WorkingDirectory ReadWorkingDirectory();
// Its mount, its path read already.
WorkingDirectory ReadWorkingDirectory(std::string path);
// Its path alone.
std::string WorkingDirectoryPath();

// Its mount, in one system call where the kernel gives file identifiers
// (Linux 6.5), from the descriptor's note otherwise.
std::optional<std::uint64_t> WorkingDirectoryMount();
// Its mount from the note alone, as a kernel without file identifiers has it.
std::optional<std::uint64_t> WorkingDirectoryMountFromNote();

// The mount of an fdinfo text ("pos:\t0\nflags:\t...\nmnt_id:\t42\n...").
std::optional<std::uint64_t> MountOfFdinfo(const std::string& text);

}  // namespace tarvole
