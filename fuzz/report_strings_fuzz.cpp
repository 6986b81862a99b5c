// A host's strings of any bytes (a label as stored, a mount point, a source) ->
// the drive map's cells, the JSON survey, the check's line and the metrics:
// cells that are UTF-8 with no control character, a document that strict JSON
// parsing takes, the strings of valid UTF-8 in it unchanged, one check line
// whose text holds no "|" of its own, and label values that read back as the
// string (stray bytes as U+FFFD).
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzArguments.h"
#include "driver/CheckReport.h"
#include "driver/DriveMapReport.h"
#include "driver/JsonReport.h"
#include "driver/MetricsReport.h"
#include "platform/Cp437.h"

using namespace tarvole;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const std::string shown = ShowableText(bytes);
  bool valid = true;
  DecodeUtf8(shown, [&valid](char32_t cp, bool ok) {
    valid = valid && ok && cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F) && !(cp >= 0x202A && cp <= 0x202E);
  });
  fuzzing::Require(valid);

  bool inputValid = true;
  DecodeUtf8(bytes, [&inputValid](char32_t, bool ok) { inputValid = inputValid && ok; });

  SurveyReport report;
  report.time = bytes;
  ReportedDrive drive;
  drive.drive = 4;
  drive.facts.state = DriveState::Present;
  drive.facts.directory = bytes;
  drive.facts.mountPoint = bytes;
  drive.facts.source = bytes;
  drive.facts.label = bytes;
  drive.measured.label = bytes.substr(0, 11);
  drive.state = ReportedState::Measured;
  report.drives.push_back(drive);
  const std::string document = SurveyDocument(report);
  fuzzing::Require(document.find('\n') == std::string::npos);
  const auto parsed = nlohmann::json::parse(document, nullptr, false);
  fuzzing::Require(!parsed.is_discarded());
  if (inputValid) fuzzing::Require(parsed["drives"][0]["label"] == bytes);
  fuzzing::Require(parsed["drives"][0]["labelShown"] == Cp437ToUtf8(bytes.substr(0, 11)));

  report.drives[0].table.drawn = true;
  const std::string check = CheckLine(report, nullptr);
  fuzzing::Require(check.find('\n') == std::string::npos);
  fuzzing::Require(check.find('|') == check.rfind('|') && check.find('|') == check.find(" | ") + 1);

  // The escapes undone give the string back, valid UTF-8 throughout.
  const std::string value = LabelValue(bytes);
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    fuzzing::Require(value[i] != '\n' && value[i] != '"');
    if (value[i] != '\\') {
      unescaped.push_back(value[i]);
      continue;
    }
    fuzzing::Require(i + 1 < value.size());
    const char next = value[++i];
    fuzzing::Require(next == '\\' || next == '"' || next == 'n');
    unescaped.push_back(next == 'n' ? '\n' : next);
  }
  bool unescapedValid = true;
  DecodeUtf8(unescaped, [&unescapedValid](char32_t, bool ok) { unescapedValid = unescapedValid && ok; });
  fuzzing::Require(unescapedValid);
  if (inputValid) fuzzing::Require(unescaped == bytes);
  const std::string metrics = MetricsDocument(report);
  fuzzing::Require(!metrics.empty() && metrics.back() == '\n');
  return 0;
}
