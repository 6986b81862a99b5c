// A batch of questions asked side by side: each distinct question asked once,
// a drive's label after its space, any number of questions that never answer
// costing one deadline in all, a question still out never asked again and its
// late answer taken, and, without a helper, the questions still answered.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/guard/GuardedQuestions.h"
#include "platform/linux/guard/TestProbes.h"

namespace tarvole::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;
using Outcome = GuardedQuestions::Outcome;
using namespace probes;

class LogFile {
 public:
  LogFile() {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tarvole-batch-" + std::to_string(getpid()) + ".log")).string();
    std::snprintf(gLog, sizeof gLog, "%s", path.c_str());
    std::remove(gLog);
  }
  ~LogFile() { std::remove(gLog); }
  std::string Read() const {
    std::ifstream in(gLog);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST(GuardedBatch, EachDistinctQuestionIsAskedOnceAndEachLabelAfterItsSpace) {
  LogFile log;
  GuardedQuestions guard(Ms(1000));
  // As a pass asks: every drive's space, then its label; one disk under three
  // letters, one directory under two.
  std::vector<GuardedQuestion> pass;
  const auto drive = [&pass](const std::string& space, const std::string& label) {
    pass.push_back(Q(kLogged, "0 " + space));
    pass.push_back(Q(kLogged, "0 " + label, static_cast<int>(pass.size()) - 1));
  };
  drive("/c", "disk");
  drive("/d", "disk");
  drive("/c", "disk");
  drive("/e", "other");
  drive("/f", "disk");
  const auto replies = Ask(guard, pass, Ms(1000));
  for (std::size_t i = 0; i < replies.size(); ++i) {
    ASSERT_EQ(replies[i].outcome, Outcome::Answered) << i;
    EXPECT_EQ(replies[i].answer, pass[i].text) << i;
  }
  EXPECT_EQ(log.Read(), "/c\ndisk\n/d\n/e\nother\n/f\n");
  // One helper, or two should the first stall for a moment on a loaded machine.
  EXPECT_LE(guard.HelpersStarted(), 2);
}

TEST(GuardedBatch, WhatFollowsAQuestionIsAskedOnlyOnceItHasAnswered) {
  GuardedQuestions guard(Ms(300));
  const auto replies = Ask(guard,
                           {Q(kFailing, "/gone"), Q(kEcho, "label of gone", 0),  // not there: no label asked
                            Q(kNever, "/dead"), Q(kEcho, "label of dead", 2),    // no answer: none either
                            Q(kEcho, "/here"), Q(kEchoOwn, "label of here", 4)},  // asked by a forked helper
                           Ms(300));
  const Outcome expected[] = {Outcome::Failed, Outcome::NotAsked, Outcome::Out,
                              Outcome::NotAsked, Outcome::Answered, Outcome::Answered};
  for (std::size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(replies[i].outcome, expected[i]) << i;
  EXPECT_EQ(replies[5].answer, "label of here");
  // Questions no filesystem could take fail alone.
  const auto odd = Ask(guard, {Q(kEcho, std::string(5000, 'x')), Q(kEcho, "/ok")}, Ms(300));
  EXPECT_EQ(odd[0].outcome, Outcome::Failed);
  EXPECT_EQ(odd[1].answer, "/ok");
}

TEST(GuardedBatch, AnyNumberOfDeadQuestionsCostsOneDeadlineInAll) {
  for (const int dead : {1, 3, 10}) {
    SCOPED_TRACE(dead);
    constexpr Ms kDeadline(300);
    GuardedQuestions guard(kDeadline);
    std::vector<GuardedQuestion> pass;
    // The dead ones first, where they hold up the most behind them.
    for (int i = 0; i < dead; ++i) pass.push_back(Q(kNever, "/dead/" + std::to_string(i)));
    for (int i = 0; i < 10; ++i) pass.push_back(Q(kEcho, "/live/" + std::to_string(i)));
    const auto start = Clock::now();
    auto replies = Ask(guard, pass, kDeadline);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, kDeadline);
    EXPECT_LT(took, kDeadline + Ms(700));
    for (int i = 0; i < dead; ++i) EXPECT_EQ(replies[static_cast<std::size_t>(i)].outcome, Outcome::Out) << i;
    for (std::size_t i = static_cast<std::size_t>(dead); i < pass.size(); ++i) {
      EXPECT_EQ(replies[i].answer, pass[i].text) << i;
    }
    // One helper for each, and one for the others (one more, should a helper
    // be slow to start on a loaded machine).
    EXPECT_LE(guard.HelpersStarted(), dead + 2);
    // The next batches neither wait for them nor start helpers for them.
    const int started = guard.HelpersStarted();
    for (int again = 0; again < 3; ++again) {
      const auto next = Clock::now();
      replies = Ask(guard, pass, kDeadline);
      EXPECT_LT(Clock::now() - next, Ms(150));
      for (int i = 0; i < dead; ++i) EXPECT_EQ(replies[static_cast<std::size_t>(i)].outcome, Outcome::Out);
      EXPECT_EQ(replies.back().outcome, Outcome::Answered);
    }
    // None for the dead ones; one more at most for the live ones, should their
    // helper stall for a moment on a loaded machine.
    EXPECT_LE(guard.HelpersStarted(), started + 1);
  }
}

TEST(GuardedBatch, AQuestionOutIsNotAskedAgainAndItsLateAnswerIsTaken) {
  LogFile log;
  GuardedQuestions guard(Ms(1000));
  const std::vector<GuardedQuestion> pass{Q(kLogged, "300 slow"), Q(kLogged, "0 quick")};
  auto replies = Ask(guard, pass, Ms(40));
  EXPECT_EQ(replies[0].outcome, Outcome::Out);
  EXPECT_EQ(replies[1].outcome, Outcome::Answered);
  // Asked again before it answers: out still, with no wait.
  auto start = Clock::now();
  replies = Ask(guard, pass, Ms(40));
  EXPECT_EQ(replies[0].outcome, Outcome::Out);
  EXPECT_LT(Clock::now() - start, Ms(100));
  std::this_thread::sleep_for(Ms(350));
  // The late answer, once, then a fresh question.
  replies = Ask(guard, pass, Ms(40));
  EXPECT_EQ(replies[0].outcome, Outcome::Answered);
  EXPECT_TRUE(replies[0].late);
  EXPECT_EQ(replies[0].answer, "300 slow");
  EXPECT_FALSE(replies[1].late);
  EXPECT_FALSE(guard.IsOut(kLogged, "300 slow"));
  replies = Ask(guard, pass, Ms(40));
  EXPECT_EQ(replies[0].outcome, Outcome::Out);
  EXPECT_TRUE(guard.IsOut(kLogged, "300 slow"));
  // Never run twice at once: once per question asked.
  std::this_thread::sleep_for(Ms(350));
  EXPECT_EQ(log.Read(), "quick\nquick\nslow\nquick\nquick\nslow\n");
  EXPECT_LE(guard.HelpersStarted(), 2);
}

TEST(GuardedBatch, AQuestionNotAwaitedDoesNotHoldTheBatch) {
  GuardedQuestions guard(Ms(1000));
  const auto start = Clock::now();
  const auto replies = Ask(guard, {Q(kSlow, "400", -1, false), Q(kEcho, "/now")}, Ms(1000));
  EXPECT_LT(Clock::now() - start, Ms(300));
  EXPECT_EQ(replies[0].outcome, Outcome::Out);
  EXPECT_EQ(replies[1].answer, "/now");
}

TEST(GuardedBatch, MoreQuestionsThanTheBoardHoldsAreAllAnswered) {
  GuardedQuestions guard(Ms(1000));
  std::vector<GuardedQuestion> many;
  for (int i = 0; i < 300; ++i) {
    many.push_back(Q(kEcho, std::to_string(i) + std::string(static_cast<std::size_t>(i) * 13, 'p')));
  }
  const auto replies = Ask(guard, many, Ms(1000));
  for (std::size_t i = 0; i < many.size(); ++i) {
    ASSERT_EQ(replies[i].outcome, Outcome::Answered) << i;
    EXPECT_EQ(replies[i].answer, many[i].text) << i;
  }
  // One helper takes them all, round after round of the board; a second only
  // when the first stalls for a moment on a loaded machine.
  EXPECT_LE(guard.HelpersStarted(), 2);
}

TEST(GuardedBatch, AHelperGivenUpOnRunsNothingAfterItsQuestion) {
  LogFile log;
  GuardedQuestions guard(Ms(150));
  const auto replies = Ask(guard, {Q(kLogged, "500 late"), Q(kLogged, "0 d"), Q(kLogged, "0 e")}, Ms(150));
  EXPECT_EQ(replies[0].outcome, Outcome::Out);
  EXPECT_EQ(replies[1].outcome, Outcome::Answered);
  EXPECT_EQ(replies[2].outcome, Outcome::Answered);
  std::this_thread::sleep_for(Ms(800));
  EXPECT_EQ(log.Read(), "d\ne\nlate\n");
}

// A question a helper holds for a while is told once, with the helper, both
// while its batch still waits (a program killed then has said it already) and
// after its batch gave up on it; one that answers after all is told again.
TEST(GuardedBatch, AHeldQuestionIsToldOnceWithItsHelperAndAgainWhenItAnswers) {
  GuardedQuestions guard(Ms(1000));
  guard.SetHeldAfter(Ms(100));
  std::vector<std::pair<std::uint64_t, pid_t>> held, released;
  guard.OnHeld([&held](std::uint64_t tag, pid_t helper) { held.emplace_back(tag, helper); });
  guard.OnReleased([&released](std::uint64_t tag, pid_t helper) { released.emplace_back(tag, helper); });
  GuardedQuestion dead = Q(kNever, "/dead"), late = Q(kSlow, "400 late"), quick = Q(kSlow, "50 quick");
  dead.tag = 42;
  late.tag = 43;
  quick.tag = 44;
  const std::vector<GuardedQuestion> pass{dead, late, quick, Q(kEcho, "/live")};
  // Waited for longer than the threshold: told while the batch still waits.
  Ask(guard, {dead}, Ms(300));
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].first, 42u);
  EXPECT_GT(held[0].second, 0);
  EXPECT_EQ(kill(held[0].second, 0), 0);
  // Given up on at 40 ms: told at the first batch after the threshold.
  Ask(guard, pass, Ms(40));
  EXPECT_EQ(held.size(), 1u) << "out, but not yet held long";
  std::this_thread::sleep_for(Ms(150));
  Ask(guard, pass, Ms(40));
  ASSERT_EQ(held.size(), 2u) << "the question that answered in 50 ms is never told";
  EXPECT_EQ(held[1].first, 43u);
  EXPECT_TRUE(released.empty());
  std::this_thread::sleep_for(Ms(400));
  Ask(guard, pass, Ms(40));
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0], held[1]);
  Ask(guard, pass, Ms(40));
  EXPECT_EQ(held.size(), 2u);
}

