/*
 * Three independent ways to a volume label, each of which opens one descriptor, works in fixed
 * buffers on the stack and closes the descriptor before it returns. They share no state, so the
 * caller may try them in whatever order suits it. The filesystem's answer goes through KeepLabel,
 * while both udev ways go through DecodeUdevText, which writes no closing zero: the returned
 * length alone tells where the label ends.
 */
#include "platform/linux/disks/LabelSources.h"

#include <fcntl.h>
#include <linux/fs.h>

#include <cstdint>
#include <cstring>

#include "platform/Text.h"
#include "platform/linux/disks/SuperblockLabel.h"
#include "platform/linux/guard/RawSystemCalls.h"

namespace tarvole {
namespace {

// udev writes the bytes it finds unsafe as \xHH, in link names and in the
// _ENC values of its database alike.
long DecodeUdevText(const char* text, std::size_t length, char* out, std::size_t capacity) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < length && text[i] != '\0' && k < capacity; ++i) {
    // An escape counts only when all four of its bytes lie within `length`: "\x20" becomes the one
    // byte 32, a space, while a broken or cut-off one is copied as it stands.
    if (text[i] == '\\' && i + 3 < length && text[i + 1] == 'x' && HexDigitValue(text[i + 2]) >= 0 &&
        HexDigitValue(text[i + 3]) >= 0) {
      out[k++] = static_cast<char>(HexDigitValue(text[i + 2]) * 16 + HexDigitValue(text[i + 3]));
      i += 3;
    } else {
      out[k++] = text[i];
    }
  }
  return static_cast<long>(k);
}

bool StartsWith(const char* line, std::size_t length, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return length >= n && std::memcmp(line, prefix, n) == 0;
}

}  // namespace

long LabelFromFilesystem(const char* directory, char* out, std::size_t capacity) {
  if (directory == nullptr || directory[0] != '/') return -1;
  const long fd =
      raw::Call(SYS_openat, AT_FDCWD, raw::Arg(directory), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // Btrfs writes the label's bytes and no zero after them.
  char label[FSLABEL_MAX] = {};
  const long done = raw::Call(SYS_ioctl, fd, static_cast<long>(FS_IOC_GETFSLABEL), raw::Arg(label));
  raw::Call(SYS_close, fd);
  if (done < 0) return -1;
  // Kept as the superblock readers keep it, so that every way to the label
  // gives the same one.
  return KeepLabel(label, sizeof label, out, capacity);
}

long LabelFromUdevRecord(const char* record, char* out, std::size_t capacity) {
  const long fd = raw::Call(SYS_openat, AT_FDCWD, raw::Arg(record), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // Line by line; a line longer than the room is not one of those looked for.
  char chunk[2048];
  char line[1024];
  std::size_t used = 0;
  bool cut = false, typed = false;
  long plain = -1, encoded = -1;
  char plainLabel[256];
  auto take = [&] {
    if (!cut) {
      // The prefix is 13 bytes long, so a type with an empty value does not count as a filesystem.
      if (StartsWith(line, used, "E:ID_FS_TYPE=") && used > 13) typed = true;
      if (StartsWith(line, used, "E:ID_FS_LABEL_ENC=")) encoded = DecodeUdevText(line + 18, used - 18, out, capacity);
      // The "=" in the prefix keeps the _ENC line from matching here too.
      if (StartsWith(line, used, "E:ID_FS_LABEL=")) {
        plain = DecodeUdevText(line + 14, used - 14, plainLabel, sizeof plainLabel);
      }
    }
    used = 0;
    cut = false;
  };
  // Only the encoded label ends the reading early; after a plain one it goes on, as the encoded
  // one may still follow and is preferred.
  for (long n; encoded < 0 && (n = raw::Call(SYS_read, fd, raw::Arg(chunk), sizeof chunk)) != 0;) {
    if (n == -EINTR) continue;
    if (n < 0) break;
    for (long i = 0; i < n && encoded < 0; ++i) {
      if (chunk[i] == '\n') {
        take();
      } else if (used < sizeof line) {
        line[used++] = chunk[i];
      } else {
        cut = true;
      }
    }
  }
  // A last line without a newline has not been taken yet.
  if (used > 0 && encoded < 0) take();
  raw::Call(SYS_close, fd);
  if (encoded >= 0) return encoded;
  if (plain >= 0) {
    // Older udev keeps only the label with its unsafe bytes replaced.
    const std::size_t n = static_cast<std::size_t>(plain) < capacity ? static_cast<std::size_t>(plain) : capacity;
    std::memcpy(out, plainLabel, n);
    return static_cast<long>(n);
  }
  return typed ? 0 : -1;
}

long LabelFromLinks(const char* node, const char* directory, char* out, std::size_t capacity) {
  const char* base = std::strrchr(node, '/');
  base = base != nullptr ? base + 1 : node;
  const long dir = raw::Call(SYS_openat, AT_FDCWD, raw::Arg(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  char entries[4096];
  long found = -1;
  for (long n; found < 0 && (n = raw::Call(SYS_getdents64, dir, raw::Arg(entries), sizeof entries)) > 0;) {
    for (long at = 0; at < n && found < 0;) {
      const char* entry = entries + at;
      std::uint16_t size = 0;
      // In a linux_dirent64 the record's length is at byte 16 and the name at byte 19; copied out,
      // since the buffer promises no alignment.
      std::memcpy(&size, entry + 16, sizeof size);
      const char* name = entry + 19;
      // Moved on before the checks below, so that each `continue` reaches the next entry.
      at += size;
      if (size == 0) break;
      char target[256];
      // Fails for "." and "..", which are no links. readlinkat writes no closing zero, hence the
      // byte held back for it.
      const long length = raw::Call(SYS_readlinkat, dir, raw::Arg(name), raw::Arg(target), sizeof target - 1);
      if (length <= 0) continue;
      target[length] = '\0';
      const char* last = std::strrchr(target, '/');
      // Only the last names are compared: "../../sda1" matches the node "/dev/sda1", but not
      // "/dev/sda10".
      if (std::strcmp(last != nullptr ? last + 1 : target, base) != 0) continue;
      found = DecodeUdevText(name, std::strlen(name), out, capacity);
    }
  }
  raw::Call(SYS_close, dir);
  return found;
}

}  // namespace tarvole
