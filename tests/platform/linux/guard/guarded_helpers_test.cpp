// The helpers that answer guarded questions: one process for many questions,
// a clone sharing the program's memory for raw work and a fork for the rest,
// replaced when one dies, never holding a file of the program, never waited
// for, and gone with the program.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/guard/GuardedQuestions.h"
#include "platform/linux/guard/TestProbes.h"
#include "support/SignalStorm.h"

namespace tarvole::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;
using Outcome = GuardedQuestions::Outcome;
using namespace probes;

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

std::vector<GuardedQuestion> Questions(const Probe& probe, const std::vector<std::string>& texts) {
  std::vector<GuardedQuestion> out;
  for (const std::string& t : texts) out.push_back(Q(probe, t));
  return out;
}

// Written by a work: seen by the program only when the helper shares its memory.
std::atomic<int> gMark{0};
long Mark(const char*, std::size_t, char* out, std::size_t) {
  gMark.store(7);
  out[0] = 'm';
  return 1;
}

// How many files the helper holds open, counted without a library.
long OpenFiles(const char*, std::size_t, char* out, std::size_t) {
  int open = 0;
  for (long fd = 0; fd < 1024; ++fd) {
    if (raw::Call(SYS_fcntl, fd, F_GETFD) >= 0) ++open;
  }
  out[0] = static_cast<char>('0' + open);
  return 1;
}

TEST(GuardedHelpers, OneHelperAnswersManyQuestions) {
  GuardedQuestions guard(Ms(1000));
  int afterFirst = 0;
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<std::string> texts;
    for (int drive = 3; drive <= 26; ++drive) texts.push_back("/drive/" + std::to_string(drive));
    const auto replies = Ask(guard, Questions(kEcho, texts));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      ASSERT_EQ(replies[i].outcome, Outcome::Answered) << i;
      EXPECT_EQ(replies[i].answer, texts[i]);
    }
    if (pass == 0) afterFirst = guard.HelpersStarted();
  }
  // A work that fails leaves its helper serving.
  EXPECT_EQ(guard.AskOne(kFailing, "/").outcome, Outcome::Failed);
  EXPECT_EQ(guard.AskOne(kEcho, "/x").answer, "/x");
  // One, or two when the first was slow to start (a loaded machine, a
  // sanitized fork), and at most one more after it, never one a pass.
  EXPECT_LE(afterFirst, 2);
  EXPECT_LE(guard.HelpersStarted(), afterFirst + 1);
  EXPECT_EQ(guard.Unguarded(), 0);
}

TEST(GuardedHelpers, RawWorkSharesTheProgramsMemoryAndLibraryWorkHasItsOwn) {
  const Probe shared{Mark, WorkPlace::SharedMemory}, own{Mark, WorkPlace::OwnMemory};
  GuardedQuestions guard(Ms(1000));
  gMark = 0;
  ASSERT_EQ(guard.AskOne(shared, "a").outcome, Outcome::Answered);
  if (raw::kSharedHelpers) {
    EXPECT_EQ(gMark.load(), 7) << "a clone writes the program's memory";
  }
  gMark = 0;
  ASSERT_EQ(guard.AskOne(own, "b").outcome, Outcome::Answered);
  EXPECT_EQ(gMark.load(), 0) << "a forked helper writes its own copy";
  // Each kind keeps its helper for the next question of its kind.
  const int started = guard.HelpersStarted();
  EXPECT_GE(started, raw::kSharedHelpers ? 2 : 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(guard.AskOne(own, "c").outcome, Outcome::Answered);
    EXPECT_EQ(guard.AskOne(shared, "d").outcome, Outcome::Answered);
  }
  EXPECT_EQ(guard.HelpersStarted(), started);
}

TEST(GuardedHelpers, AHelperThatDiesIsReplaced) {
  GuardedQuestions guard(Ms(1000));
  ASSERT_EQ(guard.AskOne(kEcho, "/a").outcome, Outcome::Answered);
  // Killed from outside while it waits for a question.
  const auto children = RunningChildrenOf(getpid());
  ASSERT_EQ(children.size(), 1u);
  const pid_t killed = *children.begin();
  kill(killed, SIGKILL);
  ASSERT_TRUE(GoneWithin(killed, Ms(2000)));
  EXPECT_EQ(guard.AskOne(kEcho, "/b").answer, "/b");
  // Reaped, not left a zombie.
  EXPECT_EQ(waitpid(killed, nullptr, WNOHANG), -1);
  // Killed by its own work: that question fails, the others of its batch are
  // answered, and so is the next one.
  const auto replies = Ask(guard, {Q(kEcho, "/c"), Q(kDying, ""), Q(kEcho, "/e")});
  EXPECT_EQ(replies[0].outcome, Outcome::Answered);
  EXPECT_EQ(replies[1].outcome, Outcome::Failed);
  EXPECT_EQ(replies[2].answer, "/e");
  EXPECT_EQ(guard.AskOne(kEcho, "/f").answer, "/f");
  // One at first and one after each death; one more only should a helper
  // stall for a moment on a loaded machine.
  EXPECT_GE(guard.HelpersStarted(), 3);
  EXPECT_LE(guard.HelpersStarted(), 4);
  EXPECT_TRUE(RunningChildrenOf(getpid()).size() <= 2u);
}

