// The tmux helper itself: a command's status, a signal's status, the pane's
// terminal modes, and the pane's size.
#include <gtest/gtest.h>

#include "support/Tmux.h"

namespace tarvole::testing {
namespace {

TEST(TmuxSession, RecordsExitStatusAndShowsOutput) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  TmuxOptions options;
  options.columns = 60;
  options.rows = 20;
  TmuxSession tmux(options);
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  EXPECT_EQ(tmux.Format("#{pane_width}x#{pane_height}"), "60x20");
  tmux.Run("echo h\"\"ello; sh -c 'exit 3'");
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitStatus(), 3);
  EXPECT_TRUE(tmux.WaitForText("hello"));
  EXPECT_NE(tmux.RunInPane("stty -a").find(" icanon"), std::string::npos);
}

TEST(TmuxSession, ReportsTheSignalThatEndedACommand) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  tmux.Run("sleep 30");
  const pid_t pid = tmux.WaitForCommand();
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitStatus(), 128 + SIGTERM);
}

}  // namespace
}  // namespace tarvole::testing
