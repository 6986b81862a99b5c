// A host's strings of any bytes (a label as stored, a mount point, a source) ->
// the drive map's cells and the JSON survey: cells that are UTF-8 with no
// control character, and a document that strict JSON parsing takes, the
// strings of valid UTF-8 in it unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzArguments.h"
#include "driver/DriveMapReport.h"
#include "driver/JsonReport.h"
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
  return 0;
}
