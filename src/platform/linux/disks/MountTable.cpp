#include "platform/linux/disks/MountTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>

#include "platform/linux/SystemCalls.h"
#include "platform/linux/disks/PieceReader.h"

namespace tarvole {
namespace {

// A table of a hundred thousand mounts is some 15 MB; past this, the rest is
// not read.
constexpr std::size_t kMostBytes = 64u << 20;

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }
// What the C library's number scanners skip before a number.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The line being parsed, read from left to right. Past its end it reads as
// zero bytes, as a C string would.
class Cursor {
 public:
  // The kernel separates its fields with spaces; a line with a tab is read
  // the slower way.
  explicit Cursor(std::string_view line) : line_(line), tabs_(line.find('\t') != std::string_view::npos) {}

  char Peek(std::size_t ahead = 0) const { return at_ + ahead < line_.size() ? line_[at_ + ahead] : '\0'; }
  bool AtEnd() const { return at_ >= line_.size(); }
  std::size_t Position() const { return at_; }
  void MoveTo(std::size_t at) { at_ = at; }

  void SkipSeparators() {
    while (IsSeparator(Peek())) ++at_;
  }
  void SkipField() {
    if (tabs_) {
      while (!AtEnd() && !IsSeparator(Peek())) ++at_;
      return;
    }
    const std::size_t space = at_ < line_.size() ? line_.find(' ', at_) : std::string_view::npos;
    at_ = space == std::string_view::npos ? std::max(at_, line_.size()) : space;
  }

  // A whole decimal number ending at a separator or the end of the line, in
  // the range of a long and then cut to an int, as the kernel's ids always fit.
  bool SignedNumber(int* out) {
    const std::optional<Digits> d = ReadDigits(static_cast<unsigned long long>(LLONG_MAX) + 1);
    if (!d) return false;
    at_ = d->end;
    if (d->overflow || (!d->negative && d->value > static_cast<unsigned long long>(LLONG_MAX))) return false;
    if (!IsSeparator(Peek()) && !AtEnd()) return false;
    const long long signedValue =
        d->negative ? static_cast<long long>(0 - d->value) : static_cast<long long>(d->value);
    *out = static_cast<int>(static_cast<unsigned>(static_cast<unsigned long long>(signedValue)));
    return true;
  }

  // An unsigned decimal read as scanf's %u reads one: spaces skipped, a sign
  // taken, too large a value held at the largest, then cut to 32 bits.
  bool ScanUnsigned(std::uint32_t* out) {
    const std::optional<Digits> d = ReadDigits(ULLONG_MAX);
    if (!d) return false;
    at_ = d->end;
    const unsigned long long value = d->overflow ? ULLONG_MAX : d->negative ? 0 - d->value : d->value;
    *out = static_cast<std::uint32_t>(value);
    return true;
  }

  // The field up to the next separator with its octal escapes decoded; false
  // when there is none. A decoded zero byte ends it. Seen in the line itself,
  // or, when it had escapes, in `room`.
  bool Field(std::string_view* field, std::string* room) {
    const std::size_t start = at_;
    SkipField();
    if (at_ == start) return false;
    *field = line_.substr(start, at_ - start);
    const std::size_t escape = field->find('\\');
    if (escape == std::string_view::npos) return true;
    Decode(*field, escape, room);
    *field = *room;
    return true;
  }

  std::size_t Find(std::string_view what) const { return line_.find(what, at_); }

 private:
  static void Decode(std::string_view field, std::size_t escape, std::string* out) {
    out->assign(field.substr(0, escape));
    for (std::size_t i = escape; i < field.size(); ++i) {
      char c = field[i];
      if (c == '\\' && i + 4 <= field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
          IsOctal(field[i + 3])) {
        c = static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
        i += 3;
      }
      if (c == '\0') break;
      *out += c;
    }
  }

