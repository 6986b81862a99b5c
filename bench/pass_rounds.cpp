// Runs two commands in turn, A B A B ..., and prints the median of the pair
// ratios of their wall times, each one's median time and median peak resident
// size. Pairing keeps the ratio honest when the machine's speed drifts during
// the run: each A is compared with the B run right after it.
//
//   pass_pairs [--pairs N] [--warmup N] [--pty] [--label TEXT] A [ARG...] --vs B [ARG...]
//
// Output goes to /dev/null, or with --pty to a pseudo-terminal of 80x25 that
// this program plays the terminal for: it answers the cursor-position query
// and the mode query as a terminal that knows them would. Neither command gets
// a shell. One line of results on standard output:
//   <label> pairs <n> ratio <median A/B> A <ms> B <ms> rssA <KiB> rssB <KiB>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Run {
  double seconds = 0;
  long maxRssKiB = 0;
};

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "pass_pairs: %s\n", why.c_str());
  std::exit(2);
}

// Plays the terminal on the master side until the child has gone: the output
// is read and thrown away, the queries answered.
void ServeTerminal(int master, pid_t child, int* status, rusage* usage) {
  std::string tail;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    poll(&p, 1, 5);
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[65536];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        tail.append(buf, static_cast<std::size_t>(n));
        std::string answer;
        for (std::size_t at = 0; (at = tail.find("\x1b[", at)) != std::string::npos; at += 2) {
          if (tail.compare(at, 4, "\x1b[6n") == 0) answer += "\x1b[1;1R";
          const std::size_t end = tail.find("$p", at);
          if (tail.compare(at, 3, "\x1b[?") == 0 && end != std::string::npos && end - at < 12) {
            answer += tail.substr(at, end - at) + ";2$y";
          }
        }
        if (!answer.empty() && write(master, answer.data(), answer.size()) < 0) {
          // The child has gone meanwhile: nothing to answer.
        }
        // A query cut in two by the read is found with the next one.
        tail = tail.size() > 16 ? tail.substr(tail.size() - 16) : tail;
        const std::size_t keep = tail.rfind('\x1b');
        tail = keep == std::string::npos ? "" : tail.substr(keep);
      }
    }
    const pid_t done = wait4(child, status, WNOHANG, usage);
    if (done == child) return;
  }
}

Run RunOnce(const std::vector<char*>& argv, bool pty) {
  int master = -1;
  std::string slaveName;
  if (pty) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) Die("no pseudo-terminal");
    slaveName = ptsname(master);
    winsize size{25, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) Die("fork failed");
  if (child == 0) {
    if (pty) {
      setsid();
      const int slave = open(slaveName.c_str(), O_RDWR);
      if (slave < 0) _exit(126);
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
    } else {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (null > 2) close(null);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pty) {
    ServeTerminal(master, child, &status, &usage);
    close(master);
  } else {
    while (wait4(child, &status, 0, &usage) < 0) {
    }
  }
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) {
    Die(std::string("command failed: ") + argv[0]);
  }
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 200, warmup = 10;
  bool pty = false;
  std::string label = "pass";
  std::vector<char*> a, b;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    const std::string option = argv[i];
    if (option == "--pty") {
      pty = true;
    } else if (i + 1 < argc && option == "--pairs") {
      pairs = std::atoi(argv[++i]);
    } else if (i + 1 < argc && option == "--warmup") {
      warmup = std::atoi(argv[++i]);
    } else if (i + 1 < argc && option == "--label") {
      label = argv[++i];
    } else {
      Die("unknown option " + option);
    }
  }
  for (; i < argc && std::strcmp(argv[i], "--vs") != 0; ++i) a.push_back(argv[i]);
  for (++i; i < argc; ++i) b.push_back(argv[i]);
  if (a.empty() || b.empty() || pairs < 1) Die("usage: pass_pairs [--pairs N] [--warmup N] [--pty] [--label T] A... --vs B...");
  a.push_back(nullptr);
  b.push_back(nullptr);

  for (int w = 0; w < warmup; ++w) {
    RunOnce(a, pty);
    RunOnce(b, pty);
  }
  std::vector<double> ratios, timesA, timesB, rssA, rssB;
  for (int p = 0; p < pairs; ++p) {
    const Run ra = RunOnce(a, pty);
    const Run rb = RunOnce(b, pty);
    ratios.push_back(ra.seconds / rb.seconds);
    timesA.push_back(ra.seconds);
    timesB.push_back(rb.seconds);
    rssA.push_back(static_cast<double>(ra.maxRssKiB));
    rssB.push_back(static_cast<double>(rb.maxRssKiB));
  }
  std::printf("%s pairs %d ratio %.3f A %.3f B %.3f rssA %.0f rssB %.0f\n", label.c_str(), pairs, Median(ratios),
              Median(timesA) * 1000, Median(timesB) * 1000, Median(rssA), Median(rssB));
  return 0;
}
