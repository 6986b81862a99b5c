#pragma once
// "--json": the survey as one JSON document on one line, for scripts. Every
// figure is an exact integer of bytes, the table's own; host strings that are
// not UTF-8 come out with U+FFFD in place of their stray bytes, control
// characters escaped, so the document is always valid JSON.
#include <string>

#include "driver/SurveyReport.h"
#include "platform/ReportStream.h"

namespace tarvole {

std::string SurveyDocument(const SurveyReport& report);
// The document as one line; always status 0.
int WriteJsonReport(ReportStream& out, const SurveyReport& report);

}  // namespace tarvole
