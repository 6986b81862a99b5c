#include "platform/linux/guard/StuckRecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/linux/SystemCalls.h"

namespace tarvole {
namespace {

constexpr std::string_view kHeader = "tarvole stuck mounts 1\n";
// A record is a few lines; anything bigger is not one of ours.
constexpr std::size_t kMostBytes = 64 * 1024;

bool Private(const struct stat& st) { return st.st_uid == geteuid() && (st.st_mode & 077) == 0; }

bool PrivateDirectory(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && Private(st);
}

std::string_view NextWord(std::string_view& line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  const std::size_t end = std::min(line.find(' '), line.size());
  const std::string_view word = line.substr(0, end);
  line.remove_prefix(end);
  return word;
}

template <typename T>
bool Number(std::string_view word, T& value) {
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc() && end == word.data() + word.size() && !word.empty();
}

// One line: "<mount id> <major>:<minor> <helper pid> <helper start>".
bool ParseLine(std::string_view line, StuckMount& m) {
  const std::string_view id = NextWord(line), device = NextWord(line), pid = NextWord(line), start = NextWord(line);
  const std::size_t colon = device.find(':');
  if (colon == std::string_view::npos || !NextWord(line).empty()) return false;
  return Number(id, m.mountId) && Number(device.substr(0, colon), m.major) && Number(device.substr(colon + 1), m.minor) &&
         Number(pid, m.helper) && Number(start, m.helperStart) && m.helper > 0 && m.helperStart != 0;
}

std::vector<StuckMount> ParseRecord(std::string_view text) {
  std::vector<StuckMount> out;
  if (text.substr(0, kHeader.size()) != kHeader) return out;
  text.remove_prefix(kHeader.size());
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    StuckMount m;
    if (ParseLine(text.substr(0, end), m)) out.push_back(m);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

bool StillThere(const StuckMount& m) { return ProcessStartTime(m.helper) == m.helperStart; }

// The record's file, opened only when it is a plain private file of the
// user's: never through a link, never a FIFO that would block.
int OpenRecord(const std::string& path, bool create) {
  const int flags = (create ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const int fd = RetryOnInterrupt([&] { return open(path.c_str(), flags, 0600); });
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !Private(st) || st.st_nlink != 1 ||
      static_cast<std::size_t>(st.st_size) > kMostBytes) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = RetryOnInterrupt([&] { return pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size())); });
    if (n <= 0 || text.size() + static_cast<std::size_t>(n) > kMostBytes) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

std::string StuckRecord::DefaultPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && PrivateDirectory(runtime)) return std::string(runtime) + "/tarvole-stuck";
  return "/tmp/tarvole-" + std::to_string(geteuid()) + "/stuck";
}

std::vector<StuckMount> StuckRecord::Load() const {
  std::vector<StuckMount> out;
  if (path_.empty()) return out;
  const std::string directory = path_.substr(0, path_.rfind('/'));
  if (!directory.empty() && !PrivateDirectory(directory)) return out;
  const int fd = OpenRecord(path_, false);
  if (fd < 0) return out;
  for (const StuckMount& m : ParseRecord(ReadAll(fd))) {
    if (StillThere(m)) out.push_back(m);
  }
  close(fd);
  return out;
}

bool StuckRecord::Add(const StuckMount& mount) const {
  if (path_.empty() || mount.helperStart == 0) return false;
  const std::string directory = path_.substr(0, path_.rfind('/'));
  if (!directory.empty()) {
    mkdir(directory.c_str(), 0700);
    if (!PrivateDirectory(directory)) return false;
  }
  const int fd = OpenRecord(path_, true);
  if (fd < 0) return false;
  // Another run writing at the same moment: this one's entry is not worth a
  // wait.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  std::string text(kHeader);
  for (const StuckMount& m : ParseRecord(ReadAll(fd))) {
    if (StillThere(m) && m.helper != mount.helper) {
      text += std::to_string(m.mountId) + " " + std::to_string(m.major) + ":" + std::to_string(m.minor) + " " +
              std::to_string(m.helper) + " " + std::to_string(m.helperStart) + "\n";
    }
  }
  text += std::to_string(mount.mountId) + " " + std::to_string(mount.major) + ":" + std::to_string(mount.minor) + " " +
          std::to_string(mount.helper) + " " + std::to_string(mount.helperStart) + "\n";
  const bool written = ftruncate(fd, 0) == 0 && pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

std::uint64_t ProcessStartTime(pid_t pid) {
  if (pid <= 0) return 0;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = RetryOnInterrupt([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return 0;
  char buffer[1024];
  const ssize_t n = RetryOnInterrupt([&] { return read(fd, buffer, sizeof buffer - 1); });
  close(fd);
  if (n <= 0) return 0;
  std::string_view text(buffer, static_cast<std::size_t>(n));
  // The name in brackets may hold blanks; the fields after it do not.
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) return 0;
  text.remove_prefix(close + 1);
  std::string_view word;
  for (int field = 3; field <= 22; ++field) word = NextWord(text);
  std::uint64_t start = 0;
  return Number(word, start) ? start : 0;
}

}  // namespace tarvole
