// A compiled terminfo entry of any bytes (a file in ~/.terminfo or $TERMINFO is
// the user's to write) -> the capabilities the console asks, each string then
// formatted with parameters as the console formats it. Nothing read out of
// bounds, no hang, and every string asked for ends within the entry.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzArguments.h"
#include "platform/linux/terminal/TerminfoEntry.h"
#include "platform/linux/terminal/TerminfoFormat.h"

using namespace tarvole;

namespace {

constexpr const char* kStrings[] = {"cup",   "cuu",  "cud",   "cuf",  "cr",    "cub",  "hpa",   "sgr0",
                                    "blink", "setaf", "setab", "civis", "cnorm", "smcup", "rmcup", "rmam",
                                    "smam",  "clear", "el",    "sc",   "rc",    "bel",  "Sync",  "acsc",
                                    "smacs", "rmacs", "enacs", "kcuu1", "Ms",    "XT",   "E3",    ""};
constexpr const char* kFlags[] = {"am", "xenl", "RGB", "gn", "hc", "AX", ""};
constexpr const char* kNumbers[] = {"colors", "cols", "lines", "pairs", "RGB", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto entry = TerminfoEntry::Parse(std::string(reinterpret_cast<const char*>(data), size));
  if (!entry) return 0;
  for (const char* name : kFlags) (void)entry->Flag(name);
  for (const char* name : kNumbers) fuzzing::Require(entry->Number(name) >= -1);
  for (const char* name : kStrings) {
    const char* cap = entry->String(name);
    if (cap == nullptr) continue;
    // A string of the entry is the entry's: its end is found before any byte
    // past what was read.
    const std::size_t length = std::strlen(cap);
    fuzzing::Require(length <= size);
    (void)TerminfoWithoutPadding(cap);
    for (const int value : {0, 1, 7, 15, 255, 79, 24, -1, 1 << 24}) (void)TerminfoFormat(cap, value, value / 2);
  }
  return 0;
}
