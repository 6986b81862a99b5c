/*
 * Turns a finished survey into one JSON object and sends it to the report stream. SurveyDocument
 * builds the whole tree in memory, one object per lettered drive and one per filesystem without a
 * letter, and serialises it once at the end. The object type keeps insertion order, so the order
 * of the assignments is the order of the keys in the output.
 */
#include "driver/JsonReport.h"

#include <cstdint>

// The one header from outside the standard library in the program's floors:
// the JSON library is plain portable C++, header-only, with nothing of the host
// in it (see scripts/check-seam.sh).
#include <nlohmann/json.hpp>

#include "driver/Options.h"
#include "platform/Cp437.h"
#include "state/DriveKinds.h"

namespace tarvole {
namespace {

using Json = nlohmann::ordered_json;

const char* StateName(ReportedState state) {
  switch (state) {
    case ReportedState::Measured: return "measured";
    case ReportedState::Hidden: return "hidden";
    case ReportedState::Unreadable: return "unreadable";
    case ReportedState::Stuck: return "stuck";
    case ReportedState::Absent: return "absent";
  }
  return "absent";
}

const char* BandName(Band band) {
  switch (band) {
    case Band::Alert: return "alert";
    case Band::Warning: return "warning";
    case Band::None: return "normal";
  }
  return "normal";
}

// An empty string becomes null, so scripts have a single test for a missing text.
Json StringOrNull(const std::string& value) { return value.empty() ? Json(nullptr) : Json(value); }

// Sums of at most 24 counts below 2^63 are whole and exact in the extended
// format; they are held to the signed range all the same.
std::int64_t Whole(long double value) {
  // Casting a long double outside the range of int64_t is undefined behaviour, so the bounds are
  // tested first: a sum of 1e19 gives 9223372036854775807.
  if (value >= 9223372036854775807.0L) return INT64_MAX;
  if (value <= -9223372036854775807.0L) return INT64_MIN;
  return static_cast<std::int64_t>(value);
}

// Each key is written whatever the drive's state, with null for what does not apply, so scripts
// see one shape. A stuck drive still has its letter, state and kind, but null sizes and band.
Json DriveObject(const ReportedDrive& d) {
  Json j;
  j["letter"] = std::string(1, d.Letter());
  j["state"] = StateName(d.state);
  j["current"] = d.current;
  j["directory"] = StringOrNull(d.facts.directory);
  j["mountPoint"] = StringOrNull(d.facts.mountPoint);
  j["fsType"] = StringOrNull(d.facts.fsType);
  j["source"] = StringOrNull(d.facts.source);
  j["fsRoot"] = StringOrNull(d.facts.fsRoot);
  j["fromDrivesSetting"] = d.facts.fromDriveSetting;
  j["kind"] = {{"code", d.measured.driveType}, {"name", std::string(KindOf(d.measured.driveType).reportName)}};
  // Only an absent label is null here; one that is present but empty stays "". labelShown is the
  // survey's label instead, converted from code page 437 to UTF-8.
  j["label"] = d.facts.label ? Json(*d.facts.label) : Json(nullptr);
  j["labelShown"] = Cp437ToUtf8(d.measured.label);
  const bool figures = d.HasFigures();
  j["sizeBytes"] = figures ? Json(d.measured.sizeBytes) : Json(nullptr);
  j["usedBytes"] = figures ? Json(d.measured.usedBytes) : Json(nullptr);
  j["freeBytes"] = figures ? Json(d.measured.freeBytes) : Json(nullptr);
  j["freePercent"] = figures ? Json(d.freePercent) : Json(nullptr);
  // What the filesystem says of itself, beside the table's figures.
  const FilesystemCounts* counts = figures && d.facts.counts ? &*d.facts.counts : nullptr;
  j["totalBytes"] = counts ? Json(counts->totalBytes) : Json(nullptr);
  // There may be no counts at all, or counts without inodes. The optional is tested, not its
  // value, so 0 stays 0.
  j["files"] = counts && counts->files ? Json(*counts->files) : Json(nullptr);
  j["filesFree"] = counts && counts->filesFree ? Json(*counts->filesFree) : Json(nullptr);
  j["readOnly"] = counts ? Json(counts->readOnly) : Json(nullptr);
  j["band"] = figures ? Json(BandName(d.table.band)) : Json(nullptr);
  j["host"] = d.Host();
  j["inTable"] = d.table.drawn;
  j["counted"] = d.table.counted;
  const auto twin = d.DuplicateOf();
  j["duplicateOf"] = twin ? Json(std::string(1, DriveLetter(*twin))) : Json(nullptr);
  return j;
}

Json UnletteredObject(const UnletteredFilesystem& f) {
  Json j;
  j["directory"] = StringOrNull(f.directory);
  j["fsType"] = StringOrNull(f.fsType);
  j["source"] = StringOrNull(f.source);
  j["fsRoot"] = StringOrNull(f.fsRoot);
  j["reason"] = f.why == UnletteredFilesystem::Why::OtherUsersFuse ? "otherUsersFuse" : "noLetterLeft";
  return j;
}

}  // namespace

std::string SurveyDocument(const SurveyReport& report) {
  Json doc;
  doc["program"] = "Tarvole";
  // Keeps what follows the last 'v': a line ending in "vX.Y" gives "X.Y". Without a 'v', npos + 1
  // wraps to 0 and the whole line is kept.
  doc["version"] = std::string(kVersionLine).substr(std::string(kVersionLine).rfind('v') + 1);
  doc["time"] = report.time;
  doc["alertLevel"] = {
      {"megabytes", report.alertMegabytes},
      {"alertBelowBytes", report.alertBelowBytes},
      {"warningBelowBytes", report.warningBelowBytes},
  };
  // An explicit array, because a default Json is null: a survey without drives gives [].
  Json drives = Json::array();
  for (const ReportedDrive& d : report.drives) drives.push_back(DriveObject(d));
  doc["drives"] = std::move(drives);
  Json unlettered = Json::array();
  for (const UnletteredFilesystem& f : report.unlettered) unlettered.push_back(UnletteredObject(f));
  doc["unlettered"] = std::move(unlettered);
  doc["totals"] = {
      {"sizeBytes", Whole(report.sums.size)},
      {"usedBytes", Whole(report.sums.used)},
      {"freeBytes", Whole(report.sums.free)},
      {"freePercent", report.totals.totalFreePercent},
      {"rows", report.totals.rowCount},
  };
  // Stray bytes in a host string become U+FFFD rather than an exception.
  return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

int WriteJsonReport(ReportStream& out, const SurveyReport& report) {
  // The compact dump escapes line breaks inside strings, so EndLine ends the document's only line.
  out.Write(SurveyDocument(report));
  out.EndLine();
  return 0;
}

}  // namespace tarvole
