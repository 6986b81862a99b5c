#include "driver/Reports.h"

#include <array>

#include "driver/DriveMapReport.h"
#include "driver/JsonReport.h"

namespace tarvole {
namespace {

constexpr std::array<Report, 2> kReportRows = {{
    {"--drives", false, WriteDriveMap},
    {"--json", true, WriteJsonReport},
}};

}  // namespace

const Report* FindReport(std::string_view word) {
  for (const Report& report : kReportRows) {
    if (report.word == word) return &report;
  }
  return nullptr;
}

}  // namespace tarvole
