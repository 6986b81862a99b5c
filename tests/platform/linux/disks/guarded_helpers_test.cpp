// The helper that answers guarded questions: one process for many questions,
// a fresh one after a question that did not come back, none left running
// once the program has gone.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "platform/linux/disks/GuardedProbe.h"
#include "support/SignalStorm.h"

namespace tarvole::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

long EchoWork(const char* path, char* out, std::size_t capacity) {
  const std::size_t n = std::min(std::strlen(path), capacity);
  std::memcpy(out, path, n);
  return static_cast<long>(n);
}

// Stands for a filesystem that answers late: a path naming how long to take.
long SlowWork(const char* path, char* out, std::size_t) {
  usleep(static_cast<useconds_t>(std::atoi(path)) * 1000);
  out[0] = 'k';
  return 1;
}

long NeverWork(const char*, char*, std::size_t) {
  for (;;) pause();
}

// A fault in the work takes its helper with it.
long DyingWork(const char*, char*, std::size_t) { _exit(3); }

long FailingWork(const char*, char*, std::size_t) { return -1; }

// The helper's open descriptors, the one used to list them left out.
long OpenFilesWork(const char*, char* out, std::size_t capacity) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  std::string names;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(dir)) continue;
    names += std::string(entry->d_name) + " ";
  }
  closedir(dir);
  const std::size_t n = std::min(names.size(), capacity);
  std::memcpy(out, names.data(), n);
  return static_cast<long>(n);
}

// Running, as opposed to gone or a zombie waiting for a reaper.
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

std::set<pid_t> RunningChildrenOf(pid_t parent) {
  std::set<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const int pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    FILE* f = std::fopen((entry.path() / "stat").c_str(), "r");
    if (!f) continue;
    int ppid = 0;
    char state = 0;
    if (std::fscanf(f, "%*d %*s %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z') out.insert(pid);
    std::fclose(f);
  }
  return out;
}

bool GoneWithin(pid_t pid, Ms limit) {
  for (const auto until = Clock::now() + limit; Clock::now() < until;) {
    if (!Running(pid)) return true;
    std::this_thread::sleep_for(Ms(10));
  }
  return !Running(pid);
}

TEST(GuardedHelpers, OneHelperAnswersManyQuestionsOfEveryKind) {
  auto pool = std::make_shared<HelperPool>();
  GuardedProbe space(pool, Ms(1000)), labels(pool, Ms(1000));
  std::string answer;
  for (int pass = 0; pass < 3; ++pass) {
    for (int drive = 3; drive <= 26; ++drive) {
      const std::string path = "/drive/" + std::to_string(drive);
      ASSERT_EQ(space.Run(drive, path, EchoWork, answer), GuardedProbe::Outcome::Answered);
      EXPECT_EQ(answer, path);
      ASSERT_EQ(labels.Run(drive, "", EchoWork, answer), GuardedProbe::Outcome::Answered);
      EXPECT_EQ(answer, "");
    }
  }
  // A work that fails leaves its helper serving.
  EXPECT_EQ(space.Run(3, "/", FailingWork, answer), GuardedProbe::Outcome::Failed);
  EXPECT_EQ(space.Run(3, "/x", EchoWork, answer), GuardedProbe::Outcome::Answered);
  EXPECT_EQ(pool->Started(), 1);
  EXPECT_EQ(RunningChildrenOf(getpid()).size(), 1u);
}

TEST(GuardedHelpers, AStuckQuestionLeavesItsHelperBehindAndTheNextOnesGoToAFreshOne) {
  auto pool = std::make_shared<HelperPool>();
  GuardedProbe space(pool, Ms(200)), labels(pool, Ms(200));
  std::string answer;
  EXPECT_EQ(space.Run(4, "1000", SlowWork, answer), GuardedProbe::Outcome::NoAnswer);
  EXPECT_EQ(pool->Started(), 1);
  // The same drive's other kind of question, and other drives, still answer,
  // all from one fresh helper.
  EXPECT_EQ(labels.Run(4, "label", EchoWork, answer), GuardedProbe::Outcome::Answered);
  EXPECT_EQ(answer, "label");
  for (int drive = 5; drive < 10; ++drive) {
    EXPECT_EQ(space.Run(drive, "0", SlowWork, answer), GuardedProbe::Outcome::Answered);
    EXPECT_EQ(answer, "k");
  }
  EXPECT_EQ(pool->Started(), 2);
  // While stuck, the drive is not asked again: no third helper, no second
  // stuck one.
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_TRUE(space.IsStuck(4));
    EXPECT_EQ(space.Run(4, "0", SlowWork, answer), GuardedProbe::Outcome::StillStuck);
  }
  EXPECT_EQ(pool->Started(), 2);
  EXPECT_EQ(RunningChildrenOf(getpid()).size(), 2u);

  // The late answer is picked up without waiting: the helper that gave it is
  // ended, and the drive is asked afresh, of the helper already there.
  std::this_thread::sleep_for(Ms(1000));
  EXPECT_FALSE(space.IsStuck(4));
  EXPECT_EQ(RunningChildrenOf(getpid()).size(), 1u);
  EXPECT_EQ(space.Run(4, "/fresh", EchoWork, answer), GuardedProbe::Outcome::Answered);
  EXPECT_EQ(answer, "/fresh");
  EXPECT_EQ(pool->Started(), 2);
}

