#pragma once
// Where a volume label can be found besides the device's superblock: the
// mounted filesystem itself (FS_IOC_GETFSLABEL, which any user may ask), udev's
// database of the device, and udev's /dev/disk/by-label links. Raw system
// calls only, no allocation: these run in a helper that shares the program's
// memory. Each gives the label's length in `out`, 0 for a filesystem known to
// have none, or -1 when it cannot tell.
#include <cstddef>

namespace tarvole {

// Asked of the filesystem that holds `directory`; -1 when it does not answer
// the question (FAT, ISO 9660) or the directory cannot be opened.
long LabelFromFilesystem(const char* directory, char* out, std::size_t capacity);
// From udev's record of a block device ("/run/udev/data/b8:1"): its
// ID_FS_LABEL_ENC, decoded; 0 when the record names a filesystem type but no
// label; -1 when there is no record, or it says nothing of a filesystem.
long LabelFromUdevRecord(const char* record, char* out, std::size_t capacity);
// The name of the link in `directory` that leads to the node, decoded; -1
// when there is none.
long LabelFromLinks(const char* node, const char* directory, char* out, std::size_t capacity);

}  // namespace tarvole
