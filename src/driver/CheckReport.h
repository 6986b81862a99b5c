#pragma once
// "--check": the survey as a monitoring plugin tells it (Nagios, Icinga,
// Naemon, Checkmk, Sensu and the like): one line, the state and the drives in
// the worst band, then performance data for every drive of the table; exit
// status 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.
#include <string>

#include "driver/SurveyReport.h"
#include "platform/ReportStream.h"

namespace tarvole {

enum CheckStatus { kCheckOk = 0, kCheckWarning = 1, kCheckCritical = 2, kCheckUnknown = 3 };

// The line, without its line end, and the status it tells.
std::string CheckLine(const SurveyReport& report, CheckStatus* status);
int WriteCheckReport(ReportStream& out, const SurveyReport& report);

// Free space as the line says it: "12,3 Go", "980 o".
std::string FreeSpaceWords(std::int64_t bytes);

}  // namespace tarvole
