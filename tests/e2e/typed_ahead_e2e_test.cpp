// Keys typed ahead in a real terminal (a tmux pane), as a user at a shell
// does: what the program never waits for is the shell's, and when a key ends
// the monitor or the help page, only that key and what arrives with it are
// dropped; a command typed a moment later runs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/TextLines.h"
#include "support/Tmux.h"

namespace tarvole::testing {
namespace {

using Ms = TmuxSession::Ms;

// The program's command line and the next one in one burst, as a fast typist
// or a paste sends them: the single pass reads no key, so the second runs.
TEST(TypedAhead, ACommandTypedWithASinglePassRunsAfterIt) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  constexpr int kRuns = 10;
  for (int i = 1; i <= kRuns; ++i) {
    tmux.SendText(std::string(TARVOLE_BINARY) + " /NOBIP\recho TYP\"\"ED" + std::to_string(i) + "\r");
    ASSERT_TRUE(tmux.WaitForText("TYPED" + std::to_string(i), Ms(5000))) << "run " << i << "\n" << tmux.Capture();
  }
  EXPECT_EQ(Count(tmux.CaptureWithHistory(), "\nTYPED"), static_cast<std::size_t>(kRuns));
}

// The key that ends the page or the monitor goes; a command typed 0.2 s later
// is the shell's.
TEST(TypedAhead, ACommandTypedAfterTheKeyThatEndsAWaitRuns) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  struct Case {
    const char* arguments;
    const char* ready;
  };
  for (const Case& c : {Case{" /?", "Lecteur Amovible"}, Case{" /R /NOBIP", "Total Libre"}}) {
    SCOPED_TRACE(c.arguments);
    TmuxSession tmux;
    ASSERT_TRUE(tmux.Started()) << tmux.Error();
    for (int i = 1; i <= 3; ++i) {
      tmux.Run(std::string(TARVOLE_BINARY) + c.arguments);
      ASSERT_TRUE(tmux.WaitForText(c.ready)) << tmux.Capture();
      tmux.SendText("x");
      std::this_thread::sleep_for(Ms(200));
      tmux.SendText("echo LAT\"\"ER" + std::to_string(i) + "\r");
      ASSERT_TRUE(tmux.WaitForText("LATER" + std::to_string(i), Ms(5000))) << "run " << i << "\n"
                                                                             << tmux.Capture();
      tmux.SendText("clear\r");
      ASSERT_TRUE(tmux.WaitForPrompt());
    }
  }
}

}  // namespace
}  // namespace tarvole::testing