TEST(GuardedHelpers, AHelperThatDiesIsReplaced) {
  auto pool = std::make_shared<HelperPool>();
  GuardedProbe probe(pool, Ms(1000));
  std::string answer;
  ASSERT_EQ(probe.Run(3, "/a", EchoWork, answer), GuardedProbe::Outcome::Answered);
  // Killed from outside while it waits for a question.
  const auto children = RunningChildrenOf(getpid());
  ASSERT_EQ(children.size(), 1u);
  const pid_t killed = *children.begin();
  kill(killed, SIGKILL);
  ASSERT_TRUE(GoneWithin(killed, Ms(2000)));
  EXPECT_EQ(probe.Run(3, "/b", EchoWork, answer), GuardedProbe::Outcome::Answered);
  EXPECT_EQ(answer, "/b");
  // Reaped by the pool, not left a zombie.
  EXPECT_EQ(waitpid(killed, nullptr, WNOHANG), -1);
  // Killed by its own work: that question fails, the next one is answered.
  EXPECT_EQ(probe.Run(3, "/c", DyingWork, answer), GuardedProbe::Outcome::Failed);
  EXPECT_EQ(probe.Run(3, "/d", EchoWork, answer), GuardedProbe::Outcome::Answered);
  EXPECT_EQ(answer, "/d");
  EXPECT_EQ(pool->Started(), 3);
  EXPECT_EQ(RunningChildrenOf(getpid()).size(), 1u);
}

TEST(GuardedHelpers, TheHelperHoldsOnlyItsOwnSocket) {
  const int file = open("/proc/self/status", O_RDONLY);  // a file of the program's, open before the helper starts
  ASSERT_GE(file, 0);
  GuardedProbe probe(Ms(1000));
  std::string answer;
  ASSERT_EQ(probe.Run(3, "", OpenFilesWork, answer), GuardedProbe::Outcome::Answered);
  close(file);
  EXPECT_EQ(std::count(answer.begin(), answer.end(), ' '), 1) << "open in the helper: " << answer;
}

TEST(GuardedHelpers, TheDeadlineHoldsThroughSignals) {
  SignalStorm storm;
  GuardedProbe probe(Ms(300));
  std::string answer;
  const auto start = Clock::now();
  const auto outcome = probe.Run(3, "", NeverWork, answer);
  const auto took = Clock::now() - start;
  const auto echoed = probe.Run(4, "/after", EchoWork, answer);
  storm.Stop();
  EXPECT_EQ(outcome, GuardedProbe::Outcome::NoAnswer);
  EXPECT_GE(took, Ms(300));
  // Each signal must not start the wait over.
  EXPECT_LT(took, Ms(3000));
  EXPECT_EQ(echoed, GuardedProbe::Outcome::Answered);
  EXPECT_EQ(answer, "/after");
}

TEST(GuardedHelpers, NoHelperOutlivesTheProgram) {
  // The program ends without its destructors (exit from anywhere, a crash):
  // a stuck helper and the idle one both go with it.
  int pids[2];
  ASSERT_EQ(pipe(pids), 0);
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    close(pids[0]);
    auto* probe = new GuardedProbe(Ms(50));
    std::string answer;
    const bool stuck = probe->Run(3, "", NeverWork, answer) == GuardedProbe::Outcome::NoAnswer;
    const bool answered = probe->Run(4, "/x", EchoWork, answer) == GuardedProbe::Outcome::Answered;
    std::string helpers;
    for (const pid_t p : RunningChildrenOf(getpid())) helpers += std::to_string(p) + " ";
    if (stuck && answered) (void)!write(pids[1], helpers.data(), helpers.size());
    _exit(0);
  }
  close(pids[1]);
  std::string helpers;
  char buffer[256];
  for (ssize_t n; (n = read(pids[0], buffer, sizeof buffer)) > 0;) helpers.append(buffer, static_cast<std::size_t>(n));
  close(pids[0]);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  std::set<pid_t> left;
  for (std::size_t at = 0; at < helpers.size();) {
    const std::size_t space = helpers.find(' ', at);
    left.insert(std::atoi(helpers.substr(at, space - at).c_str()));
    at = space + 1;
  }
  ASSERT_EQ(left.size(), 2u) << "the stuck helper and the idle one: " << helpers;
  for (const pid_t helper : left) EXPECT_TRUE(GoneWithin(helper, Ms(3000))) << helper;
}

}  // namespace
}  // namespace tarvole::testing
