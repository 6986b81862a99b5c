#pragma once
// Code page 437 and Unicode: the glyph of every byte, and the way back.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Text.h"

namespace tarvole {

// The Unicode code point shown for a CP437 byte. 00h is shown as a blank cell
// (U+0020); 01h..1Fh and 7Fh are the IBM PC glyphs (☺ ... ▼, ⌂).
char32_t Cp437ToCodePoint(unsigned char byte);

// Appends the UTF-8 form of a code point (one to four bytes).
void AppendCodePointUtf8(std::string& out, char32_t cp);
// Appends the UTF-8 form of the glyph of a CP437 byte.
void AppendGlyphUtf8(std::string& out, unsigned char byte);

// A whole CP437 text as UTF-8 glyphs.
std::string Cp437ToUtf8(const Text& text);

// The CP437 byte whose glyph is the code point, or -1 when CP437 has none.
// Control glyphs (01h..1Fh, 7Fh) are matched only by their picture code points.
int CodePointToCp437(char32_t codePoint);

// Decodes UTF-8, calling emit(codePoint, valid) for each character; an invalid
// byte is reported alone with valid == false.
template <typename Emit>
void DecodeUtf8(std::string_view utf8, Emit&& emit);

}  // namespace tarvole

#include "platform/Cp437Decode.inl"
