// The glyphs of the 8-bit locales that lack the program's own: each stand-in
// must still read as what it stands for.
#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/terminal/TerminalCharset.h"

namespace tarvole::testing {
namespace {

// Next to a figure and its unit ("82 473 058 Ko▼"), a trend mark that is a
// letter reads as part of the unit ("Kov"), and a sign or a digit as part of
// the number: neither may stand in for the arrows.
TEST(TerminalCharset, TrendArrowsInAn8BitLocaleAreNeitherLettersNorPartsOfANumber) {
  for (const char* codeset : {"ISO-8859-1", "ISO-8859-15", "KOI8-R", "CP1252"}) {
    SCOPED_TRACE(codeset);
    const TerminalCharset charset = TerminalCharset::For(codeset, nullptr);
    ASSERT_FALSE(charset.IsUtf8());
    const std::string up(charset.Of(0x1E).bytes.View()), down(charset.Of(0x1F).bytes.View());
    for (const std::string& mark : {up, down}) {
      ASSERT_EQ(mark.size(), 1u);
      const auto c = static_cast<unsigned char>(mark[0]);
      EXPECT_TRUE(c < 0x80 && std::isgraph(c)) << int(c);
      EXPECT_FALSE(std::isalnum(c)) << mark;
      EXPECT_EQ(std::string("+-.,%'").find(mark), std::string::npos) << mark;
    }
    EXPECT_NE(up, down);
  }
}

}  // namespace
}  // namespace tarvole::testing
