/*
 * Looks a terminal name up in the terminfo directories and answers queries for its flags, numbers
 * and strings by capability name. Find tries the directories in turn and hands a file's bytes to
 * Parse, which walks them once, front to back, through a Reader that stops at the end. Parse puts
 * standard values and then extended ones in the same vectors, and the standard counts taken
 * between the two mark the border. The getters turn a name into an index through the constant
 * tables and Place. Strings and extended names point into the entry's own bytes, which must
 * outlive them.
 */
#include "platform/linux/terminal/TerminfoEntry.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/linux/SystemCalls.h"

namespace tarvole {
namespace {

// The compiled format's two magic numbers: numbers of 16 bits, or of 32.
constexpr int kMagic16 = 0432;
// Both are octal: 0432 is 282, the bytes 1A 01 in the file, and 01036 is 542, the bytes 1E 02.
constexpr int kMagic32 = 01036;
// The library reads no entry longer than this.
constexpr std::size_t kMaxEntry = 32768;

// The standard capabilities the console asks for, by their place in the
// compiled entry (the order of terminfo's own capability list).
struct Standard {
  const char* name;
  int index;
};
// Places count from 0. A wrong one would not fail, it would answer with another capability's
// value.
constexpr Standard kFlags[] = {{"am", 1}, {"xenl", 4}, {"gn", 6}, {"hc", 7}, {"bce", 28}};
constexpr Standard kNumbers[] = {{"colors", 13}};
constexpr Standard kStrings[] = {
    {"bel", 1},     {"cr", 2},     {"clear", 5},  {"el", 6},      {"hpa", 8},    {"cup", 10},   {"cud1", 11},  {"home", 12},  {"civis", 13},
    {"cnorm", 16},  {"smacs", 25}, {"blink", 26}, {"smcup", 28},  {"rmacs", 38}, {"sgr0", 39},  {"rmcup", 40},
    {"cud", 107},   {"cub", 111},  {"cuf", 112},  {"cuu", 114},   {"rc", 126},   {"sc", 128},   {"acsc", 146},
    {"smam", 151},  {"rmam", 152}, {"enacs", 155}, {"setaf", 359}, {"setab", 360},
};

// With -1, Place searches the extended names instead, so a standard capability has to be in its
// table to be found.
template <std::size_t N>
int StandardIndex(const Standard (&table)[N], std::string_view name) {
  for (const Standard& s : table) {
    if (name == s.name) return s.index;
  }
  return -1;
}

// Reads the file's fields in order, refusing to run past its end.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  // Low byte first, and signed: 1A 01 gives 282, FF FF gives 65535 and so -1. On failure neither
  // `out` nor the position changes.
  bool Short(int& out) {
    if (at_ + 2 > bytes_.size()) return false;
    const auto lo = static_cast<unsigned char>(bytes_[at_]);
    const auto hi = static_cast<unsigned char>(bytes_[at_ + 1]);
    at_ += 2;
    const int value = lo | (hi << 8);
    out = value >= 0x8000 ? value - 0x10000 : value;
    return true;
  }
  bool Int32(int& out) {
    if (at_ + 4 > bytes_.size()) return false;
    std::uint32_t value = 0;
    // From the highest byte down, so the bytes 00 01 00 00 give 256.
    for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(bytes_[at_ + static_cast<std::size_t>(k)]);
    at_ += 4;
    out = static_cast<int>(value);
    return true;
  }
  bool Skip(std::size_t n) {
    if (at_ + n > bytes_.size()) return false;
    at_ += n;
    return true;
  }
  // Evenness counts from the start of the file. At the end it stays put, so a missing padding byte
  // is no error.
  void Even() {
    if (at_ % 2 != 0 && at_ < bytes_.size()) ++at_;
  }
  bool AtEnd() const { return at_ >= bytes_.size(); }
  std::size_t At() const { return at_; }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
};

// A string's offset in the file, from its offset in a table that starts at
// `table` and holds `size` bytes; -1 for none, or one that runs off the table.
int StringAt(const std::string& bytes, int offset, std::size_t table, std::size_t size) {
  // Negative offsets mark absent or cancelled strings.
  if (offset < 0 || static_cast<std::size_t>(offset) >= size) return -1;
  const std::size_t at = table + static_cast<std::size_t>(offset);
  // The terminator must lie inside the table: strlen in Parse and the callers of String rely on
  // it.
  if (std::memchr(bytes.data() + at, '\0', size - static_cast<std::size_t>(offset)) == nullptr) return -1;
  return static_cast<int>(at);
}

bool ReadFlags(Reader& r, const std::string& bytes, int count, std::vector<std::uint8_t>& out) {
  const std::size_t at = r.At();
  if (!r.Skip(static_cast<std::size_t>(count))) return false;
  // Stored as found, not reduced to 0 or 1; Flag does the judging.
  for (int k = 0; k < count; ++k) out.push_back(static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(k)]));
  return true;
}

