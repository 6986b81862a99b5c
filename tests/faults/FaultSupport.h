#pragma once
// What the fault tests share: a mount namespace of the test's own (so a dead
// mount made here holds up nobody else's run of the program), the program run
// with a given environment and standard streams, the processes it left, and the
// check that a tmux pane's terminal was given back.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/MountFixture.h"
#include "support/PaneChecks.h"
#include "support/TextLines.h"
#include "support/Tmux.h"
#include "support/VtParser.h"

namespace tarvole::testing::faults {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

inline const std::string kTarvole = TARVOLE_BINARY;

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A dead server is one that has stopped answering: a first statfs, from a
// process of its own, takes the test server's only thread and never comes back.
// That process is nobody's child (it ends when the server is killed), so
// nothing waits for it.
inline void StickServer(const std::string& directory) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (fork() == 0) {
      struct statvfs s;
      statvfs(directory.c_str(), &s);
    }
    _exit(0);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  // Long enough for the request to reach the server.
  std::this_thread::sleep_for(Ms(200));
}

struct RunResult {
  int status = -1;  // exit status; 128 + n after signal n; -1: did not end in time
  std::string output;
  Ms elapsed{0};    // until the program ended and its output pipe was closed
};

// How one of the program's standard streams is set up.
enum class Stream { Pipe, Closed, DevNull };  // Pipe: output only

struct RunSpec {
  std::vector<std::string> arguments;
  std::vector<std::string> environment{"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  Stream input = Stream::DevNull;
  Stream output = Stream::Pipe;
  // Standard error: on the output's pipe (Pipe, whatever `output` is), or
  // DevNull.
  Stream error = Stream::Pipe;
  bool newSession = false;  // setsid(): no controlling terminal
  Ms timeout{20000};
  // Run in the program's process just before it starts: limits, a namespace,
  // another user. False: the program is not started (exit status 126).
  std::function<bool()> inChild = nullptr;
  // Sent to the program this long after its start (0: none).
  int signal = 0;
  Ms signalAfter{0};
};

// A runtime directory of the test's own, for the record of stuck mounts; gone
// with it. `stem` names it in /tmp.
struct RuntimeDirectory {
  std::string path;
  explicit RuntimeDirectory(const std::string& stem = "tarvole-runtime") {
    std::string pattern = "/tmp/" + stem + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~RuntimeDirectory() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  RuntimeDirectory(const RuntimeDirectory&) = delete;
  RuntimeDirectory& operator=(const RuntimeDirectory&) = delete;
  std::string Variable() const { return "XDG_RUNTIME_DIR=" + path; }
};

// The runtime directory of this test process, where a run is given none of
// its own: what one run of the program writes there (the mounts its helpers
// stay stuck in) must not reach the user's runs, nor another test's.
inline const std::string& TestRuntimeDirectory() {
  static const RuntimeDirectory directory("tarvole-test-runtime");
  return directory.path;
}

// Starts the program as `spec` says, its standard output (when a pipe) and
// error on `writeFd`. Unless the environment names one, the runtime directory
// is the test's own. The child's pid, or -1.
inline pid_t StartTarvole(const RunSpec& spec, int writeFd) {
  // Made before the fork: a directory made in the child would be the child's,
  // and an exec runs no destructor to remove it.
  std::vector<std::string> environment = spec.environment;
  const bool runtimeGiven = std::any_of(environment.begin(), environment.end(),
                                        [](const std::string& e) { return e.rfind("XDG_RUNTIME_DIR=", 0) == 0; });
  if (!runtimeGiven) environment.push_back("XDG_RUNTIME_DIR=" + TestRuntimeDirectory());
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (spec.newSession) setsid();
  const int devNull = open("/dev/null", O_RDWR);
  if (spec.input == Stream::Closed) close(0);
  if (spec.input != Stream::Closed) dup2(devNull, 0);
  if (spec.output == Stream::Closed) close(1);
  if (spec.output == Stream::DevNull) dup2(devNull, 1);
  if (spec.output == Stream::Pipe) dup2(writeFd, 1);
  dup2(spec.error == Stream::DevNull ? devNull : writeFd, 2);
  if (devNull > 2) close(devNull);
  if (spec.inChild && !spec.inChild()) _exit(126);
  std::vector<char*> argv{const_cast<char*>(kTarvole.c_str())};
  for (const std::string& a : spec.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

// Runs the program; output holds stdout and stderr. The time runs until the
// output pipe reaches its end, so a helper left holding it would show. A
// signal given in `spec.signal` is sent after `spec.signalAfter`.
inline RunResult RunTarvole(const RunSpec& spec) {
  RunResult result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  const auto start = Clock::now();
  const pid_t pid = StartTarvole(spec, fds[1]);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return result;
  }
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  const auto until = start + spec.timeout;
  bool ended = false;
  bool signalled = spec.signal == 0;
  int status = 0;
  bool eof = false;
  while (Clock::now() < until && !(ended && eof)) {
    if (!signalled && Clock::now() - start >= spec.signalAfter) {
      signalled = true;
      if (!ended) kill(pid, spec.signal);
    }
    char buf[4096];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      result.output.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) eof = true;
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
    if (!(ended && eof)) std::this_thread::sleep_for(Ms(2));
  }
  result.elapsed = std::chrono::duration_cast<Ms>(Clock::now() - start);
  close(fds[0]);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return result;
  }
  if (!eof) return result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// The lines a program writes into a pipe, each with when it came: for the
// report stream, read while it runs.
class StreamedRun {
 public:
  explicit StreamedRun(const RunSpec& spec) : start_(Clock::now()) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = StartTarvole(spec, fds[1]);
    close(fds[1]);
    fd_ = fds[0];
    fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~StreamedRun() {
    if (pid_ > 0) End(SIGKILL);
    if (fd_ >= 0) close(fd_);
  }
  StreamedRun(const StreamedRun&) = delete;
  StreamedRun& operator=(const StreamedRun&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  Ms Elapsed() const { return std::chrono::duration_cast<Ms>(Clock::now() - start_); }
  // Reads what comes for `span`, line by line.
  void ReadFor(Ms span) {
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) {
        std::this_thread::sleep_for(Ms(2));
        continue;
      }
      const Ms at = std::chrono::duration_cast<Ms>(Clock::now() - start_);
      partial_.append(buf, static_cast<std::size_t>(n));
      for (std::size_t end; (end = partial_.find('\n')) != std::string::npos; partial_.erase(0, end + 1)) {
        lines.emplace_back(at, partial_.substr(0, end));
      }
    }
  }
  // Sends `signal` and waits for the end: the exit status, 128 + n after
  // signal n.
  int End(int signal) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::vector<std::pair<Ms, std::string>> lines;  // when each came, since the start

