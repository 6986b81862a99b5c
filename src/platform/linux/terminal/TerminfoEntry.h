#pragma once
// A compiled terminfo entry read straight from the terminfo database, as the
// terminfo library finds and reads it, for the few capabilities the console
// asks: one file opened and read, nothing else set up. The terminfo library
// itself stays the tests' oracle for every entry installed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvole {

class TerminfoEntry {
 public:
  // The entry TERM names, from the first database that holds one: $TERMINFO,
  // ~/.terminfo, the directories of $TERMINFO_DIRS, then the system's (a
  // program run with other rights reads the system's alone). Nothing when no
  // database holds it, or its file does not read as an entry.
  static std::optional<TerminfoEntry> Find(const std::string& term);
  // An entry from the bytes of its compiled file.
  static std::optional<TerminfoEntry> Parse(std::string bytes);

  // Absent, cancelled, or no capability of that kind: nullptr, false, -1.
  const char* String(std::string_view name) const;
  bool Flag(std::string_view name) const;
  int Number(std::string_view name) const;

 private:
  std::string bytes_;
  std::vector<std::uint8_t> flags_;
  std::vector<int> numbers_;
  // Offsets into bytes_ of each string; -1 where absent.
  std::vector<int> strings_;
  std::size_t standardFlags_ = 0, standardNumbers_ = 0, standardStrings_ = 0;
  // Extended capabilities: their names, flags then numbers then strings.
  std::vector<std::string_view> extendedNames_;

  // Where a capability sits among the `count` values of its kind: a standard
  // one (`standard`, its place in the file's order, or -1) at that place if
  // the entry goes that far, an extended one after the standard ones, found by
  // its name among the extended names from `extendedFirst`. None: absent.
  std::optional<std::size_t> Place(int standard, std::string_view name, std::size_t standardCount,
                                   std::size_t extendedFirst, std::size_t count) const;
};

}  // namespace tarvole
