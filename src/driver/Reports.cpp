/*
 * Looks a report word up in a fixed table and hands out the address of the matching row, which
 * stays valid for the whole run.
 */
#include "driver/Reports.h"

#include "driver/CheckReport.h"
#include "driver/DriveMapReport.h"
#include "driver/JsonReport.h"
#include "driver/MetricsReport.h"

namespace tarvole {
namespace {

constexpr Report kReportRows[] = {
    // word        streams takesFile writer
    {"--check", false, false, WriteCheckReport},
    {"--drives", false, false, WriteDriveMap},
    {"--json", true, false, WriteJsonReport},
    {"--metrics", true, true, WriteMetricsReport},
};

}  // namespace

const Report* FindReport(std::string_view word) {
  for (const Report& report : kReportRows) {
    // The match is exact: "--JSON" finds no row.
    if (report.word == word) return &report;
  }
  return nullptr;
}

}  // namespace tarvole
