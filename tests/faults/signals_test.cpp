// Signals sent from outside while the program works in a real terminal: during
// a single pass held up by dead mounts, in the live monitor and on the help
// page. Whatever ends or stops it, the pane's terminal comes back with echo,
// canonical mode, a visible cursor, default colours, autowrap and the main
// screen; a stopped program, continued, takes the terminal again and ends
// normally.
#include "faults/FaultSupport.h"
#include "support/MountFixture.h"

namespace tarvole::testing::faults {
namespace {

struct Phase {
  const char* name;
  std::string arguments;
  // On the screen once the program is in that phase; empty: the program has
  // taken the terminal (its cursor is hidden). A single pass sends its screen
  // in one go at the end, so nothing else shows while it waits.
  std::string ready;
  bool endsByItself;  // the single pass ends without a key
};

void PrintTo(const Phase& phase, std::ostream* out) { *out << phase.name; }

class SignalsInTmux : public ::testing::TestWithParam<Phase> {
 protected:
  void SetUp() override {
    TARVOLE_SKIP_WITHOUT_TMUX();
    if (!GetParam().endsByItself) return;
    // Three mounts that never answer, lettered by the default map: a pass that
    // waits out one deadline for each, after the terminal has been taken.
    if (auto why = MountFixture::WhyNoFuse(); !why.empty()) GTEST_SKIP() << why;
    if (auto why = HideMachineMounts(); !why.empty()) GTEST_SKIP() << why;
    for (int i = 0; i < 3; ++i) {
      const std::string dead = mounts_.Fuse(true);
      ASSERT_FALSE(dead.empty()) << mounts_.LastError();
      StickServer(dead);
    }
  }

  MountFixture mounts_;
};

TEST_P(SignalsInTmux, EveryWayOutOrStopGivesTheTerminalBack) {
  const Phase& phase = GetParam();
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGTSTP};
  for (const int signal : signals) {
    SCOPED_TRACE(std::string(phase.name) + ", " + strsignal(signal));
    TmuxOptions options;
    // The single pass waits for its dead mounts, lettered by the default map.
    if (phase.endsByItself) options.drives = std::nullopt;
    TmuxSession tmux(options);
    ASSERT_TRUE(tmux.Started()) << tmux.Error();
    tmux.Run(kTarvole + " " + phase.arguments);
    if (phase.ready.empty()) {
      ASSERT_TRUE(WaitUntil([&] { return tmux.Format("#{cursor_flag}") == "0"; })) << tmux.Capture();
    } else {
      ASSERT_TRUE(tmux.WaitForText(phase.ready)) << tmux.Capture();
    }
    const pid_t pid = tmux.CommandPid();
    ASSERT_GT(pid, 0);
    if (phase.endsByItself) {
      // Still within the pass: the table's foot is not drawn yet.
      ASSERT_EQ(tmux.Capture().find("Octets"), std::string::npos) << "the pass was over too soon";
    }
    const auto sentAt = Clock::now();
    kill(pid, signal);
    ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
    if (signal != SIGTSTP) {
      EXPECT_EQ(tmux.ExitStatus(), 128 + signal);
      // Nothing waits for the dead mounts on the way out.
      EXPECT_LT(Clock::now() - sentAt, Ms(1500));
      ExpectTerminalGivenBackAtPrompt(tmux);
      continue;
    }
    // Stopped: the shell has the terminal, as it was found.
    EXPECT_EQ(tmux.ExitStatus(), 128 + SIGTSTP) << "stopped";
    const std::string modes = tmux.RunInPane("stty -a");
    EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    EXPECT_EQ(tmux.Format("#{cursor_flag}#{wrap_flag}#{alternate_on}"), "110");
    // Continued: taken again (cursor hidden), then it ends as usual.
    tmux.Run("fg");
    if (!phase.endsByItself) {
      ASSERT_TRUE(WaitUntil([&] { return tmux.Format("#{cursor_flag}") == "0"; })) << tmux.Capture();
      tmux.SendText("q");
    }
    ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
    EXPECT_EQ(tmux.ExitStatus(), 0);
    if (phase.endsByItself) {
      EXPECT_NE(tmux.Capture().find("Octets"), std::string::npos) << tmux.Capture();
    }
    ExpectTerminalGivenBackAtPrompt(tmux);
  }
}

INSTANTIATE_TEST_SUITE_P(Phases, SignalsInTmux,
                         ::testing::Values(Phase{"single pass", "/NOBIP", "", true},
                                           Phase{"live monitor", "/R /NOBIP", "Total Libre", false},
                                           Phase{"help page", "/?", "Paramètres", false}),
                         [](const ::testing::TestParamInfo<Phase>& p) {
                           std::string name = p.param.name;
                           for (char& c : name) c = c == ' ' ? '_' : c;
                           return name;
                         });

}  // namespace
}  // namespace tarvole::testing::faults

namespace tarvole::testing::faults {
namespace {

bool Running(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  // Gone, or a zombie waiting for nobody.
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

TEST(TerminalGone, ClosedPaneEndsTheProgramInEveryPhase) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  // setsid: no controlling terminal, so no hang-up signal either; the
  // keyboard's end has to end it.
  for (const std::string prefix : {"", "setsid -w "}) {
  for (const char* arguments : {"/R /NOBIP", "/?"}) {
    SCOPED_TRACE(prefix + arguments);
    TmuxSession tmux;
    ASSERT_TRUE(tmux.Started()) << tmux.Error();
    tmux.Run(prefix + kTarvole + " " + arguments);
    ASSERT_TRUE(WaitUntil([&] { return tmux.Format("#{cursor_flag}") == "0"; })) << tmux.Capture();
    pid_t pid = tmux.CommandPid();
    ASSERT_GT(pid, 0);
    if (!prefix.empty()) {
      // setsid forked the program: its child.
      std::istringstream children(ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
      children >> pid;
      std::error_code ec;
      ASSERT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec),
                std::filesystem::canonical(kTarvole, ec));
    }
    // The terminal hangs up under the program: it must end, not run on
    // writing into nothing.
    tmux.Tmux({"kill-server"});
    EXPECT_TRUE(WaitUntil([&] { return !Running(pid); }, Ms(3000))) << "still running after its terminal went";
    if (Running(pid)) kill(pid, SIGKILL);
  }
  }
}

}  // namespace
}  // namespace tarvole::testing::faults
