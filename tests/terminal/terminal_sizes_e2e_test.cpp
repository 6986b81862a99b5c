// The program in a real terminal (tmux) of any size, and in the hands of users
// who resize it, paste into it, or run it without a terminal: the live monitor
// never scrolls, a resize leaves no debris, a paste never reaches the shell.
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/PaneChecks.h"
#include "support/Tmux.h"
#include "support/VtParser.h"

namespace tarvole::testing {
namespace {

using Ms = TmuxSession::Ms;
const std::string kTarvole = TARVOLE_BINARY;

TmuxOptions Pane(int columns, int rows, const std::string& term = "screen-256color") {
  TmuxOptions options;
  options.columns = columns;
  options.rows = rows;
  options.term = term;
  options.environment = {"TARVOLE_DRIVES=C=/;D=/dev"};
  return options;
}

// Code points of a captured line, trailing blanks trimmed.
std::size_t Width(const std::string& line) {
  std::size_t n = 0;
  for (const char c : line) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// A row with its figures, arrows, title colour and clock left out: what must
// not move from pass to pass.
std::string Steady(std::string line) {
  for (auto& c : line) {
    if (c >= '0' && c <= '9') c = '#';
  }
  for (const std::string arrow : {"▲", "▼"}) {
    for (std::size_t at = line.find(arrow); at != std::string::npos; at = line.find(arrow)) line.replace(at, 3, " ");
  }
  return line;
}

std::vector<std::string> SteadyLines(const TmuxSession& tmux) {
  std::vector<std::string> lines;
  for (const auto& line : tmux.Lines()) lines.push_back(Steady(line));
  return lines;
}

std::string LastLine(const std::vector<std::string>& lines, std::size_t* index = nullptr) {
  for (std::size_t i = lines.size(); i > 0; --i) {
    if (!lines[i - 1].empty()) {
      if (index != nullptr) *index = i - 1;
      return lines[i - 1];
    }
  }
  return {};
}

// A pane shorter than the monitor's screen: the table is cut at the bottom
// edge, nothing scrolls, and the prompt comes on a fresh line after the key.
TEST(MonitorInAShortPane, HoldsStillCutsTheTableAndEndsOnAFreshLine) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  for (const int rows : {9, 5}) {
    SCOPED_TRACE("80x" + std::to_string(rows));
    TmuxSession tmux(Pane(80, rows));
    ASSERT_TRUE(tmux.Started()) << tmux.Error();
    tmux.Run("clear; " + kTarvole + " /R /NOBIP");
    // Row 5 holds the first drive, the last row a 5-row pane shows; C: may
    // or may not be the current drive.
    const auto firstDrive = [&] {
      const std::string screen = tmux.Capture();
      return screen.find("║ [C]") != std::string::npos || screen.find("║  C  │") != std::string::npos;
    };
    for (int i = 0; i < 400 && !firstDrive(); ++i) std::this_thread::sleep_for(Ms(20));
    ASSERT_TRUE(firstDrive()) << tmux.Capture();
    std::this_thread::sleep_for(Ms(500));
    const std::string history = tmux.Format("#{history_size}");
    const std::vector<std::string> first = SteadyLines(tmux);
    std::this_thread::sleep_for(Ms(3000));
    EXPECT_EQ(tmux.Format("#{history_size}"), history) << "the scrollback grew";
    const std::vector<std::string> later = SteadyLines(tmux);
    EXPECT_EQ(later, first);
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later[0].rfind("(c) Pelisk", 0), 0u) << later[0];
    EXPECT_EQ(later[1].rfind("╔", 0), 0u) << later[1];
    tmux.SendText("q");
    ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
    EXPECT_EQ(tmux.ExitStatus(), 0);
    ASSERT_TRUE(tmux.WaitForPrompt());
    std::size_t at = 0;
    const std::vector<std::string> after = tmux.Lines();
    EXPECT_EQ(LastLine(after, &at), "$") << tmux.Capture();
    ASSERT_GT(at, 0u);
    EXPECT_EQ(after[at - 1].rfind("║", 0) == 0 || after[at - 1].rfind("╚", 0) == 0, true) << tmux.Capture();
  }
}

// Narrower, wider, shorter, taller while the monitor runs: after the next pass
// the screen is the monitor's again, banner included, and nothing the
// terminal's reflow left stands beyond column 80.
TEST(MonitorInAResizedPane, RedrawsWholeAndLeavesNothingPastColumn80) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  TmuxSession tmux(Pane(80, 25));
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  tmux.Run(kTarvole + " /R /NOBIP");
  ASSERT_TRUE(tmux.WaitForText("Total Libre", Ms(8000))) << tmux.Capture();
  std::this_thread::sleep_for(Ms(300));
  const std::vector<std::string> before = SteadyLines(tmux);
  for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{60, 25}, {100, 10}, {100, 30}}) {
    tmux.Resize(columns, rows);
    std::this_thread::sleep_for(Ms(700));
  }
  ASSERT_EQ(tmux.Format("#{pane_width}x#{pane_height}"), "100x30");
  const std::vector<std::string> after = SteadyLines(tmux);
  for (const auto& line : tmux.Lines()) EXPECT_LE(Width(line), 80u) << line;
  std::size_t last = 0;
  LastLine(before, &last);
  ASSERT_GE(after.size(), last + 1);
  for (std::size_t row = 0; row <= last; ++row) EXPECT_EQ(after[row], before[row]) << "row " << row + 1;
  tmux.SendText("q");
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
  EXPECT_EQ(tmux.ExitStatus(), 0);
  ExpectTerminalGivenBack(tmux);
}

