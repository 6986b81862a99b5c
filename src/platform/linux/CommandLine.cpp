#include "platform/linux/CommandLine.h"

#include <cstring>
#include <string_view>

#include "platform/Cp437.h"

namespace tarvole {
namespace {

void AppendArgument(Text& line, std::string_view utf8) {
  DecodeUtf8(utf8, [&line](char32_t codePoint, bool valid) {
    if (!valid) {
      line.push_back(static_cast<char>(kNoCp437Form));
      return;
    }
    if (codePoint < 0x80) {
      line.push_back(static_cast<char>(codePoint));
      return;
    }
    // The pictures of bytes 01h..1Fh (☺, ♪, ▲ ...) stand for control bytes on the
    // screen only; typed in a word they must not turn into a separator.
    const int byte = CodePointToCp437(codePoint);
    line.push_back(static_cast<char>(byte > 0x20 ? byte : kNoCp437Form));
  });
}

}  // namespace

Text CommandLineFromArguments(int argc, char** argv) {
  Text line;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    if (i > 1) line.push_back(' ');
    AppendArgument(line, std::string_view(argv[i], std::strlen(argv[i])));
  }
  return line;
}

}  // namespace tarvole
