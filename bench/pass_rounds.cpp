// Runs commands in rounds, each round every command once in a shuffled order,
// and compares each with the last one, the reference (df), round by round:
// the median of the per-round ratios of wall time and of peak resident size,
// with the quartiles of the time ratio as its spread. Pairing within a round
// keeps a ratio honest when the machine's speed drifts (other work starting
// and stopping); shuffling keeps either command from always running on the
// heels of the other.
//
//   pass_rounds [--rounds N] [--warmup N] [--output pipe|answers|silent]
//               [--seed N] [--label TEXT] A [ARG...] [--vs B [ARG...]]... --vs REFERENCE [ARG...]
//
// Output: pipe, a pipe this program reads and throws away (what a script or
// `| less` is); answers, a pseudo-terminal of 80x25 on which this program
// answers the cursor-position and mode queries at once, as a terminal does;
// silent, the same pseudo-terminal with nobody answering (`script -qc`, a CI
// log, a serial line). Standard input is the terminal, or /dev/null. One
// line of results on standard output for each command but the reference:
//   <label> <command> rounds <n> ratio <median> p25 <q1> p75 <q3> ms <median> ref_ms <median>
//     rss_ratio <median> rss_kib <median> ref_rss_kib <median>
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
#include <random>
#include <string>
#include <vector>

namespace {

enum class Output { Pipe, Answers, Silent };

struct Run {
  double seconds = 0;
  long maxRssKiB = 0;
};

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "pass_rounds: %s\n", why.c_str());
  std::exit(2);
}

// The queries a terminal answers: the cursor position, and DECRQM's mode
// reports (every mode set, as a terminal that knows them says).
std::string Answers(std::string& tail) {
  std::string answer;
  for (std::size_t at = 0; (at = tail.find("\x1b[", at)) != std::string::npos; at += 2) {
    if (tail.compare(at, 4, "\x1b[6n") == 0) answer += "\x1b[1;1R";
    const std::size_t end = tail.find("$p", at);
    if (tail.compare(at, 3, "\x1b[?") == 0 && end != std::string::npos && end - at < 12) {
      answer += tail.substr(at, end - at) + ";2$y";
    }
  }
  // A query cut in two by the read is found with the next one.
  tail = tail.size() > 16 ? tail.substr(tail.size() - 16) : tail;
  const std::size_t keep = tail.rfind('\x1b');
  tail = keep == std::string::npos ? "" : tail.substr(keep);
  return answer;
}

// Reads the child's output until it has gone, answering when asked to.
void Serve(int fd, bool answer, pid_t child, int* status, rusage* usage) {
  std::string tail;
  bool open = true;
  for (;;) {
    if (open) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 2);
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[65536];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0 && answer) {
          tail.append(buf, static_cast<std::size_t>(n));
          const std::string reply = Answers(tail);
          if (!reply.empty() && write(fd, reply.data(), reply.size()) < 0) {
            // The child has gone meanwhile: nothing to answer.
          }
        }
        // A pipe whose writer has gone reads its end; a terminal's master
        // gives EIO. Either way the child is reaped next.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) open = false;
      }
    }
    const pid_t done = wait4(child, status, open ? WNOHANG : 0, usage);
    if (done == child) return;
  }
}

Run RunOnce(const std::vector<char*>& argv, Output output) {
  int parentEnd = -1, childEnd = -1;
  std::string slaveName;
  if (output == Output::Pipe) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) Die("no pipe");
    parentEnd = fds[0];
    childEnd = fds[1];
  } else {
    parentEnd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (parentEnd < 0 || grantpt(parentEnd) != 0 || unlockpt(parentEnd) != 0) Die("no pseudo-terminal");
    slaveName = ptsname(parentEnd);
    winsize size{25, 80, 0, 0};
    ioctl(parentEnd, TIOCSWINSZ, &size);
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) Die("fork failed");
  if (child == 0) {
    if (output == Output::Pipe) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(childEnd, 1);
      dup2(null, 2);
    } else {
      setsid();
      const int slave = open(slaveName.c_str(), O_RDWR);
      if (slave < 0) _exit(126);
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (childEnd >= 0) close(childEnd);
  int status = 0;
  rusage usage{};
  Serve(parentEnd, output == Output::Answers, child, &status, &usage);
  const auto end = std::chrono::steady_clock::now();
  close(parentEnd);
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) {
    Die(std::string("command failed: ") + argv[0]);
  }
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const std::size_t below = static_cast<std::size_t>(at);
  const std::size_t above = std::min(below + 1, v.size() - 1);
  return v[below] + (v[above] - v[below]) * (at - static_cast<double>(below));
}

