#pragma once
// The run of a report instead of the table.
#include "driver/Reports.h"
#include "state/ProgramState.h"
#include "platform/Platform.h"

namespace tarvole {

// The drives classified once, then the report of one survey, or, for a report
// that streams and with /R, one per pass at the monitor's rhythm until SIGINT,
// SIGTERM or the reader's leaving. Draws nothing on the console. Without the
// platform's reports it does nothing.
void RunReport(ProgramState& state, Platform& platform, const Report& report);

}  // namespace tarvole
