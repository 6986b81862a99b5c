// The whole program on a pseudo-terminal, drawn by the terminal console: on
// every terminal type users run it in, what reaches the terminal decodes to the
// screen model, cell for cell and colour for colour; the table is one solid
// block in its own colours with or without /CLS; a Latin-1 locale gets its own
// bytes; an unknown TERM still gets a live monitor.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "driver/StartupExit.h"
#include "fakes/FakeDosMachine.h"
#include "fakes/FakeDosServices.h"
#include "fakes/TestConsole.h"
#include "platform/linux/terminal/TerminalCapabilities.h"
#include "terminal/PtyChecks.h"
#include "terminal/PtyTerminal.h"

namespace tarvole::testing {
namespace {

using namespace std::chrono_literals;

// Drives in each band, a host drive shown with its figures, a current drive.
void AddDrives(FakeDosServices& dos) {
  dos.AddDrive('C', 400'000'000, 1'000'000'000, "SYSTEME");
  dos.AddDrive('D', 12'000'000, 500'000'000, "DONNEES");
  dos.AddDrive('E', 3'000'000, 250'000'000, "PLEIN");
  dos.AddDrive('F', 80'000'000, 100'000'000, "HOTE_PARTAGE");
}

// What the program has drawn, on the terminal now: as a wait that lasts
// shows it.
void ShowWhatIsDrawn(Console& console) {
  console.Present();
  console.WaitIsLong();
}

// The whole program on `console`, over the drives `addDrives` makes.
void RunWithDrives(Console& console, void (*addDrives)(FakeDosServices&), const Text& commandLine) {
  FakeDosServices dos;
  addDrives(dos);
  FakeDosMachine machine;
  Platform platform{console, dos, machine};
  static ProgramState state;
  state = ProgramState{};
  RunProgram(state, platform, commandLine);
}

struct PtyRun {
  std::string bytes;
  std::unique_ptr<Console> console;
};

// One run of the program on the pty. A key reaches the terminal after
// `keyAfter`, for the monitor and the help page.
PtyRun RunOnPty(PtyTerminal& pty, const std::string& term, const Text& commandLine, const std::string& codeset = "UTF-8",
             std::chrono::milliseconds keyAfter = 700ms) {
  PtyRun run;
  run.console = OpenOn(pty.Slave(), term, false, codeset);
  std::thread typist([&pty, keyAfter] {
    std::this_thread::sleep_for(keyAfter);
    pty.Type("q");
  });
  RunWithDrives(*run.console, AddDrives, commandLine);
  typist.join();
  // The last of the screen reaches the terminal as the console ends, with
  // what gives the terminal back; shown now, to be compared before that.
  ShowWhatIsDrawn(*run.console);
  run.bytes = pty.Take();
  return run;
}

// The help page as the screen model draws it, for comparison.
std::unique_ptr<TestConsole> ReferencePage() {
  auto reference = std::make_unique<TestConsole>(25);
  reference->SetInteractive(false);
  FakeDosServices dos;
  FakeDosMachine machine;
  Platform platform{*reference, dos, machine};
  static ProgramState state;
  state = ProgramState{};
  RunProgram(state, platform, "/?");
  return reference;
}

struct TerminalCase {
  const char* term;
  bool colour;
};

class ProgramOnEveryTerminal : public ::testing::TestWithParam<TerminalCase> {
 protected:
  void SetUp() override {
    if (!LoadTerminalCapabilities(GetParam().term)) GTEST_SKIP() << "no terminfo entry " << GetParam().term;
  }
};

TEST_P(ProgramOnEveryTerminal, SinglePassAndMonitorShowTheModel) {
  for (const char* commandLine : {"/D /ALL /VH", "/R /ALL /VH /NOBIP"}) {
    SCOPED_TRACE(commandLine);
    PtyTerminal pty(80, 25, 1, 1);
    ASSERT_TRUE(pty.Ok());
    const PtyRun run = RunOnPty(pty, GetParam().term, commandLine);
    EXPECT_EQ(run.bytes.find("$<"), std::string::npos) << "a padding mark reached the terminal";
    VtParser vt(80, 25);
    vt.Feed(run.bytes);
    EXPECT_TRUE(vt.Seen().unknown.empty()) << vt.Seen().unknown.front();
    // The monitor clears the screen and draws at its places; the single pass
    // flows below the prompt, from row 1 here.
    const bool monitor = std::string(commandLine).rfind("/R", 0) == 0;
    const int shift = monitor ? 0 : FlowShift(run.console->Screen(), 1);
    EXPECT_TRUE(SameCells(run.console->Screen(), vt, GetParam().colour, 1, 0, shift));
    // The banner: right below the prompt, or on row 1 for the monitor.
    const int bannerRow = monitor ? 1 : 2;
    EXPECT_NE(vt.RowText(bannerRow).find("Tarvole"), std::string::npos) << vt.RowText(bannerRow);
  }
}

TEST_P(ProgramOnEveryTerminal, HelpPageShowsTheModelAndGivesTheScreenBack) {
  PtyTerminal pty(80, 25, 5, 1);
  ASSERT_TRUE(pty.Ok());
  const PtyRun run = RunOnPty(pty, GetParam().term, "/?");
  EXPECT_EQ(run.bytes.find("$<"), std::string::npos) << "a padding mark reached the terminal";
  // The lights start once the page is drawn: Caps Lock first.
  const std::size_t lights = run.bytes.find("\x1b[0;2q");
  ASSERT_NE(lights, std::string::npos);
  VtParser vt(80, 25);
  vt.Feed("$ earlier 1\r\n$ earlier 2\r\n$ earlier 3\r\n$ earlier 4\r\n");
  vt.Feed(run.bytes.substr(0, lights));
  const auto reference = ReferencePage();
  EXPECT_TRUE(SameCells(reference->Screen(), vt, GetParam().colour));
  vt.Feed(run.bytes.substr(lights));
  EXPECT_TRUE(vt.Seen().unknown.empty()) << vt.Seen().unknown.front();
  EXPECT_FALSE(vt.Alternate());
  // A terminal with a second screen shows again what it showed, the cursor
  // where the shell left it; one without has nothing to give back: the page
  // is cleared and the cursor is at column 1 of its top row.
  const auto caps = LoadTerminalCapabilities(GetParam().term);
  const bool second = !caps->enterAlternate.empty();
  EXPECT_EQ(vt.CursorRow(), second ? 5 : 1);
  EXPECT_EQ(vt.CursorColumn(), 1);
  EXPECT_EQ(vt.RowText(4), second ? "$ earlier 4" : "");
  for (int row = 5; row <= 25; ++row) EXPECT_EQ(vt.RowText(row), "") << row;
}

const TerminalCase kTerminals[] = {
    {"vt100", false}, {"vt102", false}, {"vt220", false},          {"ansi", true},   {"linux", true},
    {"xterm", true},  {"xterm-256color", true}, {"screen", true}, {"tmux-256color", true},
};

INSTANTIATE_TEST_SUITE_P(Terminals, ProgramOnEveryTerminal, ::testing::ValuesIn(kTerminals),
                         [](const ::testing::TestParamInfo<TerminalCase>& param) {
                           std::string name = param.param.term;
                           for (auto& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// The rows of a single pass: from the banner down to the date line.
struct Block {
  int first = 0;
  int last = 0;
};

Block TableBlock(const VtParser& vt) {
  Block block;
  for (int row = 1; row <= vt.Rows(); ++row) {
    if (block.first == 0 && vt.RowText(row).rfind("╔", 0) == 0) block.first = row - 1;  // the banner above
    if (vt.RowText(row).rfind("╚", 0) == 0) block.last = row + 1;                      // the date line below
  }
  return block;
}

// On a light theme a blank the program wrote in black must be black: the table
// is one solid block in its own colours, and it is the same block whether the
// screen was cleared first or not; what /CLS clears keeps the terminal's colours.
TEST(ProgramOnATerminal, TableIsOneSolidBlockInItsColoursWithAndWithoutCls) {
  VtParser plain(80, 25), cleared(80, 25);
  for (auto [vt, commandLine] : {std::pair{&plain, "/D /ALL /VH"}, std::pair{&cleared, "/D /ALL /VH /CLS"}}) {
    PtyTerminal pty(80, 25, 3, 1);
    ASSERT_TRUE(pty.Ok());
    vt->Feed("$ one\r\n$ two\r\n");
    const PtyRun run = RunOnPty(pty, "xterm-256color", commandLine);
    vt->Feed(run.bytes);
  }
  const Block a = TableBlock(plain), b = TableBlock(cleared);
  ASSERT_GT(a.first, 0);
  ASSERT_EQ(b.first, 1) << "with /CLS the banner is on row 1";
  ASSERT_EQ(a.last - a.first, b.last - b.first);
  for (int i = 0; i <= a.last - a.first; ++i) {
    for (int column = 1; column <= 80; ++column) {
      const VtCell& x = plain.At(column, a.first + i);
      ASSERT_EQ(x, cleared.At(column, b.first + i)) << "row " << i << " column " << column;
      if (column < 80) {
        EXPECT_TRUE(x.foreground >= 0 && x.background >= 0) << "row " << i << " column " << column << " "
                                                             << Describe(x);
      } else {
        EXPECT_EQ(x, VtCell{}) << "column 80 is never written";
      }
    }
  }
  for (int row = b.last + 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(cleared.At(column, row), VtCell{}) << "cleared (" << column << "," << row << ")";
    }
  }
  EXPECT_EQ(plain.RowText(1), "$ one");
}

// The frame in the glyph a Latin-1 terminal shows for the line-drawing letter
// the program sends, the rest as Latin-1 has it or as its stand-in.
char32_t Latin1Glyph(std::uint8_t byte) {
  switch (byte) {
    case 0xC9: case 0xDA: return U'┌';
    case 0xBB: case 0xBF: return U'┐';
    case 0xC8: case 0xC0: return U'└';
    case 0xBC: case 0xD9: return U'┘';
    case 0xCD: case 0xC4: return U'─';
    case 0xBA: case 0xB3: return U'│';
    case 0xD1: case 0xC2: return U'┬';
    case 0xCF: case 0xC1: return U'┴';
    case 0xC7: case 0xCC: case 0xC3: return U'├';
    case 0xB6: case 0xB9: case 0xB4: return U'┤';
    case 0xC5: case 0xD8: return U'┼';
    case 0xFE: return U'#';
    case 0xB0: return U'▒';
    case 0x1E: return U'^';
    case 0x1F: return U'_';
    case 0xF9: case 0xFA: return U'·';
    default: break;
  }
  const char32_t glyph = Cp437ToCodePoint(byte);
  return glyph <= 0xFF ? glyph : U'?';
}

// In a Latin-1 window the texts come in Latin-1 bytes and the frame through
// the terminal's line-drawing set, one cell per glyph: every row stays whole.
TEST(ProgramOnATerminal, Latin1LocaleGetsItsOwnBytesAndALineDrawingFrame) {
  for (const char* commandLine : {"/D /ALL /VH", "/R /NOBIP"}) {
    SCOPED_TRACE(commandLine);
    PtyTerminal pty(80, 25, 1, 1);
    ASSERT_TRUE(pty.Ok());
    const PtyRun run = RunOnPty(pty, "xterm", commandLine, "ISO-8859-1");
    VtParser vt(80, 25, true);
    vt.Feed(run.bytes);
    EXPECT_TRUE(vt.Seen().unknown.empty()) << vt.Seen().unknown.front();
    for (const char c : run.bytes) {
      // No UTF-8 lead byte of the frame or the accents: Latin-1 only.
      EXPECT_FALSE(static_cast<unsigned char>(c) == 0xE2 || static_cast<unsigned char>(c) == 0xC3) << commandLine;
      if (static_cast<unsigned char>(c) == 0xE2 || static_cast<unsigned char>(c) == 0xC3) break;
    }
    const TextScreen& model = run.console->Screen();
    const int shift = std::string(commandLine).rfind("/R", 0) == 0 ? 0 : FlowShift(model, 1);
    int mismatches = 0;
    for (int row = 1; row + shift <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const char32_t want = Latin1Glyph(model.At(column, row + shift).character);
        if (vt.At(column, row).glyph != want && ++mismatches <= 5) {
          ADD_FAILURE() << "(" << column << "," << row << ") want U+" << std::hex << static_cast<int>(want)
                        << " got U+" << static_cast<int>(vt.At(column, row).glyph);
        }
      }
    }
    bool title = false;
    for (int row = 1; row <= 25; ++row) title = title || vt.RowText(row).find("Capacité") != std::string::npos;
    EXPECT_TRUE(title);
  }
}

// The whole program with /D on the fake platform, into a pipe: what the
// transcript console writes there, for `term` and in `codeset` (empty: the
// defaults).
std::string PipedRun(const std::string& term, const std::string& codeset, void (*addDrives)(FakeDosServices&)) {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK) != 0) return {};
  {
    TerminalSetup setup;
    setup.outputFd = fds[1];
    setup.keyboardFd = -2;
    setup.term = term;
    if (!codeset.empty()) setup.codeset = codeset;
    setup.installHandlers = false;
    auto console = OpenTerminalConsole(setup);
    RunWithDrives(*console, addDrives, "/D");
  }
  std::string text(16384, '\0');
  const ssize_t n = read(fds[0], text.data(), text.size());
  close(fds[0]);
  close(fds[1]);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

// Into a pipe or a file in a Latin-1 locale there is no line-drawing set: the
// frame is drawn in + - |, the accents in Latin-1.
TEST(ProgramOnATerminal, Latin1TranscriptHasAnAsciiFrame) {
  const std::string text = PipedRun("xterm", "ISO-8859-1", AddDrives);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find("|   Label    |   Capacit\xE9    |"), std::string::npos) << text;
  EXPECT_NE(text.find("+-----+------------+---------------+"), std::string::npos) << text;
  EXPECT_EQ(text.find("\xE2"), std::string::npos);
}

// Without colour a used cell and a free cell of the bar would be the same ■:
// the free ones take ░, so a drive at 20 % and one at 80 % read apart. Into a
// pipe, and on a terminal under NO_COLOR.
TEST(ProgramOnATerminal, WithoutColourTheBarsFreeCellsTakeAGlyphOfTheirOwn) {
  const auto addDrives = [](FakeDosServices& dos) {
    dos.AddDrive('C', 800'000'000, 1'000'000'000, "VINGT");
    dos.AddDrive('D', 100'000'000, 500'000'000, "QUATREVINGT");
  };
  const std::string twenty = "│■■░░░░░░░░║", eighty = "│■■■■■■■■░░║";
  const std::string text = PipedRun("", "", addDrives);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find("VINGT      │ "), std::string::npos) << text;
  EXPECT_NE(text.find(twenty), std::string::npos) << text;
  EXPECT_NE(text.find(eighty), std::string::npos) << text;

  PtyTerminal pty(80, 25, 1, 1);
  ASSERT_TRUE(pty.Ok());
  auto console = OpenOn(pty.Slave(), "xterm-256color", true);
  RunWithDrives(*console, addDrives, "/D");
  ShowWhatIsDrawn(*console);
  VtParser vt(80, 25);
  vt.Feed(pty.Take());
  EXPECT_EQ(vt.Seen().sgr, 0);
  std::string rows;
  for (int row = 1; row <= 25; ++row) rows += vt.RowText(row) + "\n";
  EXPECT_NE(rows.find(twenty), std::string::npos) << rows;
  EXPECT_NE(rows.find(eighty), std::string::npos) << rows;
}

TEST(ProgramOnATerminal, UnknownTermUsesTheBuiltInAnsiDescriptionWithANote) {
  int note[2];
  ASSERT_EQ(pipe2(note, O_NONBLOCK), 0);
  PtyTerminal pty(80, 25, 1, 1);
  ASSERT_TRUE(pty.Ok());
  auto console = OpenOn(pty.Slave(), "no-such-terminal-anywhere", false, "UTF-8", note[1]);
  EXPECT_TRUE(console->IsInteractive());
  char buffer[512];
  const ssize_t n = read(note[0], buffer, sizeof buffer);
  close(note[0]);
  close(note[1]);
  ASSERT_GT(n, 0);
  const std::string said(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(said, "tarvole: type de terminal « no-such-terminal-anywhere » inconnu de terminfo, "
                  "description ANSI intégrée utilisée\n");
  console->SetTextColour(8);
  console->WriteText("gris");
  console->SetTextColour(15 + 16);
  console->WriteText(" blanc clignotant");
  console->SetCursorShape(0x20, 0);
  console->IsKeyWaiting();
  VtParser vt(80, 25);
  vt.Feed(pty.Take());
  EXPECT_TRUE(vt.Seen().unknown.empty()) << vt.Seen().unknown.front();
  EXPECT_TRUE(SameCells(console->Screen(), vt, true, 1, 0, FlowShift(console->Screen(), 1)));
  EXPECT_FALSE(vt.CursorVisible());
  EXPECT_FALSE(vt.Autowrap());
}

}  // namespace
}  // namespace tarvole::testing
