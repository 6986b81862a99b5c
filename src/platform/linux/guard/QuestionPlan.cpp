/*
 * Walks the batch once, in order: a new pair of work and text opens a plan entry, and a repeated
 * pair joins the existing entry as another asker.
 */
#include "platform/linux/guard/QuestionPlan.h"

#include <map>
#include <string_view>
#include <utility>

namespace tarvole {

std::vector<PlannedQuestion> PlanQuestions(std::span<const GuardedQuestion> questions) {
  std::vector<PlannedQuestion> plan;
  std::vector<int> plannedAs(questions.size(), -1);
  // The keys view the caller's strings, which must stay unchanged during the call.
  std::map<std::pair<ProbeWork, std::string_view>, int> seen;
  for (std::size_t i = 0; i < questions.size(); ++i) {
    const GuardedQuestion& q = questions[i];
    // A skipped question keeps -1 in plannedAs, so one that names it in `after` waits for nothing.
    if (q.probe == nullptr || q.probe->work == nullptr) continue;
    const auto [it, fresh] = seen.emplace(std::make_pair(q.probe->work, std::string_view(q.text)),
                                          static_cast<int>(plan.size()));
    if (fresh) {
      PlannedQuestion p;
      p.first = i;
      // Only an earlier question can be waited for; the first asker's says.
      if (q.after >= 0 && static_cast<std::size_t>(q.after) < i) p.after = plannedAs[static_cast<std::size_t>(q.after)];
      plan.push_back(std::move(p));
    }
    PlannedQuestion& p = plan[static_cast<std::size_t>(it->second)];
    p.askers.push_back(i);
    p.awaited = p.awaited || q.awaited;
    // For A, A, B with B's `after` 1, plannedAs starts 0, 0, so B's entry gets `after` 0.
    plannedAs[i] = it->second;
  }
  return plan;
}

}  // namespace tarvole
