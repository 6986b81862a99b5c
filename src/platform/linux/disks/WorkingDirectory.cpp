#include "platform/linux/disks/WorkingDirectory.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <string_view>

#include "platform/linux/SystemCalls.h"

namespace tarvole {

std::optional<std::uint64_t> MountOfFdinfo(const std::string& text) {
  constexpr std::string_view kKey = "mnt_id:";
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; digits < line.size() && digits < 19 && line[digits] >= '0' && line[digits] <= '9'; ++digits) {
      value = value * 10 + static_cast<std::uint64_t>(line[digits] - '0');
    }
    if (digits == 0) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::string WorkingDirectoryPath() {
  // On the stack, and not cleared first: the kernel writes only the path.
  char buffer[PATH_MAX + 1];
  // Only an absolute path is one: "(unreachable)/..." names a directory
  // outside this root.
  if (getcwd(buffer, sizeof buffer) != nullptr && buffer[0] == '/') return buffer;
  return "";
}

std::optional<std::uint64_t> WorkingDirectoryMountFromNote() {
  // A path-only descriptor of "." is made without a look at the filesystem.
  const int here = RetryOnInterrupt([] { return open(".", O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (here < 0) return std::nullopt;
  std::optional<std::uint64_t> mount;
  const std::string note = "/proc/self/fdinfo/" + std::to_string(here);
  const int fd = RetryOnInterrupt([&] { return open(note.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd >= 0) {
    char text[512];
    const ssize_t n = RetryOnInterrupt([&] { return read(fd, text, sizeof text); });
    if (n > 0) mount = MountOfFdinfo(std::string(text, static_cast<std::size_t>(n)));
    close(fd);
  }
  close(here);
  return mount;
}

std::optional<std::uint64_t> WorkingDirectoryMount() {
  // A file identifier, not a handle to open the file by: the kernel makes one
  // for any filesystem, from the inode it holds (its number), and asks none.
  constexpr int kFileIdentifier = 0x200;  // AT_HANDLE_FID, newer than these headers
  alignas(file_handle) unsigned char room[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
  auto* handle = reinterpret_cast<file_handle*>(room);
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mount = -1;
  if (name_to_handle_at(AT_FDCWD, "", handle, &mount, AT_EMPTY_PATH | kFileIdentifier) == 0 && mount >= 0) {
    return static_cast<std::uint64_t>(mount);
  }
  return WorkingDirectoryMountFromNote();
}

WorkingDirectory ReadWorkingDirectory(std::string path) {
  WorkingDirectory out;
  out.path = std::move(path);
  out.mount = WorkingDirectoryMount();
  return out;
}

WorkingDirectory ReadWorkingDirectory() { return ReadWorkingDirectory(WorkingDirectoryPath()); }

}  // namespace tarvole