TEST(GuardedHelpers, AHelperHoldsNoFileOfTheProgram) {
  // A file of the program's, open before the helpers start: a helper left
  // stuck must not keep it (nor the terminal, nor a pipe) open.
  const int file = open("/proc/self/status", O_RDONLY);
  ASSERT_GE(file, 0);
  GuardedQuestions guard(Ms(1000));
  for (const WorkPlace place : {WorkPlace::SharedMemory, WorkPlace::OwnMemory}) {
    const Probe probe{OpenFiles, place};
    EXPECT_EQ(guard.AskOne(probe, "").answer, "0") << static_cast<int>(place);
  }
  close(file);
}

TEST(GuardedHelpers, TheDeadlineHoldsThroughSignals) {
  SignalStorm storm;
  GuardedQuestions guard(Ms(300));
  const auto start = Clock::now();
  const auto never = guard.AskOne(kNever, "");
  const auto took = Clock::now() - start;
  const auto echoed = guard.AskOne(kEcho, "/after");
  storm.Stop();
  EXPECT_EQ(never.outcome, Outcome::Out);
  EXPECT_GE(took, Ms(300));
  // Each signal must not start the wait over.
  EXPECT_LT(took, Ms(3000));
  EXPECT_EQ(echoed.answer, "/after");
}

TEST(GuardedHelpers, AStoppedHelperHoldsUpOnlyTheQuestionItHas) {
  GuardedQuestions guard(Ms(500));
  ASSERT_EQ(guard.AskOne(kEcho, "/a").outcome, Outcome::Answered);
  const auto first = RunningChildrenOf(getpid());
  ASSERT_EQ(first.size(), 1u);
  // Stopped while it waits: the next batch is not left with nobody.
  const pid_t idle = *first.begin();
  kill(idle, SIGSTOP);
  auto start = Clock::now();
  auto replies = Ask(guard, Questions(kEcho, {"/b", "/c", "/d"}));
  EXPECT_LT(Clock::now() - start, Ms(400));
  for (const auto& r : replies) EXPECT_EQ(r.outcome, Outcome::Answered);
  EXPECT_GE(guard.HelpersStarted(), 2);
  EXPECT_LE(guard.HelpersStarted(), 3);

  // Stopped in the middle of a question: that question is out at the
  // deadline, the others are answered by another helper.
  std::thread stopper([&] {
    std::this_thread::sleep_for(Ms(50));
    for (const pid_t p : RunningChildrenOf(getpid())) {
      if (p != idle) kill(p, SIGSTOP);
    }
  });
  start = Clock::now();
  replies = Ask(guard, {Q(kSlow, "150 slow"), Q(kEcho, "/e")});
  stopper.join();
  const auto took = Clock::now() - start;
  for (const pid_t p : RunningChildrenOf(getpid())) kill(p, SIGCONT);
  kill(idle, SIGCONT);
  EXPECT_EQ(replies[1].answer, "/e");
  EXPECT_LT(took, Ms(1500));
}

TEST(GuardedHelpers, NoHelperOutlivesTheProgram) {
  // The program ends without its destructors (exit from anywhere, a crash),
  // or leaves its helpers to end with it: a helper on a question that never
  // returns and the idle ones all go with it, without a kill or a wait of the
  // program's.
  for (const bool leftToExit : {false, true}) {
    SCOPED_TRACE(leftToExit ? "helpers left to exit" : "no destructors");
    int pids[2];
    ASSERT_EQ(pipe(pids), 0);
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      close(pids[0]);
      auto* guard = new GuardedQuestions(Ms(50));
      const bool out = guard->AskOne(kNever, "").outcome == Outcome::Out;
      const bool answered = guard->AskOne(kEcho, "/x").outcome == Outcome::Answered;
      const bool own = guard->AskOne(kEchoOwn, "/y").outcome == Outcome::Answered;
      std::string helpers;
      const auto running = RunningChildrenOf(getpid());
      for (const pid_t p : running) helpers += std::to_string(p) + " ";
      if (leftToExit) {
        guard->LeaveHelpersToExit();
        delete guard;
        // Let go of, not ended: still there until the program goes.
        if (RunningChildrenOf(getpid()) != running) helpers = "ended by the program ";
      }
      if (out && answered && own) (void)!write(pids[1], helpers.data(), helpers.size());
      _exit(0);
    }
    close(pids[1]);
    std::string helpers;
    char buffer[256];
    for (ssize_t n; (n = read(pids[0], buffer, sizeof buffer)) > 0;) {
      helpers.append(buffer, static_cast<std::size_t>(n));
    }
    close(pids[0]);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    std::set<pid_t> left;
    for (std::size_t at = 0; at < helpers.size();) {
      const std::size_t space = helpers.find(' ', at);
      left.insert(std::atoi(helpers.substr(at, space - at).c_str()));
      at = space + 1;
    }
    // One forked helper serves every kind where none shares memory; one more
    // may have been started for a helper slow to start.
    ASSERT_EQ(helpers.find("ended"), std::string::npos) << helpers;
    ASSERT_GE(left.size(), raw::kSharedHelpers ? 3u : 2u) << "the stuck helper and the idle ones: " << helpers;
    for (const pid_t helper : left) EXPECT_TRUE(GoneWithin(helper, Ms(3000))) << helper;
  }
}

}  // namespace
}  // namespace tarvole::testing
