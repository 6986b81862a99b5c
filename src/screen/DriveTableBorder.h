#pragma once
// The horizontal lines of the drive table share one shape: a corner, the fill of
// the six columns (5, 12, 15, 15, 15 and 10 wide) with a junction between each
// two, and the other corner.
#include <array>
#include <cstdint>

#include "platform/Text.h"

namespace tarvole {

inline Text TableBorder(std::uint8_t left, std::uint8_t fill, const std::array<std::uint8_t, 5>& junctions,
                        std::uint8_t right) {
  static constexpr std::array<int, 6> kWidths = {5, 12, 15, 15, 15, 10};
  Text line(1, static_cast<char>(left));
  for (std::size_t i = 0; i < kWidths.size(); ++i) {
    line += Repeat(fill, kWidths[i]);
    if (i < junctions.size()) line.push_back(static_cast<char>(junctions[i]));
  }
  line.push_back(static_cast<char>(right));
  return line;
}

}  // namespace tarvole
