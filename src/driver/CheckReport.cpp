#include "driver/CheckReport.h"

#include <array>
#include <cmath>
#include <vector>

#include "driver/ShowableText.h"
#include "platform/Cp437.h"
#include "platform/DriveNumbers.h"

namespace tarvole {
namespace {

// The program's own words are code page 437, as everywhere else.
std::string Words(const Text& cp437) { return Cp437ToUtf8(cp437); }

// The drive as the line names it: its letter, and its directory where there
// is one. A "|" would end the line's text and start its performance data.
std::string Named(const ReportedDrive& d) {
  std::string name = std::string(1, d.Letter()) + ":";
  std::string directory = ShowableText(d.facts.directory);
  for (char& c : directory) {
    if (c == '|') c = '_';
  }
  if (!directory.empty()) name += " (" + directory + ")";
  return name;
}

std::string Joined(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

// A threshold on the used bytes: alert above it. Below 0 (a drive smaller
// than the band), every value is above it, as the range "~:N" says.
std::string UsedAbove(std::int64_t bytes) {
  return bytes >= 0 ? std::to_string(bytes) : "~:" + std::to_string(bytes);
}

// 'C:'=<used>B;<warn>;<crit>;0;<size>: the table's bands said of the used
// space, so that a used count above a threshold is a free count in its band.
std::string PerformanceData(const SurveyReport& report, const ReportedDrive& d) {
  const std::int64_t size = d.measured.sizeBytes;
  std::string data = "'" + std::string(1, d.Letter()) + ":'=" + std::to_string(d.measured.usedBytes) + "B;";
  // A drive the table never bands has no thresholds.
  data += d.table.banded ? UsedAbove(size - report.warningBelowBytes) + ";" + UsedAbove(size - report.alertBelowBytes)
                         : std::string(";");
  return data + ";0;" + std::to_string(size);
}

struct Findings {
  std::vector<std::string> alert, warning, normal, shown;  // drives with figures, by band
  std::vector<std::string> trouble;                        // drives that could not be measured
  std::vector<std::string> performance;
};

Findings FindingsOf(const SurveyReport& report) {
  Findings f;
  for (const ReportedDrive& d : report.drives) {
    if (d.state == ReportedState::Stuck) f.trouble.push_back(Named(d) + " " + Words("ne r\x82pond pas"));
    // A disc drive without a disc has no space to read, and nothing wrong.
    if (d.state == ReportedState::Unreadable && !d.table.look.cdromRow) {
      f.trouble.push_back(Named(d) + " " + Words("espace illisible"));
    }
    if (!d.table.drawn || !d.HasFigures()) continue;
    const std::string item = Named(d) + " " + FreeSpaceWords(d.measured.freeBytes) + " libres";
    f.shown.push_back(item);
    f.performance.push_back(PerformanceData(report, d));
    if (!d.table.banded) continue;
    (d.table.band == Band::Alert ? f.alert : d.table.band == Band::Warning ? f.warning : f.normal).push_back(item);
  }
  return f;
}

}  // namespace

std::string FreeSpaceWords(std::int64_t bytes) {
  static constexpr std::array<const char*, 5> kUnits = {"Ko", "Mo", "Go", "To", "Po"};
  if (bytes < 1000) return std::to_string(bytes) + " o";
  long double unit = 1000.0L;
  std::size_t index = 0;
  while (index + 1 < kUnits.size() && static_cast<long double>(bytes) >= unit * 1000.0L) {
    unit *= 1000.0L;
    ++index;
  }
  const auto tenths = static_cast<std::int64_t>(std::floor(static_cast<long double>(bytes) * 10.0L / unit + 0.5L));
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " " + kUnits[index];
}

std::string CheckLine(const SurveyReport& report, CheckStatus* status) {
  const Findings f = FindingsOf(report);
  CheckStatus s = kCheckOk;
  std::vector<std::string> named = f.normal.empty() ? f.shown : f.normal;
  if (f.shown.empty()) {
    s = kCheckUnknown;
    named = {Words("aucun lecteur mesurable")};
  } else if (!f.alert.empty()) {
    s = kCheckCritical;
    named = f.alert;
  } else if (!f.warning.empty()) {
    s = kCheckWarning;
    named = f.warning;
  } else if (!f.trouble.empty()) {
    s = kCheckWarning;
  }
  static constexpr std::array<const char*, 4> kStates = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
  std::string line = std::string("TARVOLE ") + kStates[s] + " - " + Joined(named, ", ");
  if (!f.trouble.empty()) line += "; " + Joined(f.trouble, ", ");
  if (!f.performance.empty()) line += " | " + Joined(f.performance, " ");
  if (status) *status = s;
  return line;
}

int WriteCheckReport(ReportStream& out, const SurveyReport& report) {
  CheckStatus status = kCheckUnknown;
  out.Write(CheckLine(report, &status));
  out.EndLine();
  return status;
}

}  // namespace tarvole
