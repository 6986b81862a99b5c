/*
 * Renders a survey as gauges in the Prometheus text format and writes them line by line. A table
 * of gauges drives the work: each entry has a function that reads its number from a drive or gives
 * none, and MetricsDocument runs every entry over every drive. The two band thresholds follow as
 * samples without labels, since they hold for the whole survey.
 */
#include "driver/MetricsReport.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Cp437.h"
#include "state/DriveKinds.h"

namespace tarvole {
namespace {

// One gauge: its name, its help, and its value for a drive (none: no sample).
struct Gauge {
  std::string_view name;
  std::string_view help;
  std::function<std::optional<std::int64_t>(const ReportedDrive&)> value;
};

std::optional<std::int64_t> IfFigures(const ReportedDrive& d, std::int64_t value) {
  return d.HasFigures() ? std::optional(value) : std::nullopt;
}

// The pointer leads into d itself, so it must not outlive the drive.
const FilesystemCounts* Counts(const ReportedDrive& d) {
  return d.HasFigures() && d.facts.counts ? &*d.facts.counts : nullptr;
}

std::optional<std::int64_t> Whole(std::optional<std::uint64_t> count) {
  if (!count) return std::nullopt;
  // Held to the signed maximum, because a larger count would turn negative in the cast: 2^64 - 1
  // would come out as -1.
  return static_cast<std::int64_t>(*count > INT64_MAX ? INT64_MAX : *count);
}

// Numbers rise with severity, so a rule such as "at least 1" catches both warning and alert.
std::int64_t BandNumber(Band band) { return band == Band::Alert ? 2 : band == Band::Warning ? 1 : 0; }

// Families come out in this order. The first eight entries give nothing for a drive without
// figures; the last three always answer, so a stuck drive still appears, with tarvole_stuck at 1.
const Gauge kGauges[] = {
    {"tarvole_size_bytes", "Capacity of the drive as the table shows it: used plus available, in bytes.",
     [](const ReportedDrive& d) { return IfFigures(d, d.measured.sizeBytes); }},
    {"tarvole_used_bytes", "Used space of the drive as the table shows it, in bytes.",
     [](const ReportedDrive& d) { return IfFigures(d, d.measured.usedBytes); }},
    {"tarvole_free_bytes", "Space available to ordinary users, in bytes.",
     [](const ReportedDrive& d) { return IfFigures(d, d.measured.freeBytes); }},
    {"tarvole_total_bytes", "Every block of the filesystem, reserved ones included (df's Size), in bytes.",
     [](const ReportedDrive& d) {
       const auto* c = Counts(d);
       return c ? std::optional(c->totalBytes) : std::nullopt;
     }},
    {"tarvole_files", "Inodes of the filesystem, where it counts them.",
     [](const ReportedDrive& d) {
       const auto* c = Counts(d);
       return c ? Whole(c->files) : std::nullopt;
     }},
    {"tarvole_files_free", "Free inodes of the filesystem, where it counts them.",
     [](const ReportedDrive& d) {
       const auto* c = Counts(d);
       return c ? Whole(c->filesFree) : std::nullopt;
     }},
    {"tarvole_read_only", "1 when the filesystem is mounted read-only.",
     [](const ReportedDrive& d) {
       const auto* c = Counts(d);
       return c ? std::optional<std::int64_t>(c->readOnly ? 1 : 0) : std::nullopt;
     }},
    {"tarvole_band", "Band of the free space in the table: 0 normal (or never banded), 1 warning, 2 alert.",
     [](const ReportedDrive& d) { return IfFigures(d, BandNumber(d.table.band)); }},
    {"tarvole_in_table", "1 when the drive has a row in the table.",
     [](const ReportedDrive& d) { return std::optional<std::int64_t>(d.table.drawn ? 1 : 0); }},
    {"tarvole_counted", "1 when the table counts the drive in its totals.",
     [](const ReportedDrive& d) { return std::optional<std::int64_t>(d.table.counted ? 1 : 0); }},
    {"tarvole_stuck", "1 when the drive did not answer within the deadline: it is not asked again until it does.",
     [](const ReportedDrive& d) { return std::optional<std::int64_t>(d.state == ReportedState::Stuck ? 1 : 0); }},
};

// Host strings go through LabelValue, since a quote in one would end the label early; the letter
// and the kind's name are put in as they are. An absent label is written as an empty one.
std::string Labels(const ReportedDrive& d) {
  const std::string& mountPoint = d.facts.mountPoint.empty() ? d.facts.directory : d.facts.mountPoint;
  return "{letter=\"" + std::string(1, d.Letter()) + "\",mountpoint=\"" + LabelValue(mountPoint) + "\",fstype=\"" +
         LabelValue(d.facts.fsType) + "\",label=\"" + LabelValue(d.facts.label.value_or("")) + "\",kind=\"" +
         std::string(KindOf(d.measured.driveType).reportName) + "\"}";
}

// The help text is not escaped, so it must hold no line break or backslash.
void Family(std::string& out, std::string_view name, std::string_view help) {
  out += "# HELP " + std::string(name) + " " + std::string(help) + "\n";
  out += "# TYPE " + std::string(name) + " gauge\n";
}

}  // namespace

std::string LabelValue(const std::string& hostBytes) {
  std::string out;
  DecodeUtf8(hostBytes, [&out](char32_t cp, bool valid) {
    // Replaced before the tests below, so stray bytes can only come out as U+FFFD.
    if (!valid) cp = 0xFFFD;
    if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\n') {
      // Besides being required by the format, this keeps a name with a line break from being split
      // in two by WriteMetricsReport.
      out += "\\n";
    } else {
      AppendCodePointUtf8(out, cp);
    }
  });
  return out;
}

