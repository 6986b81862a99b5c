#pragma once
// "--drives": which filesystem each letter stands for, for people. One aligned
// line per lettered drive, in French: the letter as the table shows it, the
// directory, the filesystem type, its source, the kind of drive, the label and
// what else there is to know of it.
#include <string>

#include "driver/ShowableText.h"
#include "driver/SurveyReport.h"
#include "platform/ReportStream.h"

namespace tarvole {

// Always status 0.
int WriteDriveMap(ReportStream& out, const SurveyReport& report);

}  // namespace tarvole