TEST(GuardedBatch, MoreDeadQuestionsThanHelpersNeverMakeTheProgramAskItself) {
  GuardedQuestions guard(Ms(300));
  std::vector<GuardedQuestion> pass;
  for (int i = 0; i < kBoardSeats + 10; ++i) pass.push_back(Q(kNever, "/dead/" + std::to_string(i)));
  pass.push_back(Q(kEcho, "/live"));
  const auto start = Clock::now();
  const auto replies = Ask(guard, pass, Ms(300));
  EXPECT_LT(Clock::now() - start, Ms(3000));
  // Every seat holds a helper on a dead question; the rest wait, unasked,
  // for the next batch: none is asked by the program, which would stick.
  EXPECT_EQ(guard.Unguarded(), 0);
  EXPECT_LT(guard.HelpersStarted(), kBoardSeats);
  // As many as the seats allow, or fewer where a loaded machine starts the
  // helpers more slowly than the deadline runs.
  int out = 0;
  for (const auto& r : replies) out += r.outcome == Outcome::Out;
  EXPECT_LE(out, kBoardSeats - 1);
  EXPECT_GT(out, 0);
}

// Runs `body` in a child process under `limit`; its exit status.
template <typename Limit, typename Body>
int InChild(Limit limit, Body body) {
  const pid_t child = fork();
  if (child == 0) {
    limit();
    _exit(body() ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every new process refused, as under a pids cgroup that is full.
void RefuseProcesses() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fork, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

// No room for the board: the address space held to what it is now.
void RefuseMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  long kib = 0;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) kib = std::atol(line.c_str() + 7);
  }
  const rlimit limit{static_cast<rlim_t>(kib + 256) << 10, static_cast<rlim_t>(kib + 256) << 10};
  setrlimit(RLIMIT_AS, &limit);
}

