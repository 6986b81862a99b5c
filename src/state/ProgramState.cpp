/*
 * Resets the options and alert threshold; drive records and totals stay untouched.
 */
#include "state/ProgramState.h"

namespace tarvole {

void SetDefaultOptions(ProgramState& state) {
  state.options = RunOptions{};
  state.options.beep = true;
  state.alertThreshold.value = kDefaultAlertThreshold;
}

}  // namespace tarvole
