#pragma once
// Texts the user sees are kept as code page 437 bytes from end to end; only the
// terminal turns them into UTF-8. A plain std::string carries them: its bytes are
// CP437, never UTF-8.
#include <cstdint>
#include <string>

namespace tarvole {

using Text = std::string;

// Builds a CP437 text from byte values, for glyphs that have no ASCII form.
inline Text Bytes(std::initializer_list<unsigned char> bytes) {
  return Text(bytes.begin(), bytes.end());
}

inline Text Repeat(unsigned char byte, int count) {
  return Text(static_cast<std::size_t>(count), static_cast<char>(byte));
}

// The value of a hexadecimal digit, either case; -1 for any other byte. Plain
// arithmetic: a helper sharing the program's memory may call it.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace tarvole