  // Spaces, a sign and the digits after them, from the cursor on, as the C
  // library's number scanners read them: nothing without a digit. Past
  // `limit` the value stops growing and `overflow` is set.
  struct Digits {
    std::size_t end;
    bool negative;
    bool overflow;
    unsigned long long value;
  };
  std::optional<Digits> ReadDigits(unsigned long long limit) const {
    std::size_t at = at_;
    while (at < line_.size() && IsSpace(line_[at])) ++at;
    Digits d{at, false, false, 0};
    if (at < line_.size() && (line_[at] == '+' || line_[at] == '-')) d.negative = line_[at++] == '-';
    const std::size_t first = at;
    for (; at < line_.size() && IsDigit(line_[at]); ++at) {
      const unsigned digit = static_cast<unsigned>(line_[at] - '0');
      if (d.value > (limit - digit) / 10) d.overflow = true;
      if (!d.overflow) d.value = d.value * 10 + digit;
    }
    if (at == first) return std::nullopt;
    d.end = at;
    return d;
  }

  std::string_view line_;
  bool tabs_;
  std::size_t at_ = 0;
};

// Where the fields that had escapes are decoded.
struct DecodedFields {
  std::string root, target, fsType, source, fsOptions;
};

// One line of mountinfo:
//   36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue
// id, parent, device, root, mount point, mount options, optional fields up
// to "-", type, source, the filesystem's options.
bool ParseLine(std::string_view line, MountLine* e, DecodedFields* room) {
  Cursor c(line);
  if (!c.SignedNumber(&e->id) || c.AtEnd()) return false;
  c.SkipSeparators();
  if (!c.SignedNumber(&e->parentId) || c.AtEnd()) return false;
  c.SkipSeparators();
  const std::size_t device = c.Position();
  if (!c.ScanUnsigned(&e->major) || c.Peek() != ':') return false;
  c.MoveTo(c.Position() + 1);
  if (!c.ScanUnsigned(&e->minor)) return false;
  // Whatever follows the numbers belongs to the device field.
  c.MoveTo(device);
  c.SkipField();
  c.SkipSeparators();
  if (!c.Field(&e->root, &room->root)) return false;
  c.SkipSeparators();
  if (!c.Field(&e->target, &room->target)) return false;
  c.SkipSeparators();
  // The mount options: there must be some.
  const std::size_t options = c.Position();
  c.SkipField();
  if (c.Position() == options) return false;
  const std::size_t dash = c.Find(" - ");
  if (dash == std::string_view::npos) return false;
  c.MoveTo(dash + 3);
  c.SkipSeparators();
  if (!c.Field(&e->fsType, &room->fsType) || c.AtEnd()) return false;
  if (c.Peek() == ' ' && c.Peek(1) == ' ') {
    // Two spaces: the source is empty.
    e->source = {};
  } else {
    c.SkipSeparators();
    if (!c.Field(&e->source, &room->source)) return false;
  }
  c.SkipSeparators();
  return c.Field(&e->fsOptions, &room->fsOptions);
}

// Cuts text given in pieces into lines, and hands each entry parsed from
// them to `each`: a piece may end within a line, which is then carried over
// to the next. The same rules whether the table comes whole or in pieces.
class EntryScanner {
 public:
  explicit EntryScanner(const MountLineVisitor& each) : each_(each) {}

  void Feed(std::string_view piece) {
    while (!piece.empty()) {
      const std::size_t end = piece.find('\n');
      if (end == std::string_view::npos) {
        carried_.append(piece);
        return;
      }
      if (carried_.empty()) {
        Line(piece.substr(0, end), false);
      } else {
        carried_.append(piece.substr(0, end));
        Line(carried_, false);
        carried_.clear();
      }
      piece.remove_prefix(end + 1);
    }
  }

  // The end of the table: what is left is its last line, unfinished.
  void Finish() {
    if (!carried_.empty()) Line(carried_, true);
    carried_.clear();
  }

