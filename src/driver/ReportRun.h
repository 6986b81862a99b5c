#pragma once
// The run of a report instead of the table.
#include "driver/Options.h"
#include "driver/Reports.h"
#include "state/ProgramState.h"
#include "platform/Platform.h"

namespace tarvole {

// The drives classified once, then the report of one survey, or, for a report
// that streams and with /R, one per pass at the request's pace until SIGINT,
// SIGTERM or the reader's leaving; to standard output, or replacing the
// request's file each time. Draws nothing on the console. Returns the exit
// status: 1 as soon as a report could not be written (the stream has said
// why), else the report's own. Without the platform's reports it does nothing.
int RunReport(ProgramState& state, Platform& platform, const RunRequest& request);

}  // namespace tarvole
