// The whole program and the terminal probe in a real terminal (tmux): the
// terminal is given back as it was found on every way out, typed keys never
// reach the next prompt, output without a terminal holds no escape byte, and a
// narrow terminal clips.
#include <csignal>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/PaneChecks.h"
#include "support/Tmux.h"
#include "support/VtParser.h"

namespace tarvole::testing {
namespace {

const std::string kTarvole = TARVOLE_BINARY;
const std::string kProbe = TARVOLE_TERMINAL_PROBE;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TmuxOptions Options(const std::string& term = "screen-256color", int columns = 80) {
  TmuxOptions options;
  options.term = term;
  options.columns = columns;
  return options;
}

TEST(TerminalEndToEnd, SinglePassExitsZeroAndGivesTheTerminalBack) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  for (const char* term : {"screen-256color", "tmux-256color"}) {
    SCOPED_TRACE(term);
    TmuxSession tmux(Options(term));
    ASSERT_TRUE(tmux.Started()) << tmux.Error();
    tmux.Run(kTarvole + " /D");
    ASSERT_TRUE(tmux.WaitForExit());
    EXPECT_EQ(tmux.ExitStatus(), 0);
    EXPECT_NE(tmux.Capture().find("TOTAL"), std::string::npos) << tmux.Capture();
    ExpectTerminalGivenBack(tmux);
  }
}

TEST(TerminalEndToEnd, SignalsGiveTheTerminalBackAndEndWithTheSignalsStatus) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  struct Case {
    std::string command;
    std::string ready;  // on the screen once the command waits
    int signal;         // 0: the command ends by itself
    int status;
  };
  const Case cases[] = {
      {kTarvole + " /R", "Total Libre", SIGTERM, 128 + SIGTERM},
      {kTarvole + " /R", "Total Libre", SIGINT, 128 + SIGINT},
      {kTarvole + " /R", "Total Libre", SIGHUP, 128 + SIGHUP},
      {kProbe + " wait", "probe ready", SIGQUIT, 128 + SIGQUIT},
      {kProbe + " page", "page row 25", SIGTERM, 128 + SIGTERM},
      {kProbe + " crash", "", 0, 128 + SIGSEGV},
      {kProbe + " terminate", "", 0, 128 + SIGABRT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " signal " + std::to_string(c.signal));
    TmuxSession tmux;
    ASSERT_TRUE(tmux.Started()) << tmux.Error();
    tmux.Run(c.command);
    if (c.signal != 0) {
      ASSERT_TRUE(tmux.WaitForText(c.ready)) << tmux.Capture();
      const pid_t pid = tmux.CommandPid();
      ASSERT_GT(pid, 0);
      kill(pid, c.signal);
    }
    ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
    EXPECT_EQ(tmux.ExitStatus(), c.status);
    ExpectTerminalGivenBack(tmux);
  }
}

TEST(TerminalEndToEnd, CtrlCTypedWhileWaitingForAKeyIsThatKey) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  tmux.Run(kTarvole + " /R");
  ASSERT_TRUE(tmux.WaitForText("Total Libre"));
  tmux.SendKey("C-c");
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
  EXPECT_EQ(tmux.ExitStatus(), 0);
  // While the program works without looking at keys, Ctrl-C stops it.
  tmux.Run(kProbe + " busy 5000");
  ASSERT_TRUE(tmux.WaitForText("probe ready"));
  tmux.SendKey("C-c");
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitStatus(), 128 + SIGINT);
  ExpectTerminalGivenBack(tmux);
}