 private:
  void Line(std::string_view line, bool last) {
    const std::size_t zero = line.find('\0');
    if (zero != std::string_view::npos) {
      // No line of the kernel's holds a zero byte: one in a whole line spoils
      // it, and an unfinished last line ends there.
      if (!last) return;
      line = line.substr(0, zero);
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t first = 0;
    while (first < line.size() && IsSeparator(line[first])) ++first;
    if (first == line.size() || line[first] == '#') return;
    MountLine entry;
    if (!ParseLine(line.substr(first), &entry, &room_) || entry.target.empty()) return;
    if (entry.root.empty()) entry.root = "/";
    each_(entry);
  }

  const MountLineVisitor& each_;
  // The fields that had escapes, decoded: their strings keep their room, so
  // a long table costs no allocation per line.
  DecodedFields room_;
  std::string carried_;
};

// Each line handed on as its entry, in one entry of the reader's own.
MountLineVisitor AsEntries(const MountEntryVisitor& each, MountEntry& entry) {
  return [&each, &entry](const MountLine& line) {
    EntryOf(line, entry);
    each(entry);
  };
}

}  // namespace

void EntryOf(const MountLine& line, MountEntry& entry) {
  entry.id = line.id;
  entry.parentId = line.parentId;
  entry.major = line.major;
  entry.minor = line.minor;
  entry.root.assign(line.root);
  entry.target.assign(line.target);
  entry.fsType.assign(line.fsType);
  entry.source.assign(line.source);
  entry.fsOptions.assign(line.fsOptions);
}

MountLine LineOf(const MountEntry& entry) {
  return MountLine{entry.id,     entry.parentId, entry.major,  entry.minor,    entry.root,
                   entry.target, entry.fsType,   entry.source, entry.fsOptions};
}

void ParseMountLines(std::string_view text, std::size_t piece, const MountLineVisitor& each) {
  EntryScanner scanner(each);
  if (piece == 0) piece = text.size();
  for (std::size_t at = 0; at < text.size(); at += piece) scanner.Feed(text.substr(at, piece));
  scanner.Finish();
}

void ParseMountTable(std::string_view text, const MountEntryVisitor& each) {
  MountEntry entry;
  ParseMountLines(text, 0, AsEntries(each, entry));
}

std::vector<MountEntry> ParseMountTable(std::string_view text) {
  std::vector<MountEntry> entries;
  ParseMountTable(text, [&entries](const MountEntry& e) { entries.push_back(e); });
  return entries;
}

bool ScanMountLines(int fd, const MountLineVisitor& each, bool knownRegular) {
  struct stat st;
  if (fd < 0 || (!knownRegular && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)))) return false;
  // The kernel's tables give their size as 0 and hand out about a page per
  // read: read until the end. Read by position, from the start, so that a
  // descriptor kept open is read whole again each time.
  EntryScanner scanner(each);
  ReadInPieces(fd, kMostBytes, [&scanner](std::string_view piece) { scanner.Feed(piece); });
  scanner.Finish();
  return true;
}

std::optional<std::vector<MountEntry>> ReadMountTableFrom(int fd) {
  std::vector<MountEntry> entries;
  MountEntry entry;
  if (!ScanMountLines(fd, AsEntries([&entries](const MountEntry& e) { entries.push_back(e); }, entry)))
    return std::nullopt;
  return entries;
}

std::vector<MountEntry> ReadMountTable(const std::string& path) {
  const int fd = RetryOnInterrupt([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
  if (fd < 0) return {};
  std::optional<std::vector<MountEntry>> table = ReadMountTableFrom(fd);
  close(fd);
  return table ? std::move(*table) : std::vector<MountEntry>{};
}

bool HasMountOption(const std::string& options, const std::string& name, std::string* value) {
  std::size_t start = 0;
  while (start <= options.size()) {
    std::size_t end = options.find(',', start);
    if (end == std::string::npos) end = options.size();
    const std::string item = options.substr(start, end - start);
    const std::size_t eq = item.find('=');
    if (item.substr(0, eq) == name) {
      if (value) *value = eq == std::string::npos ? "" : item.substr(eq + 1);
      return true;
    }
    start = end + 1;
  }
  return false;
}

std::string NormalisePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return "";
  // Written as it is read: ".." takes back the last name written.
  std::string out;
  out.reserve(path.size());
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (part == "..") {
      const std::size_t slash = out.rfind('/');
      if (slash != std::string::npos) out.resize(slash);
    } else if (!part.empty() && part != ".") {
      out += '/';
      out.append(part);
    }
    start = end + 1;
  }
  if (out.empty()) out.assign(1, '/');
  return out;
}

bool IsWithin(std::string_view path, std::string_view directory) {
  if (directory == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, directory.size(), directory) == 0 &&
         (path.size() == directory.size() || path[directory.size()] == '/');
}

}  // namespace tarvole
