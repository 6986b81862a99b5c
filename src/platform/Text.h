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

}  // namespace tarvole
