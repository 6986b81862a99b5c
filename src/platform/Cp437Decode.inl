#pragma once
// The decoder behind DecodeUtf8 (Cp437.h), a template kept out of the header.
namespace tarvole {

template <typename Emit>
void DecodeUtf8(std::string_view s, Emit&& emit) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t need = 0;
    char32_t cp = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
      emit(static_cast<char32_t>(lead), true);
      ++i;
      continue;
    }
    if ((lead & 0xE0) == 0xC0) {
      need = 1; cp = lead & 0x1F; smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      need = 2; cp = lead & 0x0F; smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      need = 3; cp = lead & 0x07; smallest = 0x10000;
    }
    bool ok = need > 0 && i + need < s.size();
    for (std::size_t k = 1; ok && k <= need; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (ok && (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      emit(static_cast<char32_t>(lead), false);
      ++i;
      continue;
    }
    emit(cp, true);
    i += need + 1;
  }
}

}  // namespace tarvole
