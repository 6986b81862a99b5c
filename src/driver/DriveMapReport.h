#pragma once
// "--drives": which filesystem each letter stands for, for people. One aligned
// line per lettered drive, in French: the letter as the table shows it, the
// directory, the filesystem type, its source, the kind of drive, the label and
// what else there is to know of it.
#include <string>

#include "driver/SurveyReport.h"
#include "platform/ReportStream.h"

namespace tarvole {

// False once the reader has gone.
bool WriteDriveMap(ReportStream& out, const SurveyReport& report);

// A host string made safe to show: control characters become "_", bytes that
// are not UTF-8 and the marks that reorder text become "?". The result is
// UTF-8 and holds no control byte.
std::string ShowableText(const std::string& hostBytes);

}  // namespace tarvole