 private:
  Clock::time_point start_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string partial_;
};

// The program with its standard output on a pipe read line by line, its
// standard error on /dev/null (a line of it would not be the program's
// report), started as StartTarvole starts it.
class LineStream {
 public:
  explicit LineStream(RunSpec spec) {
    spec.output = Stream::Pipe;
    spec.error = Stream::DevNull;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = StartTarvole(spec, fds[1]);
    close(fds[1]);
    fd_ = fds[0];
  }
  LineStream(const LineStream&) = delete;
  LineStream& operator=(const LineStream&) = delete;
  ~LineStream() {
    CloseReader();
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The next line, or "" when none came within the time.
  std::string ReadLine(Ms timeout = Ms(10000)) {
    const auto until = Clock::now() + timeout;
    while (true) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<Ms>(until - Clock::now()).count();
      if (fd_ < 0 || left <= 0) return "";
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[65536];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  void CloseReader() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
  }
  // The exit status (128 + n after signal n), -1 when it has not ended in time.
  int WaitForEnd(Ms timeout = Ms(10000)) {
    if (pid_ <= 0) return -1;
    const auto until = Clock::now() + timeout;
    int status = 0;
    while (status_ < 0 && Clock::now() < until) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        std::this_thread::sleep_for(Ms(10));
      }
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int status_ = -1;
  std::string buffer_;
};

// The rows of a table written to a pipe, by drive letter.
inline std::string RowOf(const std::string& output, char letter) {
  const std::string start = std::string("║  ") + letter + "  │";
  const auto at = output.find(start);
  if (at == std::string::npos) return "";
  return output.substr(at, output.find('\n', at) - at);
}

// Processes of this mount namespace that run the program: the program itself
// and the helpers it forked for questions to the filesystems.
inline std::vector<pid_t> ProgramProcesses() {
  std::vector<pid_t> out;
  std::error_code ec;
  const auto ownNamespace = std::filesystem::read_symlink("/proc/self/ns/mnt", ec);
  const auto binary = std::filesystem::canonical(kTarvole, ec);
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code e1, e2;
    const auto ns = std::filesystem::read_symlink(entry.path() / "ns/mnt", e1);
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", e2);
    if (!e1 && !e2 && ns == ownNamespace && exe == binary) out.push_back(std::stoi(name));
  }
  return out;
}

// The pane's terminal once the shell's prompt is back: see ExpectTerminalGivenBack.
inline void ExpectTerminalGivenBackAtPrompt(TmuxSession& tmux) {
  ASSERT_TRUE(tmux.WaitForPrompt()) << tmux.Capture();
  ::tarvole::testing::ExpectTerminalGivenBack(tmux);
}

// Polls until `holds` is true; false on time-out.
template <typename Condition>
bool WaitUntil(Condition holds, Ms timeout = Ms(10000)) {
  const auto until = Clock::now() + timeout;
  while (Clock::now() < until) {
    if (holds()) return true;
    std::this_thread::sleep_for(Ms(20));
  }
  return holds();
}

}  // namespace tarvole::testing::faults