bool ReadNumbers(Reader& r, bool wide, int count, std::vector<int>& out) {
  for (int k = 0; k < count; ++k) {
    int value = 0;
    if (!(wide ? r.Int32(value) : r.Short(value))) return false;
    // Absent (-1) and cancelled (-2) alike; a short is otherwise unsigned.
    if (!wide && value < -2) value += 0x10000;
    // In the 16-bit form the bytes 00 80 read as -32768 and end as 32768, while FE FF reads as -2
    // and is stored as -1.
    out.push_back(value < 0 ? -1 : value);
  }
  return true;
}

// The databases in the library's order; empty names stand for the system's.
std::vector<std::string> Databases() {
  std::vector<std::string> out;
  // With other rights than the user's, the environment chooses nothing.
  const bool trusted = getauxval(AT_SECURE) == 0;
  const char* terminfo = trusted ? std::getenv("TERMINFO") : nullptr;
  if (terminfo != nullptr && *terminfo != '\0') out.emplace_back(terminfo);
  const char* home = trusted ? std::getenv("HOME") : nullptr;
  if (home != nullptr && *home != '\0') out.push_back(std::string(home) + "/.terminfo");
  const char* dirs = trusted ? std::getenv("TERMINFO_DIRS") : nullptr;
  if (dirs != nullptr && *dirs != '\0') {
    std::string_view list(dirs);
    while (true) {
      const std::size_t colon = list.find(':');
      const std::string_view dir = list.substr(0, colon);
      // "a::b" gives a, /usr/share/terminfo, b; a colon at the end adds the system directory too.
      out.emplace_back(dir.empty() ? "/usr/share/terminfo" : std::string(dir));
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  for (const char* system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) out.emplace_back(system);
  return out;
}

std::optional<std::string> ReadEntryFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Most entries fit in a few kilobytes; the buffer grows for the others.
  std::string bytes(8192, '\0');
  std::size_t got = 0;
  while (true) {
    const std::size_t room = bytes.size() - got;
    const ssize_t n = RetryOnInterrupt([&] { return read(fd, bytes.data() + got, room); });
    // An error ends the loop as the end of the file does, and what was read before it is kept.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    // A file gives less than asked only at its end: no read more to learn it.
    if (static_cast<std::size_t>(n) < room) break;
    if (got == bytes.size()) {
      if (bytes.size() > kMaxEntry) break;
      // The sizes go 8192, 16384, 32768, 32769; once the last is full the check above ends the
      // loop.
      bytes.resize(std::min(bytes.size() * 2, kMaxEntry + 1));
    }
  }
  close(fd);
  if (got == 0) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::optional<TerminfoEntry> TerminfoEntry::Find(const std::string& term) {
  // The name becomes part of a path and term[0] a directory, so it must be a single, non-empty
  // path component.
  if (term.empty() || term == "." || term == ".." || term.find('/') != std::string::npos) return std::nullopt;
  for (const std::string& dir : Databases()) {
    // In the directory of its first letter.
    auto bytes = ReadEntryFile(dir + "/" + term[0] + "/" + term);
    if (!bytes) continue;
    // A file that does not parse does not end the search: the next directory is tried.
    if (auto entry = Parse(std::move(*bytes))) return entry;
  }
  return std::nullopt;
}

std::optional<TerminfoEntry> TerminfoEntry::Parse(std::string bytes) {
  TerminfoEntry entry;
  // Moved in before anything is read, since the reader and the extended names refer to this
  // string.
  entry.bytes_ = std::move(bytes);
  const std::string& b = entry.bytes_;
  Reader r(b);
  int magic = 0, nameSize = 0, flags = 0, numbers = 0, strings = 0, tableSize = 0;
  if (!r.Short(magic) || !r.Short(nameSize) || !r.Short(flags) || !r.Short(numbers) || !r.Short(strings) ||
      !r.Short(tableSize)) {
    return std::nullopt;
  }
  // Short is signed, so a count above 32767 arrives negative and is refused here, before the casts
  // to size_t.
  if ((magic != kMagic16 && magic != kMagic32) || nameSize < 0 || flags < 0 || numbers < 0 || strings < 0 ||
      tableSize < 0) {
    return std::nullopt;
  }
  const bool wide = magic == kMagic32;
  if (!r.Skip(static_cast<std::size_t>(nameSize))) return std::nullopt;
  if (!ReadFlags(r, b, flags, entry.flags_)) return std::nullopt;
  // Numbers start on an even offset: 12 header bytes, 21 of names and 38 flags make 71, so one
  // byte is skipped.
  r.Even();
  if (!ReadNumbers(r, wide, numbers, entry.numbers_)) return std::nullopt;
  std::vector<int> offsets(static_cast<std::size_t>(strings));
  for (int& offset : offsets) {
    if (!r.Short(offset)) return std::nullopt;
  }
  const std::size_t tableAt = r.At();
  if (!r.Skip(static_cast<std::size_t>(tableSize))) return std::nullopt;
  for (const int offset : offsets) {
    entry.strings_.push_back(StringAt(b, offset, tableAt, static_cast<std::size_t>(tableSize)));
  }
  // Taken before the extended values are appended, or the border between the two would be lost.
  entry.standardFlags_ = entry.flags_.size();
  entry.standardNumbers_ = entry.numbers_.size();
  entry.standardStrings_ = entry.strings_.size();

  // The extended capabilities, when the file goes on.
  r.Even();
  int extFlags = 0, extNumbers = 0, extStrings = 0, extUsage = 0, extSize = 0;
  // Too few bytes for this header still leave a usable standard entry; after it, a section cut
  // short refuses the whole entry.
  if (r.AtEnd() || !r.Short(extFlags) || !r.Short(extNumbers) || !r.Short(extStrings) || !r.Short(extUsage) ||
      !r.Short(extSize)) {
    return entry;
  }
  if (extFlags < 0 || extNumbers < 0 || extStrings < 0 || extSize < 0) return std::nullopt;
  if (!ReadFlags(r, b, extFlags, entry.flags_)) return std::nullopt;
  r.Even();
  if (!ReadNumbers(r, wide, extNumbers, entry.numbers_)) return std::nullopt;
  const int names = extFlags + extNumbers + extStrings;
  // The offsets of the string values come first, then one for each name.
  std::vector<int> extOffsets(static_cast<std::size_t>(extStrings + names));
  for (int& offset : extOffsets) {
    if (!r.Short(offset)) return std::nullopt;
  }
  const std::size_t extTableAt = r.At();
  const auto extTableSize = static_cast<std::size_t>(extSize);
  if (!r.Skip(extTableSize)) return std::nullopt;
  // The names follow the strings' values in the table.
  std::size_t namesAt = 0;
  for (int k = 0; k < extStrings; ++k) {
    const int at = StringAt(b, extOffsets[static_cast<std::size_t>(k)], extTableAt, extTableSize);
    entry.strings_.push_back(at);
    // Values of 4 and 2 characters take 5 and 3 bytes with their terminators, so the names start
    // at 8. An absent string adds nothing.
    if (at >= 0) namesAt += std::strlen(b.data() + at) + 1;
  }
  // Otherwise the unsigned subtraction below would wrap.
  if (namesAt > extTableSize) return std::nullopt;
  for (int k = 0; k < names; ++k) {
    const int at = StringAt(b, extOffsets[static_cast<std::size_t>(extStrings + k)], extTableAt + namesAt,
                            extTableSize - namesAt);
    // An unreadable name keeps an empty slot, so the names after it still line up with their
    // values.
    entry.extendedNames_.push_back(at >= 0 ? std::string_view(b.data() + at) : std::string_view());
  }
  return entry;
}

std::optional<std::size_t> TerminfoEntry::Place(int standard, std::string_view name, std::size_t standardCount,
                                                std::size_t extendedFirst, std::size_t count) const {
  if (standard >= 0) {
    const auto at = static_cast<std::size_t>(standard);
    // With 10 standard numbers and 5 extended, "colors" (13) would otherwise return the fourth
    // extended one.
    return at < standardCount ? std::optional<std::size_t>(at) : std::nullopt;
  }
  // With 2 extended flags and 3 extended numbers, a number is sought in names 2 to 4; a match at 3
  // gives the second extended number.
  for (std::size_t k = 0; k < count - standardCount && extendedFirst + k < extendedNames_.size(); ++k) {
    if (extendedNames_[extendedFirst + k] == name) return standardCount + k;
  }
  return std::nullopt;
}

bool TerminfoEntry::Flag(std::string_view name) const {
  const auto at = Place(StandardIndex(kFlags, name), name, standardFlags_, 0, flags_.size());
  // Only 1 counts as set, so any other stored byte reads as false.
  return at && flags_[*at] == 1;
}

int TerminfoEntry::Number(std::string_view name) const {
  const auto at = Place(StandardIndex(kNumbers, name), name, standardNumbers_, flags_.size() - standardFlags_,
                        numbers_.size());
  return at ? numbers_[*at] : -1;
}

const char* TerminfoEntry::String(std::string_view name) const {
  // String names come after those of the extended flags and numbers, so both counts are skipped.
  const std::size_t before = (flags_.size() - standardFlags_) + (numbers_.size() - standardNumbers_);
  const auto at = Place(StandardIndex(kStrings, name), name, standardStrings_, before, strings_.size());
  // The pointer leads into bytes_ and is good only while this entry lives unchanged.
  return !at || strings_[*at] < 0 ? nullptr : bytes_.data() + strings_[*at];
}

}  // namespace tarvole
