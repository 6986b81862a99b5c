#include "driver/LongOptions.h"

#include <cstdint>
#include <optional>

#include "driver/Reports.h"

namespace tarvole {
namespace {

constexpr std::int64_t kShortestIntervalMs = 200;         // 0.2 s
constexpr std::int64_t kLongestIntervalMs = 86400 * 1000;  // a day

// Long options take any letter case, as the DOS options do.
Text Lower(std::string_view word) {
  Text lower(word);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return lower;
}

Text Quoted(std::string_view word) { return "\xAE " + Text(word) + " \xAF"; }

LongOutcome Refuse(RunRequest& request, const Text& why) {
  request.refusal = {"tarvole: " + why, "Saisissez \xAE tarvole --help \xAF pour plus d'informations."};
  return LongOutcome::Refused;
}

// Seconds as a decimal ("2", "0.5", "0,5"), to the millisecond; nothing for
// anything else or out of range. Exact: "0.2" is 200 ms, "0.1999" too short.
std::optional<int> IntervalMs(std::string_view text) {
  std::int64_t ms = 0;
  bool beyond = false;  // digits past the milliseconds that are not all 0
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    ms = ms * 10 + (text[i] - '0') * 1000;
    if (ms > kLongestIntervalMs) return std::nullopt;
  }
  if (i == 0 && (text.empty() || (text[0] != '.' && text[0] != ','))) return std::nullopt;
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    ++i;
    const std::size_t fractionStart = i;
    for (std::int64_t scale = 100; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) {
      if (scale > 0) {
        ms += (text[i] - '0') * scale;
      } else {
        beyond = beyond || text[i] != '0';
      }
    }
    if (i == fractionStart && fractionStart == 1) return std::nullopt;  // "." alone
  }
  if (i != text.size()) return std::nullopt;
  if (ms < kShortestIntervalMs || ms > kLongestIntervalMs || (ms == kLongestIntervalMs && beyond)) return std::nullopt;
  return static_cast<int>(ms);
}

LongOutcome TakeInterval(std::span<const std::string_view> words, std::size_t& at, std::optional<std::string_view> value,
                         RunRequest& request) {
  if (!value) {
    if (at + 1 >= words.size()) return Refuse(request, "l'option --interval demande une dur\x82" "e en secondes");
    value = words[++at];
  }
  const auto ms = IntervalMs(*value);
  if (!ms) {
    return Refuse(request, "dur\x82" "e non valide pour --interval : " + Quoted(*value) +
                               " (de 0,2 \x85 86 400 secondes)");
  }
  request.intervalMs = *ms;
  return LongOutcome::GoOn;
}

// The file of a report that writes one: given with "=", or the next word
// unless that is a word of the program's own ("--metrics /R" writes to
// standard output, with /R). "-" is standard output.
void TakeReportFile(std::span<const std::string_view> words, std::size_t& at, std::optional<std::string_view> value,
                    RunRequest& request) {
  request.reportFile.clear();
  if (!value) {
    if (at + 1 >= words.size() || IsDosWord(words[at + 1]) || IsLongWord(words[at + 1])) return;
    value = words[++at];
  }
  if (*value != "-") request.reportFile = Text(*value);
}

}  // namespace

// "--" alone names nothing: a DOS word like any other, ignored.
bool IsLongWord(std::string_view word) { return word.size() > 2 && word.substr(0, 2) == "--"; }

LongOutcome ExamineLongWord(std::span<const std::string_view> words, std::size_t& at, RunRequest& request) {
  const std::string_view word = words[at];
  const auto equals = word.find('=');
  const Text name = Lower(word.substr(0, equals));
  const std::optional<std::string_view> value =
      equals == std::string_view::npos ? std::nullopt : std::optional(word.substr(equals + 1));
  if (!value && name == "--help") return LongOutcome::Help;
  if (!value && name == "--version") return LongOutcome::Version;
  if (name == "--interval") return TakeInterval(words, at, value, request);
  if (const Report* report = FindReport(name); report && (!value || report->takesFile)) {
    request.report = report;
    if (report->takesFile) {
      TakeReportFile(words, at, value, request);
    } else {
      request.reportFile.clear();
    }
    return LongOutcome::GoOn;
  }
  return Refuse(request, "option non reconnue " + Quoted(word));
}

}  // namespace tarvole
