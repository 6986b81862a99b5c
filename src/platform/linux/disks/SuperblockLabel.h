#pragma once
// Volume labels read from the superblock of the kinds of filesystem most disks
// carry (ext2/3/4, XFS, Btrfs, FAT), as libblkid reads them: the bytes up to
// the first zero, trailing blanks dropped. It allocates nothing and calls
// nothing but the reader it is given, so it runs in a helper that shares the
// program's memory; libblkid, which allocates, reads every other kind in a
// forked helper, and is this reader's oracle in the tests.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvole {

enum class LabelledKind : std::uint8_t { None = 0, Ext, Xfs, Btrfs, Fat };

// The kind this reader knows a mount's filesystem type as; None: libblkid's.
LabelledKind LabelledKindOf(std::string_view fsType);

// Reads `length` bytes at `offset` of the device into `out`; false when it
// cannot (past the end, an error).
struct DeviceReader {
  bool (*read)(void* context, std::uint64_t offset, char* out, std::size_t length) = nullptr;
  void* context = nullptr;
};

// A label field of `length` bytes as libblkid keeps it: up to the first zero,
// trailing blanks dropped; its length in `out`.
long KeepLabel(const char* label, std::size_t length, char* out, std::size_t capacity);

// The label into `out` (at most `capacity` bytes); its length, 0 for none, or
// -1 when the device does not hold that kind.
long ReadSuperblockLabel(LabelledKind kind, const DeviceReader& device, char* out, std::size_t capacity);

}  // namespace tarvole
