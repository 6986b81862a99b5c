#pragma once
// Plain text as the tests look at it: its lines, and how often a piece stands
// in it.
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace tarvole::testing {

// The lines of `text`, without their line ends; a last line without one counts.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// How many times `what` stands in `text`, none overlapping.
inline std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace tarvole::testing