// A height change during the help page: the page is drawn again to fit, and
// after the key the shell's next output comes where the shell left its cursor.
TEST(HelpPageInAResizedPane, AfterTheKeyTheCursorIsWhereTheShellLeftIt) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  TmuxSession tmux(Pane(80, 25));
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  tmux.Run("echo avant la page");
  ASSERT_TRUE(tmux.WaitForExit());
  tmux.Run(kTarvole + " /?");
  ASSERT_TRUE(tmux.WaitForText("Lecteur Amovible")) << tmux.Capture();
  tmux.Resize(80, 10);
  std::this_thread::sleep_for(Ms(500));
  EXPECT_EQ(tmux.Lines().front().rfind("╔", 0), 0u) << "the page's top, redrawn";
  tmux.Resize(80, 30);
  std::this_thread::sleep_for(Ms(500));
  const std::vector<std::string> page = tmux.Lines();
  EXPECT_EQ(page[0].rfind("╔", 0), 0u);
  EXPECT_EQ(page[24].rfind("╚", 0), 0u) << "the whole page again";
  tmux.SendText("x");
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
  EXPECT_EQ(tmux.ExitStatus(), 0);
  tmux.Run("echo apres la page");
  ASSERT_TRUE(tmux.WaitForExit());
  const std::vector<std::string> lines = tmux.Lines();
  std::size_t command = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("tarvole /?") != std::string::npos) command = i;
  }
  ASSERT_LT(command + 2, lines.size()) << tmux.Capture();
  EXPECT_EQ(lines[command + 1], "$ echo apres la page") << tmux.Capture();
  EXPECT_EQ(lines[command + 2], "apres la page") << tmux.Capture();
}

// A TERM that terminfo does not know, on a real terminal: the built-in ANSI
// description draws the monitor, which runs until the key.
TEST(UnknownTerminalInAPane, TheMonitorRunsUntilAKey) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  TmuxSession tmux(Pane(80, 25));
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  tmux.Run("TERM=nosuchterm " + kTarvole + " /R /NOBIP 2>note");
  ASSERT_TRUE(tmux.WaitForText("Actif: 00∙00∙01", Ms(8000))) << tmux.Capture();
  EXPECT_EQ(tmux.ExitStatus(), -1) << "still running";
  tmux.SendText("q");
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
  EXPECT_EQ(tmux.ExitStatus(), 0);
  std::ifstream note(tmux.Directory() + "/note");
  std::string said;
  std::getline(note, said);
  EXPECT_EQ(said, "tarvole: type de terminal « nosuchterm » inconnu de terminfo, description ANSI intégrée utilisée");
  ExpectTerminalGivenBack(tmux);
}

