// The README's pictures: the committed files are what the program draws now,
// the SVG shows each cell in the colours the terminal shows it, and the real
// terminal, run through the same scene in tmux, shows the same cells.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "pictures/PictureCells.h"
#include "pictures/PictureConsole.h"
#include "pictures/PictureScenes.h"
#include "pictures/SvgPicture.h"
#include "platform/Cp437.h"
#include "support/DosColours.h"
#include "support/Tmux.h"
#include "support/VtParser.h"

namespace tarvole::testing {

void PrintTo(const PictureScene& scene, std::ostream* os) { *os << scene.name; }

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The first line where two texts part, numbered from 1, with both versions.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
  std::istringstream e(expected), a(actual);
  std::string le, la;
  for (int line = 1;; ++line) {
    const bool me = static_cast<bool>(std::getline(e, le));
    const bool ma = static_cast<bool>(std::getline(a, la));
    if (!me && !ma) return "none";
    if (!me || !ma || le != la) {
      return "line " + std::to_string(line) + "\n  committed: " + (me ? le : "(end of file)") +
             "\n  drawn now: " + (ma ? la : "(end of file)");
    }
  }
}

class CommittedPicture : public ::testing::TestWithParam<PictureScene> {};

TEST_P(CommittedPicture, IsWhatTheProgramDrawsNow) {
  const PictureScene& scene = GetParam();
  const std::string path = std::string(TARVOLE_DOCS_DIR) + "/" + scene.name + ".svg";
  const std::string committed = ReadFile(path);
  const std::string drawn = DrawScene(scene);
  EXPECT_TRUE(committed == drawn) << "docs/" << scene.name
                                  << ".svg no longer shows what the program draws: run `make pictures` to "
                                     "draw it again, look at it, and commit it.\nFirst difference: "
                                  << FirstDifference(committed, drawn);
}

