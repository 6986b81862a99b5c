#include "driver/Options.h"

#include <array>
#include <memory>
#include <string_view>

#include "driver/Reports.h"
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

enum class Outcome { GoOn, Help, Version };

bool AsksForHelp(std::string_view word) {
  return word == "?" || (word.size() >= 2 && word[1] == '?') || word == "--help";
}

Outcome ExamineArgument(ProgramState& state, std::string_view word, const Report*& report) {
  // The help test comes first and sees the word as typed, so "/?" stops the
  // parsing before anything of this word or the ones after it can act.
  if (AsksForHelp(word)) return Outcome::Help;
  if (word == "--version") return Outcome::Version;
  // The reports go on reading: the words after them still set what is counted.
  if (const Report* asked = FindReport(word)) {
    report = asked;
    return Outcome::GoOn;
  }

  const Text folded = FoldAccentsUpper(Text(word));
  for (const OptionRow& row : kOptionRows) {
    if (folded == row.slashForm || folded == row.dashForm) state.options.*row.flag = row.value;
  }

  if (const auto number = ReadNumberArgument(word)) {
    const std::int32_t level = AlertLevelFromNumber(*number);
    if (level != 0) state.alertThreshold.value = AlertThresholdForLevel(level);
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

// The words in order until one ends the run.
Outcome ReadWords(ProgramState& state, const Text& commandLine, const Report*& report) {
  const std::string_view line(commandLine);
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    if (i == line.size()) return Outcome::GoOn;
    const std::size_t start = i;
    while (i < line.size() && !IsSeparator(line[i])) ++i;
    const std::string_view word = line.substr(start, i - start);
    if (word.size() > kLongestArgument) continue;
    const Outcome outcome = ExamineArgument(state, word, report);
    if (outcome != Outcome::GoOn) return outcome;
  }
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

bool ParseOptions(ProgramState& state, Console& console, const Text& commandLine, const Report** report) {
  const Report* asked = nullptr;
  switch (ReadWords(state, commandLine, asked)) {
    case Outcome::GoOn:
      if (report) *report = asked;
      return true;
    case Outcome::Help:
      ShowHelp(state, console);
      return false;
    case Outcome::Version:
      ShowVersion(console);
      return false;
  }
  return true;
}

const Report* ReportAsked(const Text& commandLine) {
  // The record holds a screen's worth of save area: not for the stack.
  const auto scratch = std::make_unique<ProgramState>();
  SetDefaultOptions(*scratch);
  const Report* asked = nullptr;
  return ReadWords(*scratch, commandLine, asked) == Outcome::GoOn ? asked : nullptr;
}

}  // namespace tarvole
