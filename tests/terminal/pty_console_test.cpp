// The terminal console on a pseudo-terminal: what it sends, applied to a small
// VT grid, must give the screen model's cells and colours, and no more bytes
// than the changes need.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <iostream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Cp437.h"
#include "platform/linux/terminal/TerminalCapabilities.h"
#include "platform/linux/terminal/TerminalConsole.h"
#include "platform/linux/terminal/TerminalKeyboard.h"
#include "support/VtParser.h"
#include "terminal/PtyChecks.h"
#include "terminal/PtyTerminal.h"

namespace tarvole::testing {
namespace {

// Every colour on every background, each text colour blinking, every glyph.
void DrawColoursAndGlyphs(Console& console) {
  console.ClearScreen();
  for (int bg = 0; bg < 8; ++bg) {
    console.SetBackgroundColour(static_cast<std::uint8_t>(bg));
    for (int fg = 0; fg < 16; ++fg) {
      console.SetTextColour(static_cast<std::uint8_t>(fg));
      console.WriteChar(static_cast<std::uint8_t>('A' + fg));
    }
  }
  console.MoveCursorTo(1, 4);
  for (int fg = 0; fg < 16; ++fg) {
    console.SetTextColour(static_cast<std::uint8_t>(16 + fg));
    console.WriteChar(0xFE);
  }
  console.SetBackgroundColour(0);
  console.SetTextColour(7);
  console.MoveCursorTo(1, 6);
  for (int b = 0; b < 256; ++b) {
    if (b == 0x07 || b == 0x08 || b == 0x0A || b == 0x0D) continue;  // they act, they show nothing
    console.WriteChar(static_cast<std::uint8_t>(b));
  }
}

struct TerminalCase {
  const char* term;
  bool colour;
};
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.term << (c.colour ? "" : " (no colour)"); }

class EveryTerminal : public ::testing::TestWithParam<TerminalCase> {};

// Padding marks ($<5>) are left out, never on the screen; 8-colour terminals
// get the bright colours as such, not as bold.
TEST_P(EveryTerminal, ShowsEveryColourBlinkAndGlyphAsTheModel) {
  if (!LoadTerminalCapabilities(GetParam().term)) GTEST_SKIP() << "no terminfo entry " << GetParam().term;
  PtyTerminal pty(80, 25, 1, 1);
  ASSERT_TRUE(pty.Ok());
  auto console = OpenOn(pty.Slave(), GetParam().term);
  DrawColoursAndGlyphs(*console);
  console->IsKeyWaiting();
  const std::string bytes = pty.Take();
  VtParser vt(80, 25);
  vt.Feed(bytes);
  EXPECT_EQ(bytes.find("$<"), std::string::npos);
  EXPECT_TRUE(SameCells(console->Screen(), vt, GetParam().colour));
  EXPECT_TRUE(vt.Seen().unknown.empty()) << vt.Seen().unknown.front();
  EXPECT_EQ(vt.Seen().bells, 0);
}

// The terminals users really run it in, with and without colour.
const TerminalCase kTerminals[] = {
    {"vt100", false}, {"vt102", false},          {"vt220", false},  {"ansi", true},
    {"linux", true},  {"xterm", true},           {"xterm-256color", true}, {"screen", true},
    {"screen-256color", true}, {"tmux-256color", true},
};

std::string TermName(const ::testing::TestParamInfo<TerminalCase>& info) {
  std::string name = info.param.term;
  for (auto& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Terminals, EveryTerminal, ::testing::ValuesIn(kTerminals), TermName);

// The prompt's rows are on the terminal before the console starts.
void ShowPrompt(VtParser& vt, int cursorRow) {
  for (int row = 1; row < cursorRow; ++row) vt.Feed("$ earlier " + std::to_string(row) + "\r\n");
}

std::vector<std::string> AllLines(const VtParser& vt) {
  std::vector<std::string> lines = vt.Scrollback();
  for (int row = 1; row <= vt.Rows(); ++row) lines.push_back(vt.RowText(row));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The console never asks where the cursor is: it takes it for the bottom row
// of its model and moves from where it stands, so wherever the prompt is, the
// lines come below it, scroll at the terminal's bottom, and a move back a row
// lands on the row just written.
TEST(TerminalConsole, FlowsBelowThePromptScrollsAtTheBottomAndMovesBackARow) {
  struct Case {
    int startRow;
    int lines;
  };
  for (const Case c : {Case{25, 30}, Case{3, 5}, Case{10, 30}}) {
    SCOPED_TRACE("start row " + std::to_string(c.startRow) + ", " + std::to_string(c.lines) + " lines");
    PtyTerminal pty(80, 25, c.startRow, 1);
    ASSERT_TRUE(pty.Ok());
    VtParser vt(80, 25);
    ShowPrompt(vt, c.startRow);
    auto console = OpenOn(pty.Slave(), "xterm-256color");
    EXPECT_EQ(console->CursorRow(), 25);
    pty.Take();
    console->WriteLineEnd();
    for (int i = 0; i < c.lines; ++i) {
      console->SetTextColour(static_cast<std::uint8_t>(i % 16));
      console->WriteText("line " + std::to_string(i));
      console->WriteLineEnd();
    }
    console->WriteText("Calculs en cours");
    console->WriteLineEnd();
    console->MoveCursorTo(1, console->CursorRow() - 1);
    console->WriteText(Bytes({0xC9, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD,
                              0xCD, 0xCD, 0xCD, 0xBB}));
    console->WriteLineEnd();
    console->IsKeyWaiting();
    vt.Feed(pty.Take());

    std::vector<std::string> expected;
    for (int row = 1; row < c.startRow; ++row) expected.push_back("$ earlier " + std::to_string(row));
    expected.push_back("");
    for (int i = 0; i < c.lines; ++i) expected.push_back("line " + std::to_string(i));
    expected.push_back("╔════════════════╗");
    EXPECT_EQ(AllLines(vt), expected);
    // Rows the program drew match the model, colours included.
    const int scrolls = static_cast<int>(console->Screen().ScrollCount());
    const int terminalScrolls = std::max(0, scrolls - (25 - c.startRow));
    const int firstDrawn = std::max(1, c.startRow + 1 - terminalScrolls);
    const int shift = FlowShift(console->Screen(), c.startRow);
    EXPECT_TRUE(SameCells(console->Screen(), vt, true, firstDrawn, 0, shift));
    EXPECT_EQ(vt.CursorRow(), console->CursorRow() - shift);
    EXPECT_EQ(vt.CursorColumn(), console->CursorColumn());
  }
}

// Rows moved up by a scroll are not looked at again unless they changed; on a
// terminal that wraps at once from its last column (ansi: no delayed wrap, no
// way to turn wrapping off) the bottom row's last cell waits until a scroll
// has moved it up, and must then be sent all the same.
TEST(TerminalConsole, FullRowsScrolledUpShowEveryCellOnTerminalsThatWrapAtOnce) {
  for (const char* term : {"ansi", "xterm-256color"}) {
    if (!LoadTerminalCapabilities(term)) continue;
    SCOPED_TRACE(term);
    PtyTerminal pty(80, 25);
    ASSERT_TRUE(pty.Ok());
    VtParser vt(80, 25);
    auto console = OpenOn(pty.Slave(), term);
    pty.Take();
    for (int i = 0; i < 30; ++i) {
      console->SetTextColour(static_cast<std::uint8_t>(1 + i % 15));
      std::string row = "row " + std::to_string(i) + " ";
      while (row.size() < 80) row += static_cast<char>('a' + (row.size() + static_cast<std::size_t>(i)) % 26);
      console->WriteText(row);
    }
    console->WriteText("end");
    console->IsKeyWaiting();
    vt.Feed(pty.Take());
    // Every row but the one being written is whole, its last column included.
    EXPECT_TRUE(SameCells(console->Screen(), vt, true, 1, 24, 0));
  }
}

// The terminal is asked nothing, so nothing of its answers can land among the
// keys typed ahead, or keep the start waiting: what the program does before it
// draws runs once, and the screens are the same whether the terminal would
// answer at once, 150 ms late, or never. Without a terminal it runs all the same.
TEST(TerminalConsole, AsksTheTerminalNothingAndDrawsAlikeWhateverItWouldAnswer) {
  struct Case {
    int answerRow;
    int delayMs;
  };
  std::vector<std::string> outputs;
  for (const Case c : {Case{7, 0}, Case{7, 150}, Case{0, 0}}) {
    SCOPED_TRACE("answer row " + std::to_string(c.answerRow) + " after " + std::to_string(c.delayMs) + " ms");
    PtyTerminal pty(80, 25, c.answerRow, 1, -1, c.delayMs);
    ASSERT_TRUE(pty.Ok());
    TerminalSetup setup;
    setup.outputFd = setup.keyboardFd = pty.Slave();
    setup.noteFd = -1;
    setup.term = "xterm-256color";
    setup.installHandlers = false;
    int runs = 0;
    auto console = OpenTerminalConsole(setup, [&] {
      ++runs;
      return false;
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(console->CursorRow(), 25);
    console->WriteLineEnd();
    console->SetTextColour(14);
    console->WriteText("Tarvole");
    console->WriteLineEnd();
    console->MoveCursorTo(1, console->CursorRow() - 1);
    console->WriteText("Pelisk");
    console->IsKeyWaiting();
    console.reset();
    const std::string bytes = pty.Take();
    EXPECT_EQ(bytes.find("\x1b[6n"), std::string::npos);
    EXPECT_EQ(bytes.find("$p"), std::string::npos);
    outputs.push_back(bytes);
  }
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[2], outputs[0]);
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  TerminalSetup file;
  file.outputFd = fd;
  file.keyboardFd = fd;
  file.installHandlers = false;
  int runs = 0;
  auto transcript = OpenTerminalConsole(file, [&] { return ++runs, false; });
  EXPECT_EQ(runs, 1);
  transcript.reset();
  close(fd);
}

// What is drawn before a wait reaches the terminal only if the wait lasts;
// once shown, a later long wait sends nothing more.
TEST(TerminalConsole, WhatIsPresentedWaitsForTheWaitToLast) {
  PtyTerminal pty(80, 25, 1, 1);
  ASSERT_TRUE(pty.Ok());
  auto console = OpenOn(pty.Slave(), "xterm-256color");
  pty.Take();
  console->WriteText("Calculs en cours");
  console->Present();
  EXPECT_EQ(pty.Take().find("Calculs"), std::string::npos) << "sent before the wait proved long";
  console->WaitIsLong();
  EXPECT_NE(pty.Take().find("Calculs"), std::string::npos);
  console->WaitIsLong();
  EXPECT_EQ(pty.Take(), "");
}

TEST(TerminalConsole, RedrawSendsOnlyTheChangedCells) {
  PtyTerminal pty(80, 25, 1, 1);
  ASSERT_TRUE(pty.Ok());
  auto console = OpenOn(pty.Slave(), "xterm-256color");
  pty.Take();
  // A full screen in table colours: borders, text, bars.
  console->ClearScreen();
  for (int row = 1; row <= 25; ++row) {
    console->MoveCursorTo(1, row);
    console->SetBackgroundColour(row == 1 ? 1 : 0);
    console->SetTextColour(static_cast<std::uint8_t>(row % 3 == 0 ? 10 : 8));
    console->WriteChar(0xBA);
    console->SetTextColour(15);
    console->WriteText(" Disque " + std::to_string(row) + " ");
    console->SetTextColour(row % 2 ? 14 : 12);
    console->WriteText(Repeat(0xFE, 10));
    console->SetTextColour(7);
    console->WriteText(Repeat(0xFA, 79 - 1 - 10 - static_cast<int>(std::to_string(row).size()) - 9));
    if (row < 25) console->WriteChar(0xBA);
  }
  console->MoveCursorTo(1, 25);
  console->IsKeyWaiting();
  const std::string full = pty.Take();
  VtParser vt(80, 25);
  vt.Feed(full);
  EXPECT_TRUE(SameCells(console->Screen(), vt));
  EXPECT_EQ(vt.Seen().syncBegins, vt.Seen().syncEnds);

  console->IsKeyWaiting();
  EXPECT_EQ(pty.Take(), "") << "an unchanged screen sends nothing";

  console->MoveCursorTo(40, 12);
  console->SetTextColour(13);
  console->WriteChar('X');
  console->MoveCursorTo(1, 25);
  console->IsKeyWaiting();
  const std::string one = pty.Take();
  vt.ResetCounters();
  vt.Feed(one);
  EXPECT_EQ(vt.Seen().glyphs, 1);
  EXPECT_LE(vt.Seen().moves, 2);  // to the cell, back to the cursor
  EXPECT_EQ(vt.Seen().sgr, 1);
  EXPECT_TRUE(SameCells(console->Screen(), vt));
  std::cout << "[ bytes    ] full 80x25 screen: " << full.size() << ", one changed cell: " << one.size() << "\n";
  RecordProperty("full_screen_bytes", static_cast<int>(full.size()));
  RecordProperty("one_cell_bytes", static_cast<int>(one.size()));
}

// Writes `text` at a place and lets the console flush: the bytes the
// terminal got, after which it shows the model.
std::string WriteAndTake(Console& console, PtyTerminal& pty, VtParser& vt, int column, int row,
                         const Text& text) {
  console.MoveCursorTo(column, row);
  console.WriteText(text);
  console.IsKeyWaiting();
  const std::string bytes = pty.Take();
  vt.Feed(bytes);
  EXPECT_TRUE(SameCells(console.Screen(), vt)) << "after " << text;
  return bytes;
}

// The monitor's commonest pass recolours one word of the title: what it
// sends is the shortest way back to the word, one SGR and the word itself.
// A change on another row goes there by the shortest of an absolute move and
// moves from where the cursor stands.
TEST(TerminalConsole, ARecolouredWordCostsTheShortestMoveOneSgrAndTheWord) {
  PtyTerminal pty(80, 25, 1, 1);
  ASSERT_TRUE(pty.Ok());
  auto console = OpenOn(pty.Slave(), "xterm-256color");
  VtParser vt(80, 25);
  console->HideCursor();
  console->ClearScreen();
  console->SetBackgroundColour(1);
  console->SetTextColour(8);
  WriteAndTake(*console, pty, vt, 16, 1, "Tarvole");
  struct Pass {
    std::uint8_t colour;
    const char* bytes;
  };
  for (const Pass pass : {Pass{7, "\x1b[7D\x1b[38;5;248mTarvole"}, Pass{15, "\x1b[7D\x1b[38;5;231mTarvole"}}) {
    console->SetTextColour(pass.colour);
    EXPECT_EQ(WriteAndTake(*console, pty, vt, 16, 1, "Tarvole"), pass.bytes);
  }
  // Six rows down and far left: the absolute move is the shorter.
  const std::string far = WriteAndTake(*console, pty, vt, 51, 7, "2");
  EXPECT_EQ(far.rfind("\x1b[7;51H", 0), 0u) << far;
}

// A number that changes around its unchanged group separators: the few
// cells between the changed ones, already shown in the pen in use, are
// written again rather than moved over; a longer run still is moved over.
TEST(TerminalConsole, AFewUnchangedCellsBetweenChangesAreWrittenNotMovedOver) {
  PtyTerminal pty(80, 25, 1, 1);
  ASSERT_TRUE(pty.Ok());
  auto console = OpenOn(pty.Slave(), "xterm-256color");
  VtParser vt(80, 25);
  console->HideCursor();
  console->ClearScreen();
  console->SetTextColour(7);
  WriteAndTake(*console, pty, vt, 10, 5, "1 234 Ko                 9");
  EXPECT_EQ(WriteAndTake(*console, pty, vt, 10, 5, "5 678 Ko                 8"), "\r\x1b[9C5 678\x1b[20C8");
}

// Consecutive SGRs become one, with their parameters in order; a reset's
// empty list says 0 once others join it; a character set choice before
// the reset stays in front; anything else goes out as it is, between runs.
TEST(SgrJoiner, JoinsOnlyWhatSaysTheSameAsOne) {
  struct Case {
    std::vector<std::string> sequences;
    std::string joined;
  };
  const Case cases[] = {
      {{"\x1b[38;5;240m", "\x1b[48;5;16m"}, "\x1b[38;5;240;48;5;16m"},
      {{"\x1b(B\x1b[m", "\x1b[5m", "\x1b[94m", "\x1b[40m"}, "\x1b(B\x1b[0;5;94;40m"},
      {{"\x1b[m"}, "\x1b[m"},
      {{"\x1b(B\x1b[m"}, "\x1b(B\x1b[m"},
      {{"\x1b[38:2::85:85:255m", "\x1b[48;2;0;0;170m"}, "\x1b[38:2::85:85:255;48;2;0;0;170m"},
      // Padding, or a sequence of another kind, is never folded in.
      {{"\x1b[31m", "\x1b[44m$<2>", "\x1b[1m"}, "\x1b[31m\x1b[44m$<2>\x1b[1m"},
      {{"\x1b[31m", "\x0e", "\x1b[44m"}, "\x1b[31m\x0e\x1b[44m"},
      {{"\x1b[31m", "\x1b(B\x1b[m", "\x1b[44m"}, "\x1b[31m\x1b(B\x1b[0;44m"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    SgrJoiner joiner(out);
    for (const std::string& sequence : c.sequences) joiner.Add(sequence);
    joiner.Finish();
    EXPECT_EQ(out, c.joined);
  }
}

// Synchronized output keeps a large repaint from showing half-drawn; a change
// that fits in one write needs no brackets, which would double its size. The
// terminal is not asked whether it holds the mode: its description says so
// (terminfo's extended Sync, as kitty's, foot's and WezTerm's have), or the
// brackets are left out.
TEST(TerminalConsole, SynchronizedOutputWrapsOnlyTheFlushesTooLargeForOneWrite) {
  char pattern[] = "/tmp/tarvole-terminfo-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  std::ofstream(dir + "/sync.src") << "tarvole-sync|a terminal that holds synchronized output,\n"
                                   << "\tuse=xterm-256color, Sync=\\E[?2026%?%p1%{1}%-%tl%eh%;,\n";
  const bool built = std::system(("tic -x -o " + dir + " " + dir + "/sync.src >/dev/null 2>&1").c_str()) == 0;
  setenv("TERMINFO", dir.c_str(), 1);
  struct Case {
    const char* term;
    bool wrapped;
  };
  for (const Case c : {Case{"tarvole-sync", true}, Case{"xterm-256color", false}}) {
    if (c.wrapped && !built) continue;
    SCOPED_TRACE(c.term);
    PtyTerminal pty(80, 25);
    ASSERT_TRUE(pty.Ok());
    auto console = OpenOn(pty.Slave(), c.term);
    pty.Take();
    console->WriteText("one flush");
    console->IsKeyWaiting();
    const std::string small = pty.Take();
    EXPECT_EQ(small.find("\x1b[?2026"), std::string::npos) << "a small change is not wrapped";

    console->ClearScreen();
    for (int row = 1; row <= 25; ++row) {
      console->MoveCursorTo(1, row);
      console->SetTextColour(static_cast<std::uint8_t>(1 + row % 15));
      console->WriteText(Repeat(0xB1, 79));
    }
    console->IsKeyWaiting();
    const std::string bytes = pty.Take();
    VtParser vt(80, 25);
    vt.Feed(bytes);
    EXPECT_EQ(vt.Seen().syncBegins, c.wrapped ? 1 : 0);
    EXPECT_EQ(vt.Seen().syncEnds, c.wrapped ? 1 : 0);
    if (c.wrapped) {
      EXPECT_EQ(bytes.rfind("\x1b[?2026h", 0), 0u);
      EXPECT_EQ(bytes.size() - bytes.rfind("\x1b[?2026l"), 8u);
    }
    console->IsKeyWaiting();
    EXPECT_EQ(pty.Take(), "");
  }
  unsetenv("TERMINFO");
  std::filesystem::remove_all(dir);
}

TEST(TerminalConsole, NoColourSendsGlyphsWithoutColourSequences) {
  PtyTerminal pty(80, 25, 1, 1);
  ASSERT_TRUE(pty.Ok());
  auto console = OpenOn(pty.Slave(), "xterm-256color", true);
  DrawColoursAndGlyphs(*console);
  console->SetCursorShape(0x20, 0);
  console->IsKeyWaiting();
  VtParser vt(80, 25);
  vt.Feed(pty.Take());
  EXPECT_EQ(vt.Seen().sgr, 0);
  EXPECT_FALSE(vt.CursorVisible());
  EXPECT_TRUE(SameCells(console->Screen(), vt, false));
}

TEST(TerminalConsole, ControlBytesInDataShowAsGlyphsAndNeverAct) {
  PtyTerminal pty(80, 25, 1, 1);
  ASSERT_TRUE(pty.Ok());
  auto console = OpenOn(pty.Slave(), "xterm-256color");
  VtParser vt(80, 25);
  console->ClearScreen();
  console->IsKeyWaiting();
  vt.Feed(pty.Take());
  vt.ResetCounters();
  console->MoveCursorTo(1, 2);
  static const char kLabel[] = "label\x1b[2J\x1b]0;title\x1b\\\x00\x01\x7f\x9b" "6n\x0e|";
  console->WriteText(std::string(kLabel, sizeof kLabel - 1));
  console->WriteChar(0x07);
  console->IsKeyWaiting();
  vt.Feed(pty.Take());
  EXPECT_EQ(vt.RowText(2), "label←[2J←]0;title←\\ ☺⌂¢6n♫|");
  EXPECT_EQ(vt.Seen().erases, 0);
  EXPECT_EQ(vt.Seen().bells, 1) << "07h rings and shows nothing";
  EXPECT_TRUE(vt.Seen().unknown.empty()) << vt.Seen().unknown.front();
  EXPECT_TRUE(SameCells(console->Screen(), vt, true, 2, 2));
}

TEST(TerminalConsole, PagePutsBackWhatTheTerminalShowedBefore) {
  PtyTerminal pty(80, 25, 3, 1);
  ASSERT_TRUE(pty.Ok());
  VtParser vt(80, 25);
  ShowPrompt(vt, 3);
  auto console = OpenOn(pty.Slave(), "xterm-256color");
  console->SetTextColour(14);
  console->WriteText("before the page");
  console->WriteLineEnd();
  console->IsKeyWaiting();
  vt.Feed(pty.Take());
  std::vector<std::string> before;
  for (int row = 1; row <= 25; ++row) before.push_back(vt.RowText(row));
  const int cursorRow = vt.CursorRow(), cursorColumn = vt.CursorColumn();

  ScreenSaveArea area;
  console->SaveTextScreen(area);
  console->ClearScreen();
  for (int row = 1; row <= 25; ++row) {
    console->SetTextColour(static_cast<std::uint8_t>(row % 16));
    console->WriteText(Repeat(0xB1, row < 25 ? 80 : 79));
  }
  console->IsKeyWaiting();
  vt.Feed(pty.Take());
  EXPECT_TRUE(vt.Alternate());
  EXPECT_TRUE(SameCells(console->Screen(), vt));

  console->FlushKeyboard();
  console->RestoreTextScreen(area);
  console->IsKeyWaiting();
  vt.Feed(pty.Take());
  EXPECT_FALSE(vt.Alternate());
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(vt.RowText(row), before[static_cast<std::size_t>(row - 1)]) << row;
  EXPECT_EQ(vt.CursorRow(), cursorRow);
  EXPECT_EQ(vt.CursorColumn(), cursorColumn);
}

TEST(TerminalConsole, NarrowTerminalClipsRowsInsteadOfWrapping) {
  PtyTerminal pty(60, 25, 1, 1);
  ASSERT_TRUE(pty.Ok());
  auto console = OpenOn(pty.Slave(), "screen-256color");  // no rmam: clipping by positioning alone
  console->ClearScreen();
  for (int row = 1; row <= 3; ++row) {
    console->WriteText(std::string(static_cast<std::size_t>(78), static_cast<char>('a' + row)) + "|");
    console->WriteLineEnd();
  }
  console->IsKeyWaiting();
  VtParser vt(60, 25);
  vt.Feed(pty.Take());
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(vt.RowText(row), std::string(60, static_cast<char>('a' + row)));
  EXPECT_EQ(vt.RowText(4), "");
  EXPECT_TRUE(vt.Scrollback().empty());
  EXPECT_TRUE(SameCells(console->Screen(), vt));
}

TEST(TerminalConsole, GivesTheTerminalBackWhenDestroyed) {
  PtyTerminal pty(80, 25, 1, 1);
  ASSERT_TRUE(pty.Ok());
  termios found{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &found), 0);
  VtParser vt(80, 25);
  {
    auto console = OpenOn(pty.Slave(), "xterm-256color");
    termios during{};
    tcgetattr(pty.Slave(), &during);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    console->SetCursorShape(0x20, 0);
    console->SetTextColour(12 + 16);
    console->SetBackgroundColour(1);
    console->WriteText("red on blue, blinking");
    console->IsKeyWaiting();
    vt.Feed(pty.Take());
    EXPECT_FALSE(vt.CursorVisible());
    EXPECT_FALSE(vt.Autowrap());
    pty.Type("typed during the run");
    // In the terminal's input before the console ends.
    usleep(50000);
  }
  vt.Feed(pty.Take());
  EXPECT_TRUE(vt.CursorVisible());
  EXPECT_TRUE(vt.Autowrap());
  EXPECT_TRUE(vt.PenIsDefault());
  EXPECT_FALSE(vt.Alternate());
  termios after{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, found.c_lflag);
  EXPECT_EQ(after.c_iflag, found.c_iflag);
  // Nothing waited for a key: what was typed is the shell's.
  int waiting = -1;
  ioctl(pty.Slave(), FIONREAD, &waiting);
  EXPECT_EQ(waiting, static_cast<int>(std::string("typed during the run").size()));
}

TEST(TerminalConsole, KeysArePeekedAndFlushed) {
  PtyTerminal pty(80, 25, 1, 1);
  ASSERT_TRUE(pty.Ok());
  auto console = OpenOn(pty.Slave(), "xterm-256color");
  EXPECT_FALSE(console->IsKeyWaiting());
  pty.Type("\x1b[A");
  usleep(50000);
  EXPECT_TRUE(console->IsKeyWaiting());
  EXPECT_TRUE(console->IsKeyWaiting()) << "looking does not take the key";
  console->FlushKeyboard();
  EXPECT_FALSE(console->IsKeyWaiting());
}

TEST(TerminalConsole, LightsAndSpeakerOnATerminalEmulator) {
  PtyTerminal pty(80, 25, 1, 1);
  ASSERT_TRUE(pty.Ok());
  auto console = OpenOn(pty.Slave(), "xterm-256color");
  VtParser vt(80, 25);
  console->SetLockFlags(0x40);
  console->SetLockFlags(0x20);
  console->ClearLockFlags(0x40);
  console->PauseMs(1);
  console->SpeakerOn(20);
  console->SpeakerOff();
  console->SpeakerOn(20);
  console->SpeakerOff();
  vt.Feed(pty.Take());
  EXPECT_EQ(vt.Seen().lights, "0;1");
  EXPECT_EQ(console->LockFlags(), 0x20);
  EXPECT_EQ(vt.Seen().bells, 2) << "one bell per SpeakerOn";
}

TEST(TerminalKeyboard, EscapeSequencesAreOneKey) {
  struct Case {
    std::string bytes;
    std::size_t length;  // of the first key, once the bytes are all there
  };
  const Case cases[] = {
      {"a", 1},           {"\x1b[A", 3},    {"\x1b[15~x", 5}, {"\x1bOP", 3},      {"\x1b[1;5C", 6},
      {"\x1b[[A", 4},     {"\x1bx", 2},     {"\x1b", 1},      {"\xc3\xa9z", 2},   {"\x03", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalKeyboard::KeyLength(c.bytes, true), c.length) << c.bytes;
  }
  // A lone ESC may still become a sequence: not a key yet.
  EXPECT_EQ(TerminalKeyboard::KeyLength("\x1b", false), 0u);
  EXPECT_EQ(TerminalKeyboard::KeyLength("\x1b[1;", false), 0u);
}

TEST(TerminalKeyboard, EndOfInputCountsAsAWaitingKey) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  TerminalKeyboard ended(fds[0]);
  EXPECT_TRUE(ended.KeyWaiting());
  close(fds[0]);
  TerminalKeyboard closed(fds[0]);  // no longer open at all
  EXPECT_TRUE(closed.KeyWaiting());
}

// A stream that is not a terminal gives one key, once: endless input such as
// /dev/zero cannot keep the reader busy, and what comes later is left alone.
TEST(TerminalKeyboard, AStreamThatIsNotATerminalIsReadOnceAndLeftAlone) {
  const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  TerminalKeyboard endless(zero);
  EXPECT_TRUE(endless.KeyWaiting());
  endless.Flush();
  EXPECT_TRUE(endless.KeyWaiting()) << "taken for ended, not read again";
  close(zero);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "a", 1), 1);
  TerminalKeyboard piped(fds[0]);
  EXPECT_TRUE(piped.KeyWaiting());
  piped.Flush();
  ASSERT_EQ(write(fds[1], "b", 1), 1);
  EXPECT_TRUE(piped.KeyWaiting());
  int left = 0;
  ioctl(fds[0], FIONREAD, &left);
  EXPECT_EQ(left, 1) << "the later byte stays in the pipe";
  close(fds[0]);
  close(fds[1]);
}

// A long paste goes on arriving after its first byte: the flush that ends the
// program waits until the keyboard is quiet, so none of it reaches the shell.
TEST(TerminalConsole, FlushingTheKeyboardSwallowsAWholeLongPaste) {
  PtyTerminal pty(80, 25, 1, 1);
  ASSERT_TRUE(pty.Ok());
  auto console = OpenOn(pty.Slave(), "xterm-256color");
  std::atomic<bool> pasted{false};
  std::thread paste([&] {
    const std::string chunk(4096, 'x');
    for (int i = 0; i < 25; ++i) pty.Type(chunk);
    pasted = true;
  });
  while (!console->IsKeyWaiting()) usleep(1000);
  console->FlushKeyboard();
  const bool pastedBeforeFlushEnded = pasted;
  int waiting = -1;
  ioctl(pty.Slave(), FIONREAD, &waiting);
  // What the flush left would be the shell's; it is read here only so that
  // the paste can end.
  while (!pasted) {
    tcflush(pty.Slave(), TCIFLUSH);
    usleep(1000);
  }
  paste.join();
  EXPECT_TRUE(pastedBeforeFlushEnded) << "the paste went on after the flush";
  EXPECT_EQ(waiting, 0) << "left for the shell";
}

// Without a terminal: a transcript at the end, no escape byte at all.
TEST(TerminalConsole, WithoutATerminalWritesTheRowsDrawnAsPlainLines) {
  struct Case {
    const char* name;
    bool pty;
    const char* term;
  };
  for (const Case c : {Case{"pipe", false, "xterm-256color"}, Case{"dumb", true, "dumb"}, Case{"unset", true, ""}}) {
    SCOPED_TRACE(c.name);
    PtyTerminal pty(80, 25, 1, 1);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    const int out = c.pty ? pty.Slave() : fds[1];
    {
      auto console = OpenOn(out, c.term);
      EXPECT_FALSE(console->IsInteractive());
      console->WriteLineEnd();
      for (int i = 0; i < 30; ++i) {
        console->SetTextColour(static_cast<std::uint8_t>(9 + i % 6));
        console->WriteText(Bytes({0xBA}) + " line " + std::to_string(i) + "   ");
        console->WriteLineEnd();
      }
      console->WriteText(std::string("\x1b[31mx\x00", 8));
      console->WriteLineEnd();
      console->WriteLineEnd();
    }
    std::string written;
    if (c.pty) {
      written = pty.Take();
    } else {
      char buffer[8192];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n > 0) written.assign(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(written.find('\x1b'), std::string::npos);
    std::string expected;
    for (int i = 0; i < 30; ++i) expected += "║ line " + std::to_string(i) + (c.pty ? "\r\n" : "\n");
    expected += std::string("←[31mx") + (c.pty ? "\r\n" : "\n");
    EXPECT_EQ(written, expected);
  }
}

}  // namespace
}  // namespace tarvole::testing
