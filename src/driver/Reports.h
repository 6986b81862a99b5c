#pragma once
// Every report the run can write instead of the table, one row each: the word
// that asks for it, whether it streams, and its writer. Adding a report is a
// row here and its writer.
#include <string_view>

#include "driver/SurveyReport.h"
#include "platform/ReportStream.h"

namespace tarvole {

struct Report {
  std::string_view word;  // as typed on the command line, "--json"
  // With /R, one report per pass at the monitor's rhythm until a stop or the
  // reader's leaving; otherwise /R changes nothing of it.
  bool streams;
  // One survey's report; false once the reader has gone.
  bool (*write)(ReportStream& out, const SurveyReport& report);
};

// The row a word asks for, or none.
const Report* FindReport(std::string_view word);

}  // namespace tarvole