// A batch that keeps the program waiting says so, once: what the program has
// drawn can then be shown. So does a program about to ask a question itself,
// which may never return.
TEST(GuardedBatch, ABatchThatKeepsTheProgramWaitingSaysSoOnce) {
  GuardedQuestions guard(Ms(1000));
  int told = 0;
  guard.OnLongWait([&told] { ++told; });
  Ask(guard, {Q(kSlow, "60 a"), Q(kSlow, "90 b")}, Ms(1000));
  EXPECT_EQ(told, 1);
  Ask(guard, {Q(kSlow, "40 c")}, Ms(1000));
  EXPECT_EQ(told, 2);
  const auto toldAlone = [] {
    GuardedQuestions alone(Ms(200));
    int n = 0;
    alone.OnLongWait([&n] { ++n; });
    return alone.AskOne(kEcho, "/a").answer == "/a" && n == 1;
  };
  EXPECT_EQ(InChild(RefuseProcesses, toldAlone), 0) << "no process";
}

// A batch that waits sleeps between looks, told of long waits or not: the
// helpers it waits for need the processor more than it does.
TEST(GuardedBatch, ABatchThatWaitsSleeps) {
  for (const bool told : {false, true}) {
    SCOPED_TRACE(told ? "with someone to tell of the long wait" : "with nobody to tell");
    GuardedQuestions guard(Ms(300));
    if (told) guard.OnLongWait([] {});
    const auto cpu = [] {
      rusage u{};
      getrusage(RUSAGE_SELF, &u);
      return Ms(u.ru_utime.tv_sec * 1000 + u.ru_utime.tv_usec / 1000 + u.ru_stime.tv_sec * 1000 +
                u.ru_stime.tv_usec / 1000);
    };
    const Ms before = cpu();
    EXPECT_EQ(guard.AskOne(kNever, "").outcome, Outcome::Out);
    // Spinning, it would take the whole 300 ms.
    EXPECT_LT(cpu() - before, Ms(150));
  }
}

