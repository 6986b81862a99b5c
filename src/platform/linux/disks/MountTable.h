#pragma once
// The mount table in the kernel's mountinfo form: /proc/self/mountinfo, or a
// recorded copy of one for the tests. Read and parsed here with plain system
// calls; the tests hold it to libmount's reading of the same bytes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// One entry as the reader finds it, before anything is copied: its fields,
// decoded, seen where they lie (in the text read, or in the reader's own room
// for a field that had escapes). A reader of thousands of mounts looks at these
// and copies only the entries it keeps (EntryOf).
struct MountLine {
  int id = 0;
  int parentId = 0;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::string_view root;  // "/" for an empty one
  std::string_view target;
  std::string_view fsType;
  std::string_view source;
  std::string_view fsOptions;
};
// The entry a line stands for, written over `entry` (its strings keep their room).
void EntryOf(const MountLine& line, MountEntry& entry);
// The line an entry is, seen in the entry's own strings.
MountLine LineOf(const MountEntry& entry);

// Given each entry in turn. The entry is the reader's own, written over by the
// next: a visitor that keeps one copies it.
using MountEntryVisitor = std::function<void(const MountEntry&)>;
// Given each line in turn, good only until the next.
using MountLineVisitor = std::function<void(const MountLine&)>;

// Reads the table open on `fd` from its start, whatever its position, in
// pieces of a few pages, handing each entry to `each` as its line as it is
// parsed: the table is never held whole, so a table of many thousand mounts
// costs its reader no more memory than one of twenty. False, and nothing
// read, when `fd` is not a regular file (the kernel's tables are), so a FIFO
// or a device put in its place cannot hold the program up; `knownRegular`
// when the caller has looked already (the watch's descriptor).
bool ScanMountLines(int fd, const MountLineVisitor& each, bool knownRegular = false);

// The entries in table order; empty when the table cannot be read. Only a
// regular file is read (the kernel's tables are), so a FIFO or a device put in
// its place cannot hold the program up.
std::vector<MountEntry> ReadMountTable(const std::string& path = kLiveMountTable);
// The same from a descriptor open on a table, read from its start whatever its
// position; no table at all when it is not a regular file.
std::optional<std::vector<MountEntry>> ReadMountTableFrom(int fd);

// The entries of mountinfo text. A line that does not parse is left out, as is
// an entry with no mount point; an entry with an empty root gets "/". Octal
// escapes (\040 for a space) are decoded; a field ends at a decoded zero byte.
std::vector<MountEntry> ParseMountTable(std::string_view text);
// The same, each entry handed to `each` as it is parsed.
void ParseMountTable(std::string_view text, const MountEntryVisitor& each);
// The same as lines, the text cut in pieces of `piece` bytes as a reader gets them.
void ParseMountLines(std::string_view text, std::size_t piece, const MountLineVisitor& each);

// True when `options` (comma separated) holds `name` alone or as name=value.
bool HasMountOption(const std::string& options, const std::string& name, std::string* value = nullptr);

// Lexically normalised absolute path: no ".", "..", repeated or trailing "/".
// Empty when `path` is not absolute.
std::string NormalisePath(const std::string& path);

// True when `path` is `directory` or lies below it (both normalised).
bool IsWithin(std::string_view path, std::string_view directory);

}  // namespace tarvole
