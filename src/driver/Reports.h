#pragma once
// Every report the run can write instead of the table, one row each: the word
// that asks for it, whether it streams, whether it writes a file, and its
// writer. Adding a report is a row here and its writer.
#include <string_view>

#include "driver/SurveyReport.h"
#include "platform/ReportStream.h"

namespace tarvole {

struct Report {
  std::string_view word;  // as typed on the command line, in small letters: "--json"
  // With /R, one report per pass at the stream's pace until a stop or the
  // reader's leaving; otherwise /R changes nothing of it.
  bool streams;
  // The word after it, or after "=", may name a file that each report
  // replaces whole ("--metrics FILE").
  bool takesFile;
  // One survey's report; returns the exit status it asks for (0 but for
  // --check). Whether it got out is the stream's to say.
  int (*write)(ReportStream& out, const SurveyReport& report);
};

// The row a word asks for (in small letters), or none.
const Report* FindReport(std::string_view word);

}  // namespace tarvole
