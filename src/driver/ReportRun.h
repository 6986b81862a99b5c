#pragma once
#include "driver/Options.h"
#include "state/ProgramState.h"
#include "platform/Platform.h"

namespace tarvole {

// The run of a report instead of the table: the drives classified once, then
// the drive map, or one JSON document per line, once or, with /R, once per
// pass at the monitor's rhythm until SIGINT, SIGTERM or the reader's leaving.
// Draws nothing on the console. Without the platform's reports it does nothing.
void RunReport(ProgramState& state, Platform& platform, ReportKind kind);

}  // namespace tarvole
