#pragma once
// The report stream on standard output: lines sent whole as they end, colour
// only on a colour terminal (terminfo, NO_COLOR unset), a reader that leaves is
// an end rather than a SIGPIPE, and SIGINT or SIGTERM, when asked for, a stop.
// Only a factory here: the system headers stay in the .cpp file.
#include <memory>

#include "platform/ReportStream.h"

namespace tarvole {

std::unique_ptr<ReportStream> OpenReportStream(int fd = 1);

}  // namespace tarvole
