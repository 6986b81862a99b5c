#pragma once
// "--metrics": the survey in the Prometheus text exposition format, for
// node_exporter's textfile collector and the like: gauges in bytes, files, the
// band and whether the drive answers, per lettered drive, labelled by letter,
// mount point, filesystem type, volume label and kind of drive.
#include <string>

#include "driver/SurveyReport.h"
#include "platform/ReportStream.h"

namespace tarvole {

std::string MetricsDocument(const SurveyReport& report);
// The document, line by line; always status 0.
int WriteMetricsReport(ReportStream& out, const SurveyReport& report);

// A host string as a label value: valid UTF-8 (stray bytes become U+FFFD),
// with the backslash, the double quote and the line feed escaped.
std::string LabelValue(const std::string& hostBytes);

}  // namespace tarvole
