#pragma once
// A batch of questions and their replies, and the batch made into the
// distinct questions to ask: the same work on the same path is asked once for
// every drive that asks it, and what one question must wait for is named among
// the distinct ones.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/guard/HelperBoard.h"

namespace tarvole {

struct GuardedQuestion {
  const Probe* probe = nullptr;
  std::string text;
  // An earlier question of the same batch that must have answered first (a
  // drive's space before its label): asked by the same helper after it, or
  // not at all when it fails or does not answer. -1: none.
  int after = -1;
  // The batch waits for this one; otherwise it is started and left to run,
  // its answer taken at a later batch (a drive known to be slow).
  bool awaited = true;
  // Told with the helper when the question sticks (the mount it is about).
  std::uint64_t tag = 0;
};

enum class GuardedOutcome {
  Answered,
  Failed,    // the work failed (the path is not there), or its helper died of it
  NotAsked,  // no helper started it in time, or what it waited for did not answer
  Out,       // a helper has it and has not answered: it is not asked again meanwhile
};

struct GuardedReply {
  GuardedOutcome outcome = GuardedOutcome::NotAsked;
  std::string answer;
  bool late = false;  // the answer of a question asked at an earlier batch
};

struct PlannedQuestion {
  std::size_t first = 0;             // the batch's first question of this kind
  std::vector<std::size_t> askers;   // every question of the batch it answers
  int after = -1;                    // among the planned questions
  bool awaited = false;
};

std::vector<PlannedQuestion> PlanQuestions(std::span<const GuardedQuestion> questions);

}  // namespace tarvole
