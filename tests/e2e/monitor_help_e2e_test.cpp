// The live monitor and the help page in a real terminal (a tmux pane): the
// monitor redraws in place until a key, the key never reaches the shell, and the
// help page gives the pane back as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/TextLines.h"
#include "support/Tmux.h"

namespace tarvole::testing {
namespace {

using Ms = TmuxSession::Ms;

// The frame of each row: its first glyph, or empty.
std::vector<std::string> Shape(const std::vector<std::string>& lines) {
  std::vector<std::string> shape;
  for (const auto& line : lines) shape.push_back(line.substr(0, std::min<std::size_t>(line.size(), 3)));
  return shape;
}

int RowOf(const std::vector<std::string>& lines, const std::string& what) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(what) != std::string::npos) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The last row with anything on it: after a run, the shell's new prompt.
std::string LastLine(const std::vector<std::string>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!it->empty()) return *it;
  }
  return {};
}

// The key that ends the monitor: an ordinary letter, and Ctrl-C, which in the
// monitor is a key like any other.
class LiveMonitorInTmux : public ::testing::TestWithParam<const char*> {};

TEST_P(LiveMonitorInTmux, RedrawsInPlaceUntilAKeyThatNeverReachesTheShell) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  tmux.Run(std::string(TARVOLE_BINARY) + " /R");
  ASSERT_TRUE(tmux.WaitForText("Manger une clé pour arrêter")) << tmux.Capture();
  const std::vector<std::string> first = tmux.Lines();
  const int statusRow = RowOf(first, "Manger une clé");
  ASSERT_GT(statusRow, 2);
  EXPECT_NE(first[0].find("Tarvole"), std::string::npos);  // the banner on row 1
  EXPECT_NE(first[1].find("╔"), std::string::npos);        // the table from row 2

  // Some seconds of passes: the clock counts, and nothing moves or repeats.
  ASSERT_TRUE(tmux.WaitForText("Actif: 00∙00∙02", Ms(8000))) << tmux.Capture();
  const std::vector<std::string> later = tmux.Lines();
  EXPECT_EQ(RowOf(later, "Manger une clé"), statusRow);
  EXPECT_EQ(Shape(later), Shape(first));
  EXPECT_EQ(later[0], first[0]);
  EXPECT_EQ(later[2], first[2]);  // the column titles
  EXPECT_EQ(Count(tmux.CaptureWithHistory(), "Manger une clé"), 1u);
  EXPECT_EQ(Count(tmux.CaptureWithHistory(), "Dsk"), 1u);

  const std::string key = GetParam();
  if (key == "C-c") {
    tmux.SendKey("C-c");
  } else {
    tmux.SendText(key);
  }
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
  EXPECT_EQ(tmux.ExitStatus(), 0);
  // The key was dropped: the shell's new prompt holds nothing typed.
  EXPECT_TRUE(tmux.WaitForPrompt()) << tmux.Capture();
  EXPECT_EQ(LastLine(tmux.Lines()), "$") << tmux.Capture();
  EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1");
}

INSTANTIATE_TEST_SUITE_P(Keys, LiveMonitorInTmux, ::testing::Values("q", "C-c"),
                         [](const auto& param) { return std::string(param.param) == "q" ? "Letter" : "CtrlC"; });

TEST(HelpPageInTmux, ShowsThePageAndAfterAKeyThePaneShowsWhatItShowedBefore) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  tmux.Run("printf 'ligne avant %s\\n' un deux trois");
  ASSERT_TRUE(tmux.WaitForExit());
  ASSERT_TRUE(tmux.WaitForPrompt());
  const std::vector<std::string> before = tmux.Lines();

  tmux.Run(std::string(TARVOLE_BINARY) + " /?");
  ASSERT_TRUE(tmux.WaitForText("T A R V O L E")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText("Lecteur Amovible")) << tmux.Capture();
  const std::vector<std::string> page = tmux.Lines();
  EXPECT_EQ(page[0].rfind("╔", 0), 0u);
  EXPECT_NE(page[1].find("(c) * T A R V O L E * v5.37 «"), std::string::npos);
  EXPECT_EQ(page[24].rfind("╚", 0), 0u);
  // The page holds still while the lights run.
  std::this_thread::sleep_for(Ms(700));
  EXPECT_EQ(tmux.Lines(), page);

  tmux.SendText("x");
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
  EXPECT_EQ(tmux.ExitStatus(), 0);
  ASSERT_TRUE(tmux.WaitForPrompt());
  const std::vector<std::string> after = tmux.Lines();
  EXPECT_EQ(LastLine(after), "$") << "the key reached the shell:\n" << tmux.Capture();
  // Everything above the command line is as it was; the page left no trace.
  const int lastBefore = RowOf(before, "ligne avant trois");
  ASSERT_GT(lastBefore, 0);
  for (int row = 1; row <= lastBefore; ++row) {
    EXPECT_EQ(after[static_cast<std::size_t>(row - 1)], before[static_cast<std::size_t>(row - 1)]) << row;
  }
  EXPECT_EQ(tmux.CaptureWithHistory().find("T A R V O L E"), std::string::npos);
  EXPECT_EQ(tmux.CaptureWithHistory().find("xx Mo"), std::string::npos);
  EXPECT_EQ(tmux.Format("#{alternate_on}"), "0");
  EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1");
}

TEST(HelpPageInTmux, IntoAFileOrAPipeThePageIsWrittenOutAtOnceWithoutWaitingForAKey) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  // The pane's shell sends the command's output into a file; the second one
  // goes through a pipe first.
  for (const std::string tail : {" /?", " --help | cat"}) {
    SCOPED_TRACE(tail);
    const std::string out = tmux.RunInPane(std::string(TARVOLE_BINARY) + tail, Ms(5000));
    EXPECT_EQ(tmux.ExitStatus(), 0);
    EXPECT_NE(out.find("║ (c) * T A R V O L E * v5.37 «"), std::string::npos) << out;
    EXPECT_NE(out.find("║ Mise à jour du 8 Avril 1997  Lecteur Réseau  Lecteur Hôte   Lecteur Amovible║"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("╚═"), std::string::npos);
    EXPECT_EQ(out.find("\x1b"), std::string::npos) << "no terminal sequences in plain output";
  }
}

}  // namespace
}  // namespace tarvole::testing
