// A compiled terminfo entry as any bytes at all -> the capabilities the
// console asks of it, each formatted with its parameters and stripped of its
// padding; and the same bytes as a capability string of their own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzArguments.h"
#include "platform/linux/terminal/TerminfoEntry.h"
#include "platform/linux/terminal/TerminfoFormat.h"

using namespace tarvole;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (const auto entry = TerminfoEntry::Parse(bytes)) {
    for (const char* name : {"cup", "cuu", "cud", "cuf", "cub", "hpa", "cr", "sgr0", "blink", "setaf", "setab",
                             "civis", "cnorm", "smcup", "rmcup", "rmam", "smam", "clear", "el", "sc", "rc", "bel",
                             "Sync", "acsc", "smacs", "rmacs", "enacs", "cud1", "home"}) {
      const char* value = entry->String(name);
      if (value == nullptr) continue;
      // Every string ends within the entry.
      fuzzing::Require(std::strlen(value) < size);
      (void)TerminfoWithoutPadding(TerminfoFormat(value, 24, 79));
    }
    for (const char* name : {"am", "xenl", "gn", "hc", "bce", "RGB"}) (void)entry->Flag(name);
    fuzzing::Require(entry->Number("colors") >= -1);
  }
  // Nothing it says can make the formatting run on or out of its string.
  const std::string cap = bytes.substr(0, bytes.find('\0'));
  const std::string formatted = TerminfoFormat(cap.c_str(), 7, -3);
  fuzzing::Require(TerminfoWithoutPadding(cap).size() <= cap.size());
  (void)formatted;
  return 0;
}