INSTANTIATE_TEST_SUITE_P(Docs, CommittedPicture, ::testing::ValuesIn(PictureScenes()),
                         [](const ::testing::TestParamInfo<PictureScene>& p) {
                           std::string name = p.param.name;
                           for (auto& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// Every <text ...>...</text> and <rect .../> line of the grid, in order.
std::vector<std::string> GridLines(const std::string& svg) {
  std::vector<std::string> out;
  std::istringstream in(svg);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("<text ", 0) == 0 || (line.rfind("<rect x=", 0) == 0)) out.push_back(line);
  }
  return out;
}

// One row: "A<" yellow on blue, a blank the program never wrote, "&B" light red
// on black with blanks at both ends, then the blank rest of the row.
TEST(SvgPicture, OneTextPerStretchOfEqualColourAndTheThemeBehindUnwrittenCells) {
  TextScreen screen(1);
  screen.SetAttribute(0x1E);
  for (const char c : std::string("A<")) screen.Put(static_cast<std::uint8_t>(c));
  screen.MoveCursorTo(4, 1);
  screen.SetAttribute(0x0C);
  for (const char c : std::string(" &B ")) screen.Put(static_cast<std::uint8_t>(c));
  screen.SetAttribute(0x8F);
  screen.Put(0x1E);
  const std::string svg = SvgOf(PictureOf(ScreenShot(screen)), Theme::Dark, "a \"test\" <row>");
  const std::vector<std::string> expected = {
      R"(<rect x="10" y="10" width="19.2" height="19" class="c4"/>)",
      R"(<rect x="38.8" y="10" width="48" height="19" class="c0"/>)",
      R"(<text x="10" y="25" textLength="19.2" lengthAdjust="spacingAndGlyphs" class="c11">A&lt;</text>)",
      R"(<text x="48.4" y="25" textLength="19.2" lengthAdjust="spacingAndGlyphs" class="c9">&amp;B</text>)",
      R"(<text x="77.2" y="25" textLength="9.6" lengthAdjust="spacingAndGlyphs" class="c15 k">▲</text>)",
  };
  EXPECT_EQ(GridLines(svg), expected) << svg;
  EXPECT_NE(svg.find("<title>a &quot;test&quot; &lt;row&gt;</title>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("@keyframes k"), std::string::npos) << "a blinking cell needs the blink";
  EXPECT_NE(svg.find(R"(<rect width="100%" height="100%" class="d"/>)"), std::string::npos);
}

// The colour of a DOS colour number, through the terminal's colour numbers:
// the DOS palette itself.
TEST(SvgPicture, DrawsEachDosColourInItsDosShade) {
  const char* dosShades[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                               "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                               "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};
  for (int dos = 0; dos < 16; ++dos) {
    TextScreen screen(1);
    screen.SetAttribute(static_cast<std::uint8_t>(dos));
    screen.Put('X');
    const std::string svg = SvgOf(PictureOf(ScreenShot(screen)), Theme::Dark, "");
    const auto at = svg.find("\">X</text>");
    ASSERT_NE(at, std::string::npos) << svg;
    const auto classAt = svg.rfind("class=\"", at) + 7;
    const std::string cls = svg.substr(classAt, at - classAt);
    EXPECT_NE(svg.find("." + cls + "{fill:" + dosShades[dos] + "}"), std::string::npos) << "DOS colour " << dos;
  }
}

TEST(SvgPicture, DefaultColoursFollowTheViewerOrStayOnTheirTheme) {
  TextScreen screen(1);
  const std::string viewer = SvgOf(PictureOf(ScreenShot(screen)), Theme::ViewerPreference, "");
  const std::string light = SvgOf(PictureOf(ScreenShot(screen)), Theme::Light, "");
  EXPECT_NE(viewer.find(".d{fill:#1c1c1c}"), std::string::npos);
  EXPECT_NE(viewer.find("@media (prefers-color-scheme:light){.d{fill:#ffffff}"), std::string::npos);
  EXPECT_NE(light.find(".d{fill:#ffffff}"), std::string::npos);
  EXPECT_EQ(light.find("@media"), std::string::npos);
  EXPECT_EQ(light.find("#1c1c1c"), std::string::npos);
}

// The shell's prompt stands in the terminal's colours; a blank the program wrote
// shows its colours; a screen cleared in the start-up colours is the terminal's,
// and so is a row scrolled in with them.
TEST(PictureConsole, TellsTheProgramsCellsFromTheTerminalsOwn) {
  PictureConsole console(3);
  console.shellText[1] = "$ x";
  console.MoveCursorTo(1, 2);
  console.SetBackgroundColour(1);
  console.WriteText(" ");
  console.SetBackgroundColour(0);
  console.WriteText(" ");
  ScreenPicture before = PictureOf(console.Shot(), 1, 3);
  EXPECT_EQ(before.At(1, 1), (PictureCell{U'$', -1, -1, false}));
  EXPECT_EQ(before.At(1, 2), (PictureCell{U' ', 7, 4, false}));
  EXPECT_EQ(before.At(2, 2), (PictureCell{U' ', 7, 0, false}));
  EXPECT_EQ(before.At(3, 2), PictureCell{});

  console.ClearScreen();
  console.shellText.clear();
  ScreenPicture cleared = PictureOf(console.Shot(), 1, 3);
  EXPECT_EQ(cleared.At(80, 3), PictureCell{});
  console.MoveCursorTo(1, 3);
  console.SetBackgroundColour(1);
  console.WriteText(" ");
  console.SetBackgroundColour(0);
  console.WriteLineEnd();
  ScreenPicture scrolled = PictureOf(console.Shot(), 1, 3);
  EXPECT_EQ(scrolled.At(1, 2), (PictureCell{U' ', 7, 4, false}));
  EXPECT_EQ(scrolled.At(1, 3), PictureCell{});
}

// --- The real terminal against the picture ---

std::string Describe(const VtCell& c) {
  std::string glyph;
  const int byte = CodePointToCp437(c.glyph);
  AppendGlyphUtf8(glyph, static_cast<unsigned char>(byte < 0 ? '?' : byte));
  return "'" + glyph + "' fg " + std::to_string(c.foreground) + " bg " + std::to_string(c.background) +
         (c.blink ? " blink" : "");
}

// Rows [firstRow, lastRow] of the pane against the same rows of the picture.
::testing::AssertionResult SameCells(const ScreenPicture& picture, const VtParser& pane, int firstRow, int lastRow) {
  int mismatches = 0;
  std::string report;
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 1; column <= picture.columns; ++column) {
      const PictureCell& p = picture.At(column, row);
      const VtCell want{p.glyph, p.foreground, p.background, false, p.blink};
      const VtCell got = InAnsiColours(pane.At(column, row));
      if (!(want == got) && ++mismatches <= 8) {
        report += "\n  (" + std::to_string(column) + "," + std::to_string(row) + "): picture " + Describe(want) +
                  ", terminal " + Describe(got);
      }
    }
  }
  if (mismatches == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatches << " cells differ:" << report;
}

class PictureInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVOLE_SKIP_WITHOUT_TMUX();
    tmux_ = std::make_unique<TmuxSession>(TmuxOptions{});  // 80 x 25, as the scenes
    ASSERT_TRUE(tmux_->Started()) << tmux_->Error();
    // A short name, so the command line takes one row as the scene's prompt does.
    std::filesystem::create_symlink(TARVOLE_PICTURES, tmux_->Directory() + "/tarvole");
  }
  VtParser Pane() const {
    std::string capture = tmux_->Tmux({"capture-pane", "-p", "-e", "-N", "-t", "t"}).second;
    if (!capture.empty() && capture.back() == '\n') capture.pop_back();
    std::string crlf;
    for (const char c : capture) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    VtParser vt(80, 25);
    vt.Feed(crlf);
    return vt;
  }
  std::unique_ptr<TmuxSession> tmux_;
};

// Below the prompt's row, which holds another command line: every cell of the
// single pass and the shell's next prompt, glyph and colours.
TEST_F(PictureInTmux, SinglePassShowsTheSameCellsAsItsPicture) {
  const PictureScene& scene = *FindPictureScene("single-pass");
  const ScreenPicture picture = PictureOf(TakeScene(scene));
  tmux_->Run("./tarvole --terminal " + scene.name);
  ASSERT_TRUE(tmux_->WaitForExit());
  ASSERT_TRUE(tmux_->WaitForPrompt());
  const VtParser pane = Pane();
  EXPECT_TRUE(SameCells(picture, pane, 2, picture.rows)) << tmux_->Capture();
  for (int row = picture.rows + 1; row <= 25; ++row) EXPECT_EQ(pane.RowText(row), "") << row;
}

// The page covers the whole terminal: every cell, while it waits for its key.
TEST_F(PictureInTmux, HelpPageShowsTheSameCellsAsItsPicture) {
  const PictureScene& scene = *FindPictureScene("help-page");
  const ScreenPicture picture = PictureOf(TakeScene(scene));
  ASSERT_EQ(picture.rows, 25);
  tmux_->Run("./tarvole --terminal " + scene.name);
  ASSERT_TRUE(tmux_->WaitForText("Lecteur Amovible"));
  EXPECT_TRUE(SameCells(picture, Pane(), 1, 25)) << tmux_->Capture();
  tmux_->SendKey("Enter");
  ASSERT_TRUE(tmux_->WaitForExit());
  EXPECT_EQ(tmux_->ExitStatus(), 0);
}

}  // namespace
}  // namespace tarvole::testing
