// The command line end to end: the real program in a real terminal (tmux).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/Tmux.h"

namespace tarvole::testing {
namespace {

const std::string kProgram = TARVOLE_BINARY;

std::string Banner(const char* level) {
  return std::string("(c) Pelisk  ─» Tarvole v5.37 «─    Alerte: < ") + level + " Mo                Help: /? (c)";
}

// The row where the typed command stands, or -1.
int CommandRow(const std::vector<std::string>& lines, const std::string& command) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(command) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

std::string Dump(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "|" + l + "\n";
  return out;
}

// Columns of a UTF-8 row: one per character.
std::size_t Width(const std::string& s) {
  std::size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

class OptionsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    TARVOLE_SKIP_WITHOUT_TMUX();
    // Two drives on directories that always exist: a short table on any machine.
    TmuxOptions options;
    options.environment = {"TARVOLE_DRIVES=C=/;D=/tmp"};
    tmux_ = std::make_unique<TmuxSession>(options);
    ASSERT_TRUE(tmux_->Started()) << tmux_->Error();
  }

  std::vector<std::string> RunToEnd(const std::string& arguments) {
    tmux_->Run(kProgram + " " + arguments);
    EXPECT_TRUE(tmux_->WaitForExit());
    EXPECT_EQ(tmux_->ExitStatus(), 0);
    EXPECT_TRUE(tmux_->WaitForPrompt());
    return tmux_->Lines();
  }

  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(OptionsEndToEnd, VersionPrintsOneLine) {
  const auto lines = RunToEnd("--version");
  const int at = CommandRow(lines, "--version");
  ASSERT_GE(at, 0) << Dump(lines);
  ASSERT_LT(static_cast<std::size_t>(at) + 2, lines.size()) << Dump(lines);
  EXPECT_EQ(lines[at + 1], "Tarvole v5.37") << Dump(lines);
  EXPECT_EQ(lines[at + 2], "$") << Dump(lines);
  EXPECT_EQ(tmux_->Format("#{cursor_flag}"), "1");
}

TEST_F(OptionsEndToEnd, DateLineNumericPercentAndLevel20) {
  const auto lines = RunToEnd("/D /P 20");
  const int at = CommandRow(lines, "/D /P 20");
  ASSERT_GE(at, 0) << Dump(lines);
  // One empty line between the command and the banner.
  ASSERT_LT(static_cast<std::size_t>(at) + 2, lines.size()) << Dump(lines);
  EXPECT_EQ(lines[at + 1], "") << Dump(lines);
  EXPECT_EQ(lines[at + 2], Banner(" 20")) << Dump(lines);

  int head = -1;
  int bottom = -1;
  for (std::size_t i = static_cast<std::size_t>(at) + 3; i < lines.size(); ++i) {
    if (lines[i].find("% Restant") != std::string::npos) head = static_cast<int>(i);
    if (lines[i].rfind("╚", 0) == 0) bottom = static_cast<int>(i);
  }
  ASSERT_GT(head, at) << "no numeric percent head\n" << Dump(lines);
  ASSERT_GT(bottom, head) << Dump(lines);
  ASSERT_LT(static_cast<std::size_t>(bottom) + 1, lines.size()) << Dump(lines);

  // Right under the table: the time and the French date, centred.
  const std::string& date = lines[bottom + 1];
  static const std::regex kDateLine(
      "( +)(· [0-2][0-9]:[0-5][0-9]∙[0-5][0-9] · "
      "(Dimanche|Lundi|Mardi|Mercredi|Jeudi|Vendredi|Samedi) [1-9][0-9]? "
      "(Janvier|Février|Mars|Avril|Mai|Juin|Juillet|Août|Septembre|Octobre|Novembre|Décembre) "
      "[0-9]{4} ·)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(date, m, kDateLine)) << "[" << date << "]\n" << Dump(lines);
  const std::size_t length = Width(m[2].str());
  EXPECT_EQ(m[1].length(), static_cast<long>((80 - length) / 2)) << date;

  // The program ends at column 1 of the row under the date line.
  ASSERT_LT(static_cast<std::size_t>(bottom) + 2, lines.size()) << Dump(lines);
  EXPECT_EQ(lines[bottom + 2], "$") << Dump(lines);

  // Cyan on the blue band, and the band ends with the line: the prompt row is
  // drawn in the terminal's own colours. The pane takes 256 colours: the DOS
  // blue and cyan come as the VGA values' nearest, 19 and 37.
  const std::string coloured = tmux_->Capture(true);
  std::vector<std::string> rows;
  for (std::size_t from = 0, to; from <= coloured.size(); from = to + 1) {
    to = coloured.find('\n', from);
    if (to == std::string::npos) to = coloured.size();
    rows.push_back(coloured.substr(from, to - from));
  }
  ASSERT_LT(static_cast<std::size_t>(bottom) + 2, rows.size());
  const std::string& band = rows[bottom + 1];
  EXPECT_TRUE(std::regex_search(band, std::regex("\x1b\\[([0-9;]*;)?48;5;19[;m]"))) << band;
  EXPECT_TRUE(std::regex_search(band, std::regex("\x1b\\[([0-9;]*;)?38;5;37[;m]"))) << band;
  EXPECT_EQ(rows[bottom + 2].find("48;5"), std::string::npos) << rows[bottom + 2];
  EXPECT_EQ(tmux_->Format("#{cursor_flag}"), "1");
}

TEST_F(OptionsEndToEnd, DashClsPutsTheBannerOnTheFirstRow) {
  const auto lines = RunToEnd("-cls");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], Banner("  5")) << Dump(lines);
  EXPECT_EQ(CommandRow(lines, "-cls"), -1) << "the screen was not cleared\n" << Dump(lines);
}

}  // namespace
}  // namespace tarvole::testing
