/*
 * Drives one private tmux server by running the tmux client once per request: typing, capturing,
 * resizing and asking for formats each end in Tmux(), which forks, executes and collects stdout.
 * Exit statuses come back by another road: bash appends `$?` to a file before each prompt, and
 * runs_ is the index of the line that belongs to the last command given to Run. The waiting
 * methods poll the pane, that file or /proc every 20 ms until a deadline, so a zero time-out fails
 * without looking once. The constructor sets up the directory, the server and the first prompt;
 * the destructor takes them down in the opposite order.
 */
#include "support/Tmux.h"

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tarvole::testing {
namespace {

// Takes the first executable `tmux` in PATH order. An empty element means the current directory,
// as in a shell, so PATH=":/opt" tries ./tmux first; an unset or empty PATH falls back to two
// system directories.
std::string FindTmux() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr && *path != '\0' ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/tmux";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// A file that cannot be opened reads as empty. Statuses relies on that before the first prompt has
// written its file, and ParentOf for a process that has just ended.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Reads one field of /proc/<pid>/stat: 4 is the parent's pid.
pid_t ParentOf(pid_t pid) {
  const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold blanks or parentheses, so the
  // fields are counted from the last one: "812 (a) b) S 700" leaves "S 700" and gives 700.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string state;
  pid_t parent = -1;
  fields >> state >> parent;
  return parent;
}


}  // namespace

bool TmuxAvailable() { return !FindTmux().empty(); }

// The status is -1 when the pipe or fork fails or a signal ended the client, and 127 when the exec
// failed. Standard error is dropped.
std::pair<int, std::string> TmuxSession::Tmux(const std::vector<std::string>& arguments) const {
  // Searched once per process; a later change of PATH has no effect here.
  static const std::string tmux = FindTmux();
  std::vector<std::string> argv{tmux, "-S", socket_, "-f", dir_ + "/tmux.conf"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // A clean environment: nothing of the caller's terminal, colours or tmux
  // leaks into the server, and every run is alike.
  std::vector<std::string> env{"PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin", "LANG=C.UTF-8",
                               "HOME=" + dir_};
  int out[2];
  // Close-on-exec covers the two original descriptors; the copy that dup2 makes as the child's
  // stdout stays open across the exec.
  if (pipe2(out, O_CLOEXEC) != 0) return {-1, {}};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    // The server outlives this call: it must not hold the tests' other
    // descriptors (pseudo-terminals, pipes) open.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    execve(cargv[0], cargv.data(), cenv.data());
    // _exit leaves out the exit handlers and stdio buffers copied from the test process, which
    // must run and flush only in the parent.
    _exit(127);
  }
  // While the parent held its own write end, the read below would never see end of file.
  close(out[1]);
  std::string output;
  char buffer[4096];
  // Reading to the end before waiting keeps a client with much output from blocking on a full
  // pipe. An interrupted read is tried again.
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  // A failed fork gets here too: with no writer left, the loop above ended at once.
  if (child < 0 || waitpid(child, &status, 0) < 0) return {-1, output};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Does not throw for a failed start: it leaves started_ false and the reason in error_. The first
// two returns leave dir_ empty, which tells the destructor that there is nothing to remove.
TmuxSession::TmuxSession(const TmuxOptions& options) {
  if (!TmuxAvailable()) {
    error_ = "tmux is not installed";
    return;
  }
  char pattern[] = "/tmp/tarvole-tmux-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    error_ = "no temporary directory";
    return;
  }
  dir_ = pattern;
  socket_ = dir_ + "/socket";
  statusFile_ = dir_ + "/statuses";
  {
    // The block closes both streams, so the settings are written out before tmux and bash read
    // them.
    std::ofstream conf(dir_ + "/tmux.conf");
    conf << "set -g status off\n"
         << "set -g default-terminal \"" << options.term << "\"\n"
         << "set -g history-limit 5000\n"
         << "set -g escape-time 0\n"
         << "set -g default-size " << options.columns << "x" << options.rows << "\n";
    // Bracketed paste would put escape sequences of the line editor between
    // the bytes a test looks at.
    std::ofstream inputrc(dir_ + "/inputrc");
    inputrc << "set enable-bracketed-paste off\n";
  }
  // `statuses` is a relative name and -c starts the shell in dir_, so it is the file in
  // statusFile_ only while the shell stays in that directory. The output files of RunInPane depend
  // on the same.
  std::vector<std::string> args{"new-session", "-d", "-s", "t", "-x", std::to_string(options.columns),
                                "-y", std::to_string(options.rows), "-c", dir_, "-e", "PS1=$ ",
                                // Before each prompt, even when a signal cut a command line
                                // short: one line per prompt, the first for the shell's start.
                                "-e", "PROMPT_COMMAND=echo $? >>statuses", "-e", "HISTFILE=/dev/null",
                                "-e", "INPUTRC=" + dir_ + "/inputrc"};
  for (const auto& e : options.environment) {
    args.push_back("-e");
    args.push_back(e);
  }
  // An entry of the caller's that starts with the variable's name wins, and the default is then
  // not passed at all.
  const bool drivesGiven = std::any_of(options.environment.begin(), options.environment.end(),
                                       [](const std::string& e) { return e.rfind("TARVOLE_DRIVES=", 0) == 0; });
  if (options.drives && !drivesGiven) {
    args.push_back("-e");
    args.push_back("TARVOLE_DRIVES=" + *options.drives);
  }
  args.push_back("/bin/bash");
  args.push_back("--norc");
  args.push_back("--noprofile");
  args.push_back("-i");
  const auto [status, output] = Tmux(args);
  if (status != 0) {
    error_ = "tmux new-session failed with status " + std::to_string(status);
    return;
  }
  // With runs_ still 0 the second wait asks for one recorded status, that of the shell's start, so
  // the first Run counts from a known line.
  started_ = WaitForPrompt(Ms(10000)) && WaitForExit(Ms(10000));
  if (!started_) error_ = "the shell in the tmux pane gave no prompt";
}

TmuxSession::~TmuxSession() {
  if (!dir_.empty()) {
    // The server goes first, as its socket and the shell's files lie in the directory. The
    // error_code overload keeps a failed removal from throwing out of a destructor.
    Tmux({"kill-server"});
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

namespace {

// The statuses the prompt has recorded, one per prompt shown.
std::vector<int> Statuses(const std::string& file) {
  std::vector<int> statuses;
  std::istringstream in(ReadWholeFile(file));
  for (std::string line; std::getline(in, line);) statuses.push_back(std::atoi(line.c_str()));
  return statuses;
}

}  // namespace

void TmuxSession::Run(const std::string& commandLine) {
  ++runs_;
  SendText(commandLine);
  SendKey("Enter");
}

bool TmuxSession::WaitForExit(Ms timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Statuses(statusFile_).size() > static_cast<std::size_t>(runs_)) return true;
    std::this_thread::sleep_for(Ms(20));
  }
  return false;
}

int TmuxSession::ExitStatus() const {
  const auto statuses = Statuses(statusFile_);
  if (statuses.size() <= static_cast<std::size_t>(runs_)) return -1;
  return statuses[static_cast<std::size_t>(runs_)];
}

std::string TmuxSession::RunInPane(const std::string& commandLine, Ms timeout) {
  // Run raises the counter, so the file carries the number of the command about to run. The
  // redirection is appended as text: in `a; b` it covers only b.
  const std::string output = "output" + std::to_string(runs_ + 1);
  Run(commandLine + " >" + output + " 2>&1");
  if (!WaitForExit(timeout)) return {};
  return ReadWholeFile(dir_ + "/" + output);
}

// -l stops tmux from reading the text as key names, and -- lets it begin with a dash.
void TmuxSession::SendText(const std::string& text) { Tmux({"send-keys", "-t", "t", "-l", "--", text}); }

void TmuxSession::SendKey(const std::string& keyName) { Tmux({"send-keys", "-t", "t", keyName}); }

std::string TmuxSession::Capture(bool withEscapes) const {
  std::vector<std::string> args{"capture-pane", "-p", "-t", "t"};
  if (withEscapes) args.push_back("-e");
  return Tmux(args).second;
}

std::string TmuxSession::CaptureWithHistory() const {
  return Tmux({"capture-pane", "-p", "-t", "t", "-S", "-"}).second;
}

std::vector<std::string> TmuxSession::Lines() const {
  std::vector<std::string> lines;
  std::istringstream in(Capture());
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool TmuxSession::WaitForText(const std::string& text, Ms timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // The capture has a line end after each row, so a text that wraps in the pane is not found.
    if (Capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(Ms(20));
  }
  return false;
}

bool TmuxSession::WaitForPrompt(Ms timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // capture-pane trims the prompt's trailing blank.
    for (const auto& line : Lines()) {
      if (line == "$") return true;
    }
    std::this_thread::sleep_for(Ms(20));
  }
  return false;
}

std::string TmuxSession::Format(const std::string& format) const {
  std::string value = Tmux({"display-message", "-p", "-t", "t", format}).second;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

void TmuxSession::Resize(int columns, int rows) {
  Tmux({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

pid_t TmuxSession::ShellPid() const {
  const std::string pid = Format("#{pane_pid}");
  return pid.empty() ? -1 : static_cast<pid_t>(std::atoi(pid.c_str()));
}

// Looks through /proc for processes whose parent is the shell and takes the lowest pid: children
// 812 and 815 give 812.
pid_t TmuxSession::CommandPid() const {
  const pid_t shell = ShellPid();
  if (shell <= 0) return -1;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Only names that are digits throughout are processes; "self" and "meminfo" are passed over.
    if (end == entry->d_name || *end != '\0') continue;
    if (ParentOf(static_cast<pid_t>(pid)) == shell && (found < 0 || pid < found)) found = static_cast<pid_t>(pid);
  }
  closedir(proc);
  return found;
}

pid_t TmuxSession::WaitForCommand(Ms timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t pid = CommandPid();
    if (pid > 0) return pid;
    std::this_thread::sleep_for(Ms(20));
  }
  return -1;
}

}  // namespace tarvole::testing
