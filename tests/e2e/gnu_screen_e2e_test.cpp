// The help page in GNU screen without altscreen (its default): the terminal
// takes no notice of the second screen, so nothing can give back what was
// there; the page must still go when it ends, and the prompt come back at
// column 1 of a fresh line rather than after the page's last row.
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Tmux.h"

namespace tarvole::testing {
namespace {

using Ms = TmuxSession::Ms;

bool ScreenInstalled() { return access("/usr/bin/screen", X_OK) == 0; }

TEST(HelpPageInGnuScreen, WithoutAltscreenThePageIsClearedAndTheNextTextStartsAtColumn1) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  if (!ScreenInstalled()) GTEST_SKIP() << "GNU screen is not installed (make test installs it)";
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  {
    std::ofstream rc(tmux.Directory() + "/screenrc");
    rc << "altscreen off\nstartup_message off\n";
  }
  // What follows the program in the same window shows where it left the cursor.
  tmux.Run("screen -c screenrc sh -c 'printf \"ligne un\\nligne deux\\n\"; " + std::string(TARVOLE_BINARY) +
           " /?; printf \"[APRES]\"; sleep 30'");
  ASSERT_TRUE(tmux.WaitForText("Lecteur Amovible")) << tmux.Capture();
  tmux.SendText("x");
  ASSERT_TRUE(tmux.WaitForText("[APRES]")) << tmux.Capture();
  const std::vector<std::string> lines = tmux.Lines();
  bool atColumn1 = false;
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("T A R V O L E"), std::string::npos) << tmux.Capture();
    EXPECT_EQ(line.find("═"), std::string::npos) << tmux.Capture();
    atColumn1 = atColumn1 || line.rfind("[APRES]", 0) == 0;
  }
  EXPECT_TRUE(atColumn1) << tmux.Capture();
  tmux.SendKey("C-c");
}

}  // namespace
}  // namespace tarvole::testing
