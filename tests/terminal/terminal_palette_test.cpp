// The DOS palette on the terminal: the VGA's own values where the terminal
// takes 256 or 24-bit colours, the terminal's 16 on the others and for users
// who ask for them, and in every form the cells decode to the screen model.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/terminal/TerminalCapabilities.h"
#include "platform/linux/terminal/TerminalConsole.h"
#include "platform/linux/terminal/TerminalPalette.h"
#include "support/DosColours.h"
#include "support/VtParser.h"
#include "terminal/PtyChecks.h"
#include "terminal/PtyTerminal.h"

namespace tarvole::testing {
namespace {

TEST(TerminalPalette, EachVgaColourHasItsNearestOfThe256AndNeverOneOfTheThemesSixteen) {
  for (int dos = 0; dos < 16; ++dos) {
    SCOPED_TRACE(dos);
    EXPECT_EQ(kVgaPalette[static_cast<std::size_t>(dos)], static_cast<std::uint32_t>(kVgaRgbOfDos[dos]));
    EXPECT_EQ(NearestOf256(kVgaPalette[static_cast<std::size_t>(dos)]), kVga256OfDos[dos]);
  }
  EXPECT_EQ(NearestOf256(0x0000FF), 21);
  EXPECT_EQ(NearestOf256(0x808080), 244);
}

TEST(TerminalPalette, TheFormFollowsTheTerminalColourTermAndTheUsersChoice) {
  struct Case {
    int colours;
    bool direct;
    const char* colorTerm;
    const char* choice;
    PaletteForm form;
  };
  const Case cases[] = {
      {8, false, "", "", PaletteForm::Terminal},            // xterm, linux, screen
      {16, false, "", "", PaletteForm::Terminal},           // the built-in ANSI description
      {256, false, "", "", PaletteForm::Indexed},           // xterm-256color, tmux-256color
      {1 << 24, true, "", "", PaletteForm::Direct},         // xterm-direct
      {8, false, "truecolor", "", PaletteForm::Direct},     // xterm told by COLORTERM
      {256, false, "24bit", "", PaletteForm::Direct},
      {256, false, "yes", "", PaletteForm::Indexed},        // not a value that promises 24 bits
      {256, false, "truecolor", "terminal", PaletteForm::Terminal},
      {1 << 24, true, "", "terminal", PaletteForm::Terminal},
      {0, false, "truecolor", "", PaletteForm::Terminal},   // no colour at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.colours) + " " + c.colorTerm + " " + c.choice);
    TerminalCapabilities caps;
    caps.colours = c.colours;
    caps.directColour = c.direct;
    caps.setForeground = caps.setBackground = c.colours > 0 ? "x" : "";
    EXPECT_EQ(ChoosePalette(caps, c.colorTerm, c.choice), c.form);
  }
}

// A terminfo entry of the test's own that takes direct colour, as
// xterm-direct does (ncurses-term is not always installed).
std::string DirectColourTerminfo(const std::string& dir) {
  std::ofstream(dir + "/direct.src")
      << "tarvole-direct|direct-colour test terminal,\n"
      << "\tuse=xterm-256color, colors#0x1000000, RGB,\n"
      << "\tsetaf=\\E[%?%p1%{8}%<%t3%p1%d%e38:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m,\n"
      << "\tsetab=\\E[%?%p1%{8}%<%t4%p1%d%e48:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m,\n";
  const std::string tic = "tic -x -o " + dir + " " + dir + "/direct.src >/dev/null 2>&1";
  return std::system(tic.c_str()) == 0 ? "tarvole-direct" : "";
}

// `parameters` whole within an SGR, alone or beside others.
bool HasSgrParameters(const std::string& bytes, const std::string& parameters) {
  for (std::size_t at = bytes.find(parameters); at != std::string::npos; at = bytes.find(parameters, at + 1)) {
    const char before = at > 0 ? bytes[at - 1] : '\0';
    const char after = at + parameters.size() < bytes.size() ? bytes[at + parameters.size()] : '\0';
    if ((before == '[' || before == ';') && (after == 'm' || after == ';')) return true;
  }
  return false;
}

// One blue cell and one light blue one on a pty: the sequences the terminal
// gets for them, and the cells it then shows against the model.
TEST(TerminalPalette, ABlueCellReachesEachTerminalInItsForm) {
  char pattern[] = "/tmp/tarvole-terminfo-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string direct = DirectColourTerminfo(dir);
  setenv("TERMINFO", dir.c_str(), 1);
  struct Case {
    std::string term;
    const char* colorTerm;
    const char* choice;
    const char* blueBackground;
    const char* lightBlueText;
  };
  const Case cases[] = {
      {"xterm-256color", "", "", "48;5;19", "38;5;63"},
      {"tmux-256color", "", "", "48;5;19", "38;5;63"},
      {"xterm", "truecolor", "", "48;2;0;0;170", "38;2;85;85;255"},
      {"xterm-256color", "24bit", "", "48;2;0;0;170", "38;2;85;85;255"},
      {direct, "", "", "48;2;0;0;170", "38;2;85;85;255"},
      {"xterm", "", "", "44", "94"},
      {"linux", "", "", "44", "94"},
      {"xterm-256color", "truecolor", "terminal", "44", "94"},
  };
  for (const Case& c : cases) {
    if (c.term.empty()) continue;  // tic could not build the direct-colour entry
    SCOPED_TRACE(c.term + " COLORTERM=" + c.colorTerm + " TARVOLE_PALETTE=" + c.choice);
    PtyTerminal pty(80, 25, 1, 1);
    ASSERT_TRUE(pty.Ok());
    TerminalSetup setup;
    setup.outputFd = setup.keyboardFd = pty.Slave();
    setup.noteFd = -1;
    setup.term = c.term;
    setup.colorTerm = c.colorTerm;
    setup.paletteChoice = c.choice;
    setup.installHandlers = false;
    auto console = OpenTerminalConsole(setup);
    console->ClearScreen();
    console->MoveCursorTo(1, 2);
    console->SetBackgroundColour(1);
    console->SetTextColour(15);
    console->WriteText("Tarvole");
    console->SetBackgroundColour(0);
    console->SetTextColour(9);
    console->WriteText("RamDrive");
    console->IsKeyWaiting();
    const std::string bytes = pty.Take();
    EXPECT_TRUE(HasSgrParameters(bytes, c.blueBackground)) << bytes;
    EXPECT_TRUE(HasSgrParameters(bytes, c.lightBlueText)) << bytes;
    VtParser vt(80, 25);
    vt.Feed(bytes);
    EXPECT_TRUE(vt.Seen().unknown.empty()) << vt.Seen().unknown.front();
    EXPECT_TRUE(SameCells(console->Screen(), vt, true, 2, 2));
  }
  unsetenv("TERMINFO");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarvole::testing
