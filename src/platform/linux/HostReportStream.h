#pragma once
// The report stream on standard output: lines sent whole as they end, colour
// only on a colour terminal (terminfo, NO_COLOR unset), a reader that leaves is
// an end rather than a SIGPIPE, a write that fails is said at once on standard
// error, and SIGINT or SIGTERM, when asked for, a stop. Or each report written
// whole to a file in the place of the previous one. Only a factory here: the
// system headers stay in the .cpp file.
#include <memory>

#include "platform/ReportStream.h"

namespace tarvole {

// `outputClosed`: standard output was closed when the program started (a
// descriptor taken by /dev/null since): nothing written to it can arrive.
std::unique_ptr<ReportStream> OpenReportStream(int fd = 1, bool outputClosed = false);

}  // namespace tarvole