std::string MetricsDocument(const SurveyReport& report) {
  // Each drive's labels are the same in every family: made once.
  std::vector<std::string> labels;
  labels.reserve(report.drives.size());
  for (const ReportedDrive& d : report.drives) labels.push_back(Labels(d));
  std::string out;
  // Gauges outside, drives inside: the format wants the samples of a family together under its
  // header. With three drives, one of them stuck, tarvole_band has two samples at most and
  // tarvole_stuck three.
  for (const Gauge& gauge : kGauges) {
    Family(out, gauge.name, gauge.help);
    for (std::size_t i = 0; i < report.drives.size(); ++i) {
      // Tests whether there is a value, not whether it is nonzero: a 0 is written too.
      if (const auto value = gauge.value(report.drives[i])) {
        out += std::string(gauge.name) + labels[i] + " " + std::to_string(*value) + "\n";
      }
    }
  }
  Family(out, "tarvole_alert_below_bytes", "Free space below this many bytes is in the alert band.");
  out += "tarvole_alert_below_bytes " + std::to_string(report.alertBelowBytes) + "\n";
  Family(out, "tarvole_warning_below_bytes", "Free space below this many bytes, and not in alert, is in the warning band.");
  out += "tarvole_warning_below_bytes " + std::to_string(report.warningBelowBytes) + "\n";
  return out;
}

int WriteMetricsReport(ReportStream& out, const SurveyReport& report) {
  const std::string document = MetricsDocument(report);
  std::size_t start = 0;
  while (start < document.size()) {
    // The document must end with a line break. Without one, find would return npos, end + 1 would
    // wrap to 0 and the loop would start over. For "a\nbc\n" it writes "a" from 0, "bc" from 2,
    // and stops at 5.
    const std::size_t end = document.find('\n', start);
    out.Write(std::string_view(document).substr(start, end - start));
    // A false result drops the remaining lines, yet the status returned is still 0.
    if (!out.EndLine()) break;
    start = end + 1;
  }
  return 0;
}

}  // namespace tarvole
