// A pass's questions asked of the helper in one batch: answered in order, a
// path asked once for all that ask it, each question with its own deadline,
// and one that does not come back costing that question alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/disks/GuardedProbe.h"
#include "support/SignalStorm.h"

namespace tarvole::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;
using Outcome = GuardedProbe::Outcome;

// Each call in the helper gets the next number: the order the questions were
// run in, and how many times.
long CountingWork(const char* path, char* out, std::size_t capacity) {
  static int calls = 0;
  const std::string answer = std::string(path) + "#" + std::to_string(++calls);
  const std::size_t n = std::min(answer.size(), capacity);
  std::memcpy(out, answer.data(), n);
  return static_cast<long>(n);
}

long EchoWork(const char* path, char* out, std::size_t capacity) {
  const std::size_t n = std::min(std::strlen(path), capacity);
  std::memcpy(out, path, n);
  return static_cast<long>(n);
}

long FailingWork(const char*, char*, std::size_t) { return -1; }

long NeverWork(const char*, char*, std::size_t) {
  for (;;) pause();
}

long DyingWork(const char*, char*, std::size_t) { _exit(3); }

// "<ms> <tag>": takes that long, then notes the tag in the log, so that a
// question run twice, or run by a helper that was given up on, shows there.
std::string gLog;
long LoggedWork(const char* path, char* out, std::size_t) {
  char* tag = nullptr;
  const long ms = std::strtol(path, &tag, 10);
  usleep(static_cast<useconds_t>(ms) * 1000);
  std::ofstream(gLog, std::ios::app) << (tag && *tag ? tag + 1 : "") << "\n";
  out[0] = 'k';
  return 1;
}

std::string ReadLog() {
  std::ifstream in(gLog);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

GuardedQuestion Question(GuardedProbe& probe, int slot, const std::string& path, ProbeWork work, int group = -1) {
  GuardedQuestion q;
  q.probe = &probe;
  q.slot = slot;
  q.path = path;
  q.work = work;
  q.group = group < 0 ? slot : group;
  return q;
}

TEST(GuardedBatch, AnsweredInOrderByOneHelperEachPathOnce) {
  auto pool = std::make_shared<HelperPool>();
  GuardedProbe space(pool, Ms(1000)), labels(pool, Ms(1000));
  // As a pass over C: to Z: asks: every drive's space, and a label from the
  // one disk that holds them all.
  std::vector<GuardedQuestion> pass;
  for (int drive = 3; drive <= 26; ++drive) {
    pass.push_back(Question(space, drive, "/d/" + std::to_string(drive), CountingWork));
    pass.push_back(Question(labels, drive, "/dev/disk", CountingWork));
  }
  RunGuardedBatch(*pool, pass);
  int expected = 0;
  for (std::size_t i = 0; i < pass.size(); ++i) {
    const GuardedQuestion& q = pass[i];
    ASSERT_EQ(q.outcome, Outcome::Answered) << i;
    if (i % 2 == 0) {
      expected += i == 2 ? 2 : 1;  // the label of C: came second
      EXPECT_EQ(q.answer, q.path + "#" + std::to_string(expected)) << i;
    } else {
      EXPECT_EQ(q.answer, "/dev/disk#2") << i;
    }
  }

  // Questions that fail, or that no filesystem could take, fail alone.
  std::vector<GuardedQuestion> mixed{Question(space, 3, "/a", EchoWork), Question(space, 4, "/b", FailingWork),
                                     Question(space, 5, std::string(5000, 'x'), EchoWork),
                                     Question(space, 6, "/c", EchoWork)};
  RunGuardedBatch(*pool, mixed);
  const Outcome outcomes[] = {Outcome::Answered, Outcome::Failed, Outcome::Failed, Outcome::Answered};
  for (std::size_t i = 0; i < mixed.size(); ++i) EXPECT_EQ(mixed[i].outcome, outcomes[i]) << i;
  EXPECT_EQ(mixed[3].answer, "/c");

  // More, and longer, than one batch holds: taken in several, all answered.
  std::vector<GuardedQuestion> many;
  for (int i = 0; i < 150; ++i) {
    many.push_back(Question(space, i, std::to_string(i) + std::string(static_cast<std::size_t>(i) * 27, 'p'), EchoWork));
  }
  RunGuardedBatch(*pool, many);
  for (const GuardedQuestion& q : many) {
    ASSERT_EQ(q.outcome, Outcome::Answered) << q.slot;
    EXPECT_EQ(q.answer, q.path) << q.slot;
  }
  EXPECT_EQ(pool->Started(), 1);
}

TEST(GuardedBatch, AStuckQuestionCostsOneDeadlineAndItsDriveOnly) {
  auto pool = std::make_shared<HelperPool>();
  GuardedProbe space(pool, Ms(200)), labels(pool, Ms(200));
  const auto pass = [&] {
    return std::vector<GuardedQuestion>{
        Question(space, 3, "/c", EchoWork),   Question(labels, 3, "C", EchoWork),
        Question(space, 4, "/d", NeverWork),  Question(labels, 4, "D", EchoWork),
        Question(space, 5, "/e", EchoWork),   Question(labels, 5, "E", EchoWork),
        // Another letter for the same directory: it is the same stuck question.
        Question(space, 6, "/d", NeverWork),  Question(labels, 6, "F", EchoWork),
    };
  };
  auto first = pass();
  auto start = Clock::now();
  RunGuardedBatch(*pool, first);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, Ms(200));
  EXPECT_LT(took, Ms(1500));
  const Outcome expected[] = {Outcome::Answered, Outcome::Answered, Outcome::NoAnswer, Outcome::NoAnswer,
                              Outcome::Answered, Outcome::Answered, Outcome::NoAnswer, Outcome::NoAnswer};
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].outcome, expected[i]) << i;
  EXPECT_EQ(first[0].answer, "/c");
  EXPECT_EQ(first[5].answer, "E");
  EXPECT_TRUE(space.IsStuck(4));
  EXPECT_EQ(pool->Started(), 2);

  // The next passes do not wait for it, nor start another helper.
  for (int again = 0; again < 3; ++again) {
    auto next = pass();
    start = Clock::now();
    RunGuardedBatch(*pool, next);
    EXPECT_LT(Clock::now() - start, Ms(150));
    const Outcome later[] = {Outcome::Answered, Outcome::Answered, Outcome::StillStuck, Outcome::NoAnswer,
                             Outcome::Answered, Outcome::Answered, Outcome::StillStuck, Outcome::NoAnswer};
    for (std::size_t i = 0; i < next.size(); ++i) EXPECT_EQ(next[i].outcome, later[i]) << again << " " << i;
  }
  EXPECT_EQ(pool->Started(), 2);
}

