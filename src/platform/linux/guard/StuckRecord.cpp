#include "platform/linux/guard/StuckRecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <cstdlib>
#include <string_view>

#include "platform/linux/SystemCalls.h"

namespace tarvole {
namespace {

constexpr std::string_view kHeader = "tarvole stuck mounts 2\n";
// A record is a few lines; anything bigger is not one of ours.
constexpr std::size_t kMostBytes = 64 * 1024;

bool Private(const struct stat& st) { return st.st_uid == geteuid() && (st.st_mode & 077) == 0; }

// A directory of the user's own, not a link, that nobody else may enter.
bool PrivateDirectory(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && Private(st);
}

// A directory of the user's own that nobody else may write to (they could
// put their own in place of ours), or, when it is missing, one that can be
// made in such a directory.
bool OwnDirectory(const std::string& path, bool orMadeInOne = true) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    const std::size_t slash = path.rfind('/');
    return orMadeInOne && errno == ENOENT && slash != std::string::npos && slash > 0 &&
           OwnDirectory(path.substr(0, slash), false);
  }
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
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

// One line: "<mount id> <major>:<minor> <helper pid> <helper start> <owner pid> <owner start>".
bool ParseLine(std::string_view line, StuckMount& m) {
  const std::string_view id = NextWord(line), device = NextWord(line), pid = NextWord(line), start = NextWord(line),
                         owner = NextWord(line), ownerStart = NextWord(line);
  const std::size_t colon = device.find(':');
  if (colon == std::string_view::npos || !NextWord(line).empty()) return false;
  return Number(id, m.mountId) && Number(device.substr(0, colon), m.major) && Number(device.substr(colon + 1), m.minor) &&
         Number(pid, m.helper) && Number(start, m.helperStart) && Number(owner, m.owner) &&
         Number(ownerStart, m.ownerStart) && m.helper > 0 && m.helperStart != 0;
}

std::string LineOf(const StuckMount& m) {
  return std::to_string(m.mountId) + " " + std::to_string(m.major) + ":" + std::to_string(m.minor) + " " +
         std::to_string(m.helper) + " " + std::to_string(m.helperStart) + " " + std::to_string(m.owner) + " " +
         std::to_string(m.ownerStart) + "\n";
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

// The helper, still in the kernel: a zombie has come back from it.
bool StillThere(const StuckMount& m) { return ProcessStartTime(m.helper, true) == m.helperStart; }

// This run, as the record names its owners.
std::uint64_t OwnStart() {
  static const std::uint64_t start = ProcessStartTime(getpid());
  return start;
}
bool Mine(const StuckMount& m) { return m.owner == getpid() && m.ownerStart == OwnStart(); }

// The record's directory, opened only when it is a private directory of the
// user's and not a link; made first when `make`.
int OpenDirectory(const std::string& path, bool make) {
  if (make) mkdir(path.c_str(), 0700);
  const int fd = RetryOnInterrupt([&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !Private(st)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The record's text, read only from a plain private file of the user's: never
// through a link, never a FIFO that would block. Nothing when something else
// stands at its place; "" when there is nothing there.
std::optional<std::string> ReadRecord(int directory, const std::string& name) {
  const int fd = RetryOnInterrupt(
      [&] { return openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && Private(st) && st.st_nlink == 1 &&
      static_cast<std::size_t>(st.st_size) <= kMostBytes) {
    text.emplace();
    char buffer[4096];
    for (;;) {
      const ssize_t n =
          RetryOnInterrupt([&] { return pread(fd, buffer, sizeof buffer, static_cast<off_t>(text->size())); });
      if (n <= 0 || text->size() + static_cast<std::size_t>(n) > kMostBytes) break;
      text->append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return text;
}

// Another run writing at the same moment holds the lock for microseconds; a
// stopped one is not waited for long.
bool LockBriefly(int fd) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    usleep(1000);
  }
  return false;
}

// The whole text in a new file, put in the record's place at once: a reader
// sees the old record or the new one, never half of one.
bool Replace(int directory, const std::string& name, const std::string& text) {
  const std::string fresh = name + "." + std::to_string(getpid());
  unlinkat(directory, fresh.c_str(), 0);
  const int fd = RetryOnInterrupt([&] {
    return openat(directory, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
  if (fd < 0) return false;
  const bool written = WriteAll(fd, text.data(), text.size());
  close(fd);
  if (written && renameat(directory, fresh.c_str(), directory, name.c_str()) == 0) return true;
  unlinkat(directory, fresh.c_str(), 0);
  return false;
}

}  // namespace

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

StuckRecord::StuckRecord(std::string path) { Place(std::move(path)); }

StuckRecord StuckRecord::UsersOwn() { return UsersOwn(geteuid()); }

StuckRecord StuckRecord::UsersOwn(uid_t owner) {
  StuckRecord record;
  record.usersOwn_ = true;
  record.owner_ = owner;
  return record;
}

void StuckRecord::Place(std::string path) const {
  usersOwn_ = false;
  path_ = std::move(path);
  directory_.clear();
  name_.clear();
  const std::size_t slash = path_.rfind('/');
  if (slash == std::string::npos || slash + 1 == path_.size()) {
    path_.clear();
    return;
  }
  directory_ = slash == 0 ? "/" : path_.substr(0, slash);
  name_ = path_.substr(slash + 1);
}

namespace {

// Where a user's record may stand, in the order tried: the runtime
// directories (XDG_RUNTIME_DIR, then /run/user/<uid>), then the cache
// (XDG_CACHE_HOME, or ~/.cache); an empty one is none.
struct RecordPlaces {
  std::string runtimes[2];
  std::string cache;
};

RecordPlaces PlacesOf(uid_t user) {
  const auto absolute = [](const char* value) { return value != nullptr && value[0] == '/'; };
  RecordPlaces places;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); absolute(runtime)) {
    places.runtimes[0] = WithoutTrailingSlashes(runtime);
  }
  places.runtimes[1] = "/run/user/" + std::to_string(user);
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); absolute(xdg)) {
    places.cache = WithoutTrailingSlashes(xdg);
  } else if (const char* home = std::getenv("HOME"); absolute(home)) {
    places.cache = WithoutTrailingSlashes(home) + "/.cache";
  }
  if (places.cache == "/") places.cache.clear();
  return places;
}

}  // namespace

std::string StuckRecord::DefaultPath() {
  const RecordPlaces places = PlacesOf(geteuid());
  for (const std::string& runtime : places.runtimes) {
    if (!runtime.empty() && PrivateDirectory(runtime)) return runtime + "/tarvole-stuck";
  }
  if (places.cache.empty() || !OwnDirectory(places.cache)) return "";
  return places.cache + "/tarvole/stuck";
}

int StuckRecord::OpenUsersPlace() const {
  const uid_t me = owner_;
  // Opened without following a link; what was opened is what is vetted.
  const auto vetted = [me](const std::string& directory) {
    const int fd = RetryOnInterrupt(
        [&] { return ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == me && (st.st_mode & 077) == 0) return fd;
    close(fd);
    return -1;
  };
  const RecordPlaces places = PlacesOf(me);
  for (const std::string& runtime : places.runtimes) {
    if (runtime.empty()) continue;
    if (const int fd = vetted(runtime); fd >= 0) {
      Place(runtime + "/tarvole-stuck");
      return fd;
    }
  }
  const std::string& cache = places.cache;
  if (cache.empty()) return -1;
  // No directory of the record's: nothing to read, and the place is vetted
  // when something is first written.
  const int fd = vetted(cache + "/tarvole");
  if (fd < 0) return -1;
  // Its cache must be one that nobody else may write to, as for a write.
  if (!OwnDirectory(cache, false)) {
    close(fd);
    return -1;
  }
  Place(cache + "/tarvole/stuck");
  return fd;
}

std::vector<StuckMount> StuckRecord::Load() const {
  std::vector<StuckMount> out;
  if (path_.empty() && !usersOwn_) return out;
  const int directory = usersOwn_ ? OpenUsersPlace() : OpenDirectory(directory_, false);
  if (directory < 0) return out;
  if (const auto text = ReadRecord(directory, name_)) {
    for (const StuckMount& m : ParseRecord(*text)) {
      if (!Mine(m) && StillThere(m)) out.push_back(m);
    }
  }
  close(directory);
  return out;
}

bool StuckRecord::Add(StuckMount mount) const {
  if (mount.helperStart == 0) return false;
  mount.owner = getpid();
  mount.ownerStart = OwnStart();
  return Rewrite(&mount, mount.helper);
}

bool StuckRecord::Remove(pid_t helper) const { return Rewrite(nullptr, helper); }

bool StuckRecord::Rewrite(const StuckMount* added, pid_t removed) const {
  if (usersOwn_) Place(DefaultPath());
  if (path_.empty()) return false;
  // The cache directory it lives in is made at the first entry.
  if (added != nullptr) {
    const std::size_t slash = directory_.rfind('/');
    if (slash != std::string::npos && slash > 0) mkdir(directory_.substr(0, slash).c_str(), 0700);
  }
  const int directory = OpenDirectory(directory_, added != nullptr);
  if (directory < 0) return false;
  bool done = false;
  if (LockBriefly(directory)) {
    const auto text = ReadRecord(directory, name_);
    if (text) {
      std::string kept(kHeader);
      bool changed = added != nullptr;
      for (const StuckMount& m : ParseRecord(*text)) {
        const bool drop = m.helper == removed || !StillThere(m);
        changed = changed || drop;
        if (!drop) kept += LineOf(m);
      }
      if (added != nullptr) kept += LineOf(*added);
      done = !changed || Replace(directory, name_, kept);
    }
  }
  close(directory);
  return done;
}

std::uint64_t ProcessStartTime(pid_t pid, bool livingOnly) {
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
  std::string_view word = NextWord(text);  // field 3, the state
  if (livingOnly && (word == "Z" || word == "X")) return 0;
  for (int field = 4; field <= 22; ++field) word = NextWord(text);
  std::uint64_t start = 0;
  return Number(word, start) ? start : 0;
}

}  // namespace tarvole
