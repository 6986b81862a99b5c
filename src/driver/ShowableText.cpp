#include "driver/ShowableText.h"

#include "platform/Cp437.h"

namespace tarvole {
namespace {

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Marks that turn the text after them around, or break the line, where a
// terminal honours them: a directory's name could make another line lie.
bool ReordersText(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string ShowableText(const std::string& hostBytes) {
  std::string out;
  DecodeUtf8(hostBytes, [&out](char32_t cp, bool valid) {
    if (!valid || ReordersText(cp)) {
      out.push_back('?');
    } else if (IsControl(cp)) {
      out.push_back('_');
    } else {
      AppendCodePointUtf8(out, cp);
    }
  });
  return out;
}

}  // namespace tarvole