// 100 kB pasted into the monitor or the help page: the first byte ends the
// program, the rest is swallowed; the shell sees none of it.
TEST(PasteInAPane, NothingOfALongPasteReachesTheShell) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  for (const std::string arguments : {" /R /NOBIP", " /?"}) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      SCOPED_TRACE(arguments + " attempt " + std::to_string(attempt));
      TmuxSession tmux(Pane(80, 25));
      ASSERT_TRUE(tmux.Started()) << tmux.Error();
      {
        std::ofstream paste(tmux.Directory() + "/paste");
        while (paste.tellp() < 100 * 1024) paste << "touch leaked\n";
      }
      tmux.Tmux({"load-buffer", "-b", "p", tmux.Directory() + "/paste"});
      tmux.Run(kTarvole + arguments);
      ASSERT_TRUE(tmux.WaitForText(arguments == " /?" ? "Lecteur Amovible" : "Total Libre", Ms(8000)));
      tmux.Tmux({"paste-buffer", "-b", "p", "-t", "t"});
      ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
      EXPECT_EQ(tmux.ExitStatus(), 0);
      std::this_thread::sleep_for(Ms(300));
      EXPECT_EQ(LastLine(tmux.Lines()), "$") << tmux.Capture();
      EXPECT_NE(access((tmux.Directory() + "/leaked").c_str(), F_OK), 0) << "a pasted command ran";
    }
  }
}

// Without a controlling terminal, standard input is the keyboard: endless
// input (/dev/zero) is one key, read once; the monitor ends at once.
TEST(EndlessInputInAPane, TheMonitorTakesItForOneKeyAndEnds) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  TmuxSession tmux(Pane(80, 25));
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  tmux.Run("setsid -w " + kTarvole + " /R /NOBIP </dev/zero");
  ASSERT_TRUE(tmux.WaitForExit(Ms(10000))) << tmux.Capture();
  EXPECT_EQ(tmux.ExitStatus(), 0);
  ExpectTerminalGivenBack(tmux);
}

// In a real terminal too: the single pass after /CLS is a solid block in its
// own colours on the terminal's own background.
TEST(LightThemeInAPane, ClsLeavesTheTerminalsColoursAroundASolidTable) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  TmuxSession tmux(Pane(80, 25));
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  tmux.Run(kTarvole + " /CLS /D /NOBIP");
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
  // With colours and trailing blanks: a blank in blue is a cell like any other.
  std::string capture = tmux.Tmux({"capture-pane", "-p", "-e", "-N", "-t", "t"}).second;
  while (!capture.empty() && capture.back() == '\n') capture.pop_back();
  std::string crlf;
  for (const char c : capture) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  VtParser vt(80, 25);
  vt.Feed(crlf);
  int bottom = 0;
  for (int row = 1; row <= 25; ++row) {
    if (vt.RowText(row).rfind("╚", 0) == 0) bottom = row;
  }
  ASSERT_GT(bottom, 3) << tmux.Capture();
  for (int row = 1; row <= bottom + 1; ++row) {
    for (int column = 1; column <= 79; ++column) {
      const VtCell& cell = vt.At(column, row);
      EXPECT_TRUE(cell.foreground >= 0 && cell.background >= 0) << "(" << column << "," << row << ")";
    }
  }
  for (int row = 1; row <= 25; ++row) {
    const int from = row <= bottom + 1 ? 80 : 1;
    for (int column = from; column <= 80; ++column) {
      const VtCell& cell = vt.At(column, row);
      EXPECT_TRUE(cell.background == -1) << "(" << column << "," << row << ")";
    }
  }
}

}  // namespace
}  // namespace tarvole::testing