TEST(GuardedBatch, EachQuestionHasADeadlineOfItsOwn) {
  // Together longer than one deadline, each well within it.
  GuardedProbe probe(Ms(400));
  gLog = std::filesystem::temp_directory_path() / ("tarvole-batch-" + std::to_string(getpid()) + ".log");
  std::vector<GuardedQuestion> slow;
  for (int drive = 3; drive < 6; ++drive) slow.push_back(Question(probe, drive, "250 s", LoggedWork));
  RunGuardedBatch(probe.Pool(), slow);
  std::remove(gLog.c_str());
  for (const GuardedQuestion& q : slow) EXPECT_EQ(q.outcome, Outcome::Answered) << q.slot;
  EXPECT_EQ(probe.Pool().Started(), 1);
}

TEST(GuardedBatch, AHelperGivenUpOnRunsNothingAfterItsQuestion) {
  gLog = std::filesystem::temp_directory_path() / ("tarvole-batch-" + std::to_string(getpid()) + ".log");
  std::remove(gLog.c_str());
  GuardedProbe probe(Ms(150));
  std::vector<GuardedQuestion> pass{Question(probe, 3, "500 late", LoggedWork), Question(probe, 4, "0 d", LoggedWork),
                                    Question(probe, 5, "0 e", LoggedWork)};
  RunGuardedBatch(probe.Pool(), pass);
  EXPECT_EQ(pass[0].outcome, Outcome::NoAnswer);
  EXPECT_EQ(pass[1].outcome, Outcome::Answered);
  EXPECT_EQ(pass[2].outcome, Outcome::Answered);
  EXPECT_TRUE(probe.IsStuck(3));
  // Once the late one has answered, its helper is done with, and it never
  // went on to the questions the fresh one took.
  std::this_thread::sleep_for(Ms(800));
  EXPECT_FALSE(probe.IsStuck(3));
  EXPECT_EQ(ReadLog(), "d\ne\nlate\n");
  std::vector<GuardedQuestion> again{Question(probe, 3, "0 c", LoggedWork)};
  RunGuardedBatch(probe.Pool(), again);
  EXPECT_EQ(again[0].outcome, Outcome::Answered);
  EXPECT_EQ(ReadLog(), "d\ne\nlate\nc\n");
  std::remove(gLog.c_str());
}

TEST(GuardedBatch, AQuestionThatKillsItsHelperFailsAlone) {
  GuardedProbe probe(Ms(1000));
  std::vector<GuardedQuestion> pass{Question(probe, 3, "/c", EchoWork), Question(probe, 4, "", DyingWork),
                                    Question(probe, 5, "/e", EchoWork)};
  RunGuardedBatch(probe.Pool(), pass);
  EXPECT_EQ(pass[0].outcome, Outcome::Answered);
  EXPECT_EQ(pass[1].outcome, Outcome::Failed);
  EXPECT_EQ(pass[2].outcome, Outcome::Answered);
  EXPECT_EQ(pass[2].answer, "/e");
  EXPECT_EQ(probe.Pool().Started(), 2);
  // A single question after a batch goes to the same helper.
  std::string answer;
  EXPECT_EQ(probe.Run(6, "/f", EchoWork, answer), Outcome::Answered);
  EXPECT_EQ(answer, "/f");
  EXPECT_EQ(probe.Pool().Started(), 2);
}

TEST(GuardedBatch, TheDeadlineHoldsThroughSignals) {
  SignalStorm storm;
  GuardedProbe probe(Ms(300));
  std::vector<GuardedQuestion> pass{Question(probe, 3, "", NeverWork), Question(probe, 4, "/after", EchoWork)};
  const auto start = Clock::now();
  RunGuardedBatch(probe.Pool(), pass);
  const auto took = Clock::now() - start;
  storm.Stop();
  EXPECT_EQ(pass[0].outcome, Outcome::NoAnswer);
  EXPECT_GE(took, Ms(300));
  EXPECT_LT(took, Ms(3000));
  EXPECT_EQ(pass[1].outcome, Outcome::Answered);
  EXPECT_EQ(pass[1].answer, "/after");
}

}  // namespace
}  // namespace tarvole::testing
