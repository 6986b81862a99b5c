#pragma once
// A real terminal for end-to-end tests: one detached tmux server of its own (a
// socket of its own, no user configuration, no status line), one pane running an
// interactive bash without start-up files. Its line editor puts back the modes
// it found before running a command, so what the pane's terminal looks like
// after a command is what the command left. The prompt records every exit
// status, also when a signal ends a command line.
//
//   TARVOLE_SKIP_WITHOUT_TMUX();
//   TmuxSession tmux({.columns = 80, .rows = 25});
//   tmux.Run(std::string(TARVOLE_BINARY) + " /D");
//   ASSERT_TRUE(tmux.WaitForExit());
//   EXPECT_EQ(tmux.ExitStatus(), 0);
//   std::string modes = tmux.RunInPane("stty -a");
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tarvole::testing {

bool TmuxAvailable();

#define TARVOLE_SKIP_WITHOUT_TMUX()                                                \
  do {                                                                             \
    if (!::tarvole::testing::TmuxAvailable())                                      \
      GTEST_SKIP() << "tmux is not installed (make test installs it)";            \
  } while (0)

struct TmuxOptions {
  int columns = 80;
  int rows = 25;
  // TERM inside the pane (tmux's default-terminal).
  std::string term = "screen-256color";
  // Extra environment of the pane's shell, NAME=value. The pane starts from a
  // clean environment: PATH, HOME, LANG=C.UTF-8, TERM and these.
  std::vector<std::string> environment;
  // TARVOLE_DRIVES of the pane, unless `environment` gives one: by default the
  // root and /dev, two rows whatever the machine has mounted, so that no test
  // screen grows with the machine's mounts. None: the default map, for a test
  // that sees only its own mounts (HideMachineMounts).
  std::optional<std::string> drives = "C=/;D=/dev";
};

class TmuxSession {
 public:
  using Ms = std::chrono::milliseconds;

  explicit TmuxSession(const TmuxOptions& options = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // False when the server or the shell's first prompt did not come up; the
  // reason is in Error().
  bool Started() const { return started_; }
  const std::string& Error() const { return error_; }
  // The session's own temporary directory, the shell's working directory.
  const std::string& Directory() const { return dir_; }

  // Types a command line at the prompt; its exit status is recorded when the
  // next prompt shows.
  void Run(const std::string& commandLine);
  // Waits until the command typed by Run has ended; false on time-out.
  bool WaitForExit(Ms timeout = Ms(10000));
  // Exit status as the shell saw it (128 + n after signal n); -1 before the end.
  int ExitStatus() const;

  // Runs a command in the pane after the previous one ended and returns what it
  // printed (stdout and stderr); the terminal is its stdin. Empty on time-out.
  std::string RunInPane(const std::string& commandLine, Ms timeout = Ms(10000));

  // Types text literally, byte for byte.
  void SendText(const std::string& text);
  // Named keys as tmux knows them: "Enter", "C-c", "Up", "F1", "Escape".
  void SendKey(const std::string& keyName);

  // The visible pane, one string per row, trailing blanks trimmed.
  std::vector<std::string> Lines() const;
  // The visible pane as text; with escapes, colours and attributes as SGR.
  std::string Capture(bool withEscapes = false) const;
  // Scrollback and visible pane together.
  std::string CaptureWithHistory() const;
  // Polls the pane until it shows the text; false on time-out.
  bool WaitForText(const std::string& text, Ms timeout = Ms(10000)) const;

  // Polls until a row holds the shell's bare prompt "$ " (PS1), i.e. the shell
  // waits for a line and nothing has been typed at it.
  bool WaitForPrompt(Ms timeout = Ms(10000)) const;

  // A tmux format of the pane, e.g. "#{cursor_flag}", "#{alternate_on}",
  // "#{wrap_flag}", "#{cursor_y}".
  std::string Format(const std::string& format) const;
  void Resize(int columns, int rows);

  // The shell in the pane, and the process it runs in the foreground now
  // (its first child), or -1.
  pid_t ShellPid() const;
  pid_t CommandPid() const;
  // Waits until the shell has a child (the command started); -1 on time-out.
  pid_t WaitForCommand(Ms timeout = Ms(10000)) const;

  // Runs tmux with the session's socket; returns the exit status and stdout.
  std::pair<int, std::string> Tmux(const std::vector<std::string>& arguments) const;

 private:
  bool started_ = false;
  std::string error_;
  std::string socket_;
  std::string dir_;
  std::string statusFile_;
  int runs_ = 0;
};

}  // namespace tarvole::testing
