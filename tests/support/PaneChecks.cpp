/*
 * Both helpers replay tmux's capture of the pane in a VtParser of the same size, so that colours
 * can be read cell by cell. The first also queries the terminal modes, and prints its marker
 * before capturing.
 */
#include "support/PaneChecks.h"

#include <gtest/gtest.h>

#include <string>

#include "support/VtParser.h"

namespace tarvole::testing {

void ExpectTerminalGivenBack(TmuxSession& tmux) {
  const std::string modes = tmux.RunInPane("stty -a");
  // The leading space matters: "-icanon" contains "icanon" but not " icanon".
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
  EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;
  EXPECT_EQ(tmux.Format("#{cursor_flag}#{wrap_flag}#{alternate_on}"), "110") << "cursor, autowrap, main screen";
  tmux.Run("echo plain-after");
  ASSERT_TRUE(tmux.WaitForExit());
  const std::string capture = tmux.Capture(true);
  // The "0" prefix makes an empty reply parse as 0 instead of throwing; "080" is still 80.
  VtParser vt(std::stoi("0" + tmux.Format("#{pane_width}")), std::stoi("0" + tmux.Format("#{pane_height}")));
  std::string crlf;
  for (const char c : capture) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  vt.Feed(crlf);
  bool seen = false;
  for (int row = 1; row <= vt.Rows(); ++row) {
    // Only the shell's text is looked at: after a suspend the program may have
    // repainted its rows over lines the shell wrote meanwhile.
    if (vt.RowText(row).rfind("plain-after", 0) != 0) continue;
    seen = true;
    // "plain-after" fills columns 1 to 11.
    for (int column = 1; column <= 11; ++column) {
      EXPECT_EQ(vt.At(column, row).foreground, -1) << column;
      EXPECT_EQ(vt.At(column, row).background, -1) << column;
      EXPECT_FALSE(vt.At(column, row).bold || vt.At(column, row).blink) << column;
    }
  }
  // Without a marker row, the loop would have checked nothing and passed.
  EXPECT_TRUE(seen) << capture;
}

VtParser PaneCells(const TmuxSession& tmux) {
  // -e keeps colour sequences, -N trailing spaces. Final newlines go, since one fed on the bottom
  // row would scroll the top row away.
  std::string capture = tmux.Tmux({"capture-pane", "-p", "-e", "-N", "-t", "t"}).second;
  while (!capture.empty() && capture.back() == '\n') capture.pop_back();
  std::string crlf;
  for (const char c : capture) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  VtParser vt(std::stoi("0" + tmux.Format("#{pane_width}")), std::stoi("0" + tmux.Format("#{pane_height}")));
  vt.Feed(crlf);
  return vt;
}

}  // namespace tarvole::testing
