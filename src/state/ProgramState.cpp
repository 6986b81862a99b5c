#include "state/ProgramState.h"

namespace tarvole {

void SetDefaultOptions(ProgramState& state) {
  state.options = RunOptions{};
  state.options.beep = true;
  state.alertThreshold.value = kDefaultAlertThreshold;
}

void ResetRowState(RowState& rowState) {
  rowState.hostRow = false;
  rowState.excludedRow = false;
  rowState.cdromRow = false;
  rowState.letterColour = 7;
  rowState.labelColour = 7;
}

}  // namespace tarvole