TEST(GuardedBatch, WithoutAHelperTheProgramStillAsks) {
  const auto answersAlone = [](int why) {
    GuardedQuestions guard(Ms(200));
    // Read into the stack: without memory to spare, a string could fail.
    char before[4096] = "", after[4096] = "";
    if (getcwd(before, sizeof before) == nullptr) return false;
    std::vector<GuardedQuestion> pass{Q(kEcho, "/a"), Q(kEchoOwn, "label", 0), Q(kFailing, "/b"), Q(kEcho, "x", 2),
                                      Q(kWanders, "/")};
    std::vector<GuardedQuestions::Reply> replies(pass.size());
    guard.Ask(pass, replies, Ms(200));
    // What a question did to the working directory stays with the question.
    return guard.Unguarded() == why && guard.HelpersStarted() == 0 && replies[0].answer == "/a" &&
           replies[1].answer == "label" && replies[2].outcome == Outcome::Failed &&
           replies[3].outcome == Outcome::NotAsked && replies[4].answer == "/" &&
           getcwd(after, sizeof after) != nullptr && std::strcmp(before, after) == 0;
  };
  EXPECT_EQ(InChild(RefuseProcesses, [&] { return answersAlone(EAGAIN); }), 0) << "no process";
  EXPECT_EQ(InChild(RefuseMemory, [&] { return answersAlone(ENOMEM); }), 0) << "no memory";
}

}  // namespace
}  // namespace tarvole::testing
