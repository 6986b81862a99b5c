// On a light theme in a real terminal (a tmux pane): what the program writes is
// one solid block in its own colours, and what it only clears or wipes keeps
// the terminal's own, so no white hole shows inside the help page and no black
// strip outside the monitor's table.
#include <gtest/gtest.h>

#include <string>

#include "support/PaneChecks.h"
#include "support/Tmux.h"
#include "support/VtParser.h"

namespace tarvole::testing {
namespace {

using Ms = TmuxSession::Ms;

TmuxOptions Pane(int rows) {
  TmuxOptions options;
  options.rows = rows;
  return options;
}

bool Coloured(const VtCell& cell) { return cell.foreground >= 0 && cell.background >= 0; }

// 80x25 and the 80x24 of xterm, st and urxvt: the whole page shows, frame
// closed on the last row, every cell of it in the page's colours; column 80
// and what lies below the page keep the terminal's.
TEST(HelpPageOnALightTheme, IsOneSolidBlockThatFitsThePane) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  for (const int rows : {25, 24}) {
    SCOPED_TRACE("80x" + std::to_string(rows));
    TmuxSession tmux(Pane(rows));
    ASSERT_TRUE(tmux.Started()) << tmux.Error();
    tmux.Run(std::string(TARVOLE_BINARY) + " /?");
    ASSERT_TRUE(tmux.WaitForText("Lecteur Amovible")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitForText("╚═")) << tmux.Capture();
    const VtParser vt = PaneCells(tmux);
    EXPECT_EQ(vt.RowText(rows).rfind("╚", 0), 0u) << tmux.Capture();
    int holes = 0;
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= 79; ++column) {
        if (!Coloured(vt.At(column, row)) && ++holes <= 5) ADD_FAILURE() << "hole at (" << column << "," << row << ")";
      }
      EXPECT_EQ(vt.At(80, row).background, -1) << "column 80, row " << row;
    }
    tmux.SendText("x");
    ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
  }
}

// After the monitor: the banner, the table and the status line are solid; the
// line under the status line, and every row below, keep the terminal's colours.
TEST(MonitorOnALightTheme, LeavesNoBlackStripOutsideTheTableAndStatusLine) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  TmuxSession tmux(Pane(25));
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  tmux.Run(std::string(TARVOLE_BINARY) + " /R /NOBIP");
  ASSERT_TRUE(tmux.WaitForText("Total Libre")) << tmux.Capture();
  tmux.SendText("q");
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForPrompt()) << tmux.Capture();
  const VtParser vt = PaneCells(tmux);
  int status = 0;
  for (int row = 1; row <= vt.Rows(); ++row) {
    if (vt.RowText(row).find("Manger une cl") != std::string::npos) status = row;
  }
  ASSERT_GT(status, 3) << tmux.Capture();
  for (int row = 2; row <= status; ++row) {
    for (int column = 1; column <= 77; ++column) {
      EXPECT_TRUE(Coloured(vt.At(column, row))) << "(" << column << "," << row << ")";
    }
  }
  for (int row = status + 1; row <= vt.Rows(); ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(vt.At(column, row).background, -1) << "(" << column << "," << row << ")\n" << tmux.Capture(true);
    }
  }
}

}  // namespace
}  // namespace tarvole::testing