// A burst typed while the program waits for a key: the first key ends the
// wait, and the rest, arriving with it, never reaches the shell.
TEST(TerminalEndToEnd, ABurstThatEndsAWaitNeverReachesTheNextPrompt) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  struct Case {
    std::string command;
    std::string ready;
  };
  for (const Case& c : {Case{kTarvole + " /R", "Total Libre"}, Case{kProbe + " page", "page row 25"}}) {
    SCOPED_TRACE(c.command);
    TmuxSession tmux;
    ASSERT_TRUE(tmux.Started()) << tmux.Error();
    tmux.Run(c.command);
    ASSERT_TRUE(tmux.WaitForText(c.ready));
    // One burst, as a user typing ahead: a command, its Enter, an arrow, more.
    // (Keys sent one by one could arrive after the first key has ended the run.)
    tmux.SendText("touch leaked\r\x1b[Axyz");
    ASSERT_TRUE(tmux.WaitForExit());
    EXPECT_EQ(tmux.ExitStatus(), 0);
    ASSERT_TRUE(tmux.WaitForPrompt());
    const auto lines = tmux.Lines();
    std::size_t last = lines.size();
    while (last > 0 && lines[last - 1].empty()) --last;
    ASSERT_GT(last, 0u);
    EXPECT_EQ(lines[last - 1], "$") << tmux.Capture();
    EXPECT_NE(access((tmux.Directory() + "/leaked").c_str(), F_OK), 0) << "a typed command ran";
  }
}

TEST(TerminalEndToEnd, SuspendGivesTheTerminalBackAndResumeRetakesIt) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  tmux.Run(kProbe + " wait");
  ASSERT_TRUE(tmux.WaitForText("probe ready"));
  const pid_t pid = tmux.CommandPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGTSTP);
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitStatus(), 128 + SIGTSTP) << "stopped";
  const std::string modes = tmux.RunInPane("stty -a");
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1");
  tmux.Run("fg");
  // Taken again: the cursor hides, the keys are raw again, one key ends it.
  for (int i = 0; i < 100 && tmux.Format("#{cursor_flag}") != "0"; ++i) usleep(20000);
  EXPECT_EQ(tmux.Format("#{cursor_flag}"), "0");
  tmux.SendText("q");
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitStatus(), 0);
  ExpectTerminalGivenBack(tmux);
}

TEST(TerminalEndToEnd, OutputWithoutATerminalHoldsNoEscapeByte) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  const std::string dir = tmux.Directory();
  tmux.Run(kTarvole + " /D | cat > piped; " + kTarvole + " /D > file");
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitStatus(), 0);
  for (const char* name : {"piped", "file"}) {
    const std::string text = ReadFile(dir + "/" + name);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << name;
    EXPECT_NE(text.find("TOTAL"), std::string::npos) << name << ":\n" << text;
    EXPECT_NE(text.find("╚"), std::string::npos) << name;
  }
}

TEST(TerminalEndToEnd, DumbTerminalGetsNoEscapeByte) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  // Every byte that reaches the pane, the shell's own included.
  TmuxSession tmux(Options("dumb"));
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  const std::string dir = tmux.Directory();
  tmux.Tmux({"pipe-pane", "-t", "t", "-o", "cat > " + dir + "/raw"});
  tmux.Run(kTarvole + " /D");
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitStatus(), 0);
  tmux.Tmux({"pipe-pane", "-t", "t"});
  const std::string raw = ReadFile(dir + "/raw");
  EXPECT_NE(raw.find("TOTAL"), std::string::npos) << raw;
  EXPECT_EQ(raw.find('\x1b'), std::string::npos);
}

TEST(TerminalEndToEnd, NarrowTerminalShowsClippedRows) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  TmuxSession tmux(Options("screen-256color", 60));
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  tmux.Run(kTarvole + " /D");
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitStatus(), 0);
  const auto lines = tmux.Lines();
  bool inTable = false, sawTotal = false;
  for (const auto& line : lines) {
    if (line.rfind("╔", 0) == 0) inTable = true;
    if (!inTable) continue;
    // Every row of the table starts with its own border: nothing wrapped in.
    const bool border = line.rfind("║", 0) == 0 || line.rfind("╟", 0) == 0 || line.rfind("╠", 0) == 0 ||
                        line.rfind("╚", 0) == 0 || line.rfind("╔", 0) == 0;
    EXPECT_TRUE(border) << line;
    sawTotal = sawTotal || line.find("TOTAL") != std::string::npos;
    if (line.rfind("╚", 0) == 0) break;
  }
  EXPECT_TRUE(inTable && sawTotal) << tmux.Capture();
}

}  // namespace
}  // namespace tarvole::testing
