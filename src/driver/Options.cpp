#include "driver/Options.h"

#include <array>
#include <memory>
#include <span>
#include <string_view>

#include "driver/LongOptions.h"
#include "state/AlertLevel.h"
#include "screen/HelpScreen.h"

namespace tarvole {
namespace {

struct OptionRow {
  std::string_view slashForm;
  std::string_view dashForm;
  bool RunOptions::*flag;
  bool value;
};

constexpr std::array<OptionRow, 7> kOptionRows = {{
    {"/D", "-D", &RunOptions::showDateTime, true},
    {"/ALL", "-ALL", &RunOptions::showAll, true},
    {"/CLS", "-CLS", &RunOptions::clearScreen, true},
    {"/R", "-R", &RunOptions::liveMonitor, true},
    {"/P", "-P", &RunOptions::numericPercent, true},
    {"/NOBIP", "-NOBIP", &RunOptions::beep, false},
    {"/VH", "-VH", &RunOptions::showHostInfo, true},
}};

enum class Outcome { GoOn, Help, Version, Refused };

bool AsksForHelp(std::string_view word) { return word == "?" || (word.size() >= 2 && word[1] == '?'); }

void ExamineDosWord(ProgramState& state, std::string_view word) {
  const Text folded = FoldAccentsUpper(Text(word));
  for (const OptionRow& row : kOptionRows) {
    if (folded == row.slashForm || folded == row.dashForm) state.options.*row.flag = row.value;
  }
  if (const auto number = ReadNumberArgument(word)) {
    const std::int32_t level = AlertLevelFromNumber(*number);
    if (level != 0) state.alertThreshold.value = AlertThresholdForLevel(level);
  }
}

Outcome ExamineArgument(ProgramState& state, std::span<const std::string_view> words, std::size_t& at,
                        RunRequest& request) {
  // The help test comes first and sees the word as typed, so "/?" stops the
  // parsing before anything of this word or the ones after it can act.
  if (AsksForHelp(words[at])) return Outcome::Help;
  if (!IsLongWord(words[at])) {
    ExamineDosWord(state, words[at]);
    return Outcome::GoOn;
  }
  // The reports go on reading: the words after them still set what is counted.
  switch (ExamineLongWord(words, at, request)) {
    case LongOutcome::GoOn: return Outcome::GoOn;
    case LongOutcome::Help: return Outcome::Help;
    case LongOutcome::Version: return Outcome::Version;
    case LongOutcome::Refused: return Outcome::Refused;
  }
  return Outcome::GoOn;
}

// The run ends here as it ends after a survey: cursor back, colours back.
void ShowVersion(Console& console) {
  console.WriteText(kVersionLine);
  console.WriteLineEnd();
  console.GiveBackAtExit();
}

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

// The words as DOS splits them; a word too long for the line is skipped whole.
std::vector<std::string_view> SplitWords(const Text& commandLine) {
  std::vector<std::string_view> words;
  const std::string_view line(commandLine);
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    if (i == line.size()) return words;
    const std::size_t start = i;
    while (i < line.size() && !IsSeparator(line[i])) ++i;
    if (i - start <= kLongestArgument) words.push_back(line.substr(start, i - start));
  }
}

// The words in order until one ends the run.
Outcome ReadWords(ProgramState& state, const Text& commandLine, RunRequest& request) {
  const std::vector<std::string_view> words = SplitWords(commandLine);
  for (std::size_t at = 0; at < words.size(); ++at) {
    const Outcome outcome = ExamineArgument(state, words, at, request);
    if (outcome != Outcome::GoOn) return outcome;
  }
  return Outcome::GoOn;
}

}  // namespace

Text FoldAccentsUpper(const Text& text) {
  Text folded = text;
  for (char& c : folded) {
    switch (static_cast<unsigned char>(c)) {
      case 0x82:  // é
      case 0x88:  // ê
      case 0x8A:  // è
        c = 'E';
        break;
      case 0x87:  // ç
        c = 'C';
        break;
      case 0x85:  // à
        c = 'A';
        break;
      case 0x97:  // ù
        c = 'U';
        break;
      default:
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
        break;
    }
  }
  return folded;
}

bool IsDosWord(std::string_view word) {
  if (AsksForHelp(word) || ReadNumberArgument(word)) return true;
  const Text folded = FoldAccentsUpper(Text(word));
  for (const OptionRow& row : kOptionRows) {
    if (folded == row.slashForm || folded == row.dashForm) return true;
  }
  return false;
}

bool ParseOptions(ProgramState& state, Console& console, const Text& commandLine, RunRequest* request) {
  RunRequest asked;
  const Outcome outcome = ReadWords(state, commandLine, asked);
  if (request) *request = asked;
  switch (outcome) {
    case Outcome::GoOn:
      return true;
    case Outcome::Help:
      ShowHelp(state, console);
      return false;
    case Outcome::Version:
      ShowVersion(console);
      return false;
    case Outcome::Refused:
      return false;
  }
  return true;
}

RunRequest ReadRequest(const Text& commandLine) {
  // The record holds a screen's worth of save area: not for the stack.
  const auto scratch = std::make_unique<ProgramState>();
  SetDefaultOptions(*scratch);
  RunRequest asked;
  // Help and the version end the run before any report.
  if (ReadWords(*scratch, commandLine, asked) == Outcome::GoOn || !asked.refusal.empty()) return asked;
  return RunRequest{};
}

}  // namespace tarvole
