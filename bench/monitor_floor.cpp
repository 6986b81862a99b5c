// The least a live monitor's pass can cost on this machine: the system calls
// one pass of tarvole /R makes on unchanged drives, and nothing else. It waits
// up to 200 ms for a key on standard input, looks at the mount table's flag,
// asks statfs of each directory of TARVOLE_DRIVES, reads its working
// directory, and rewrites the title in the pass's colour; a key (or the
// input's end) ends it. bench/monitor_vs_watch.sh measures it beside the
// monitor.
#include <fcntl.h>
#include <poll.h>
#include <sys/statfs.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main() {
  std::vector<std::string> dirs;
  const char* drives = std::getenv("TARVOLE_DRIVES");
  for (std::string rest = drives != nullptr ? drives : "/"; !rest.empty();) {
    const std::size_t end = rest.find(';');
    const std::string pair = rest.substr(0, end);
    const std::size_t equals = pair.find('=');
    dirs.push_back(equals == std::string::npos ? pair : pair.substr(equals + 1));
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
  }
  static const char* const kTitles[] = {"\x1b[7D\x1b[38;5;240mTarvole", "\x1b[7D\x1b[38;5;248mTarvole",
                                        "\x1b[7D\x1b[38;5;231mTarvole", "\x1b[7D\x1b[38;5;248mTarvole"};
  // The mount table's flag, looked at every pass as the monitor does.
  const int table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  // Keys one at a time, unechoed, as the monitor takes them.
  termios modes{};
  const bool terminal = tcgetattr(0, &modes) == 0;
  termios raw = modes;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  if (terminal) tcsetattr(0, TCSANOW, &raw);
  const char kStart[] = "\x1b[H\x1b[2J\x1b[?25l\x1b[1;16HTarvole";
  bool written = write(1, kStart, sizeof kStart - 1) >= 0;
  for (unsigned pass = 0; written; ++pass) {
    pollfd key{0, POLLIN, 0};
    if (poll(&key, 1, 200) != 0) break;
    pollfd mounts{table, POLLPRI, 0};
    if (table >= 0) poll(&mounts, 1, 0);
    struct statfs figures;
    for (const std::string& d : dirs) statfs(d.c_str(), &figures);
    char here[PATH_MAX + 1];
    if (getcwd(here, sizeof here) == nullptr) here[0] = '\0';
    const char* title = kTitles[pass % 4];
    written = write(1, title, std::strlen(title)) >= 0;
  }
  if (terminal) tcsetattr(0, TCSANOW, &modes);
  const char kEnd[] = "\x1b[?25h\r\n";
  return written && write(1, kEnd, sizeof kEnd - 1) >= 0 ? 0 : 1;
}