Output OutputNamed(const std::string& name) {
  if (name == "pipe") return Output::Pipe;
  if (name == "answers") return Output::Answers;
  if (name == "silent") return Output::Silent;
  Die("--output is pipe, answers or silent");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 100, warmup = 5;
  unsigned seed = std::random_device{}();
  Output output = Output::Pipe;
  std::string label = "pass";
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0 && std::strcmp(argv[i], "--vs") != 0; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) Die("missing value of " + option);
    const char* value = argv[++i];
    if (option == "--rounds") {
      rounds = std::atoi(value);
    } else if (option == "--warmup") {
      warmup = std::atoi(value);
    } else if (option == "--output") {
      output = OutputNamed(value);
    } else if (option == "--seed") {
      seed = static_cast<unsigned>(std::strtoul(value, nullptr, 10));
    } else if (option == "--label") {
      label = value;
    } else {
      Die("unknown option " + option);
    }
  }
  std::vector<std::vector<char*>> commands(1);
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--vs") == 0) {
      commands.emplace_back();
    } else {
      commands.back().push_back(argv[i]);
    }
  }
  const bool usable = commands.size() >= 2 && std::none_of(commands.begin(), commands.end(),
                                                           [](const auto& c) { return c.empty(); });
  if (!usable || rounds < 1) {
    Die("usage: pass_rounds [--rounds N] [--warmup N] [--output pipe|answers|silent] [--seed N] [--label T] "
        "A... [--vs B...]... --vs REFERENCE...");
  }
  for (auto& c : commands) c.push_back(nullptr);

  const std::size_t n = commands.size();
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = k;
  std::mt19937 shuffle(seed);
  for (int w = 0; w < warmup; ++w) {
    for (const auto& c : commands) RunOnce(c, output);
  }
  std::vector<std::vector<Run>> runs(n);
  for (int r = 0; r < rounds; ++r) {
    std::shuffle(order.begin(), order.end(), shuffle);
    std::vector<Run> round(n);
    for (const std::size_t k : order) round[k] = RunOnce(commands[k], output);
    for (std::size_t k = 0; k < n; ++k) runs[k].push_back(round[k]);
  }
  const std::vector<Run>& reference = runs[n - 1];
  for (std::size_t k = 0; k + 1 < n; ++k) {
    std::vector<double> ratio, rssRatio, ms, refMs, rss, refRss;
    for (int r = 0; r < rounds; ++r) {
      const Run& a = runs[k][static_cast<std::size_t>(r)];
      const Run& b = reference[static_cast<std::size_t>(r)];
      ratio.push_back(a.seconds / b.seconds);
      rssRatio.push_back(static_cast<double>(a.maxRssKiB) / static_cast<double>(std::max(b.maxRssKiB, 1L)));
      ms.push_back(a.seconds * 1000);
      refMs.push_back(b.seconds * 1000);
      rss.push_back(static_cast<double>(a.maxRssKiB));
      refRss.push_back(static_cast<double>(b.maxRssKiB));
    }
    std::string name = commands[k][0];
    name = name.substr(name.rfind('/') + 1);
    std::printf("%s %s rounds %d ratio %.3f p25 %.3f p75 %.3f ms %.3f ref_ms %.3f rss_ratio %.3f rss_kib %.0f "
                "ref_rss_kib %.0f\n",
                label.c_str(), name.c_str(), rounds, Quantile(ratio, 0.5), Quantile(ratio, 0.25), Quantile(ratio, 0.75),
                Quantile(ms, 0.5), Quantile(refMs, 0.5), Quantile(rssRatio, 0.5), Quantile(rss, 0.5),
                Quantile(refRss, 0.5));
  }
  return 0;
}
