#include "driver/Options.h"

#include <array>
#include <string_view>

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

Outcome ExamineArgument(ProgramState& state, std::string_view word) {
  // The help test comes first and sees the word as typed, so "/?" stops the
  // parsing before anything of this word or the ones after it can act.
  if (AsksForHelp(word)) return Outcome::Help;
  if (word == "--version") return Outcome::Version;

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
  console.ShowCursor();
  console.WriteText(kVersionLine);
  console.WriteLineEnd();
  console.SetBackgroundColour(0);
  console.SetTextColour(7);
  console.RestoreStartupAttribute();
}

bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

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

bool ParseOptions(ProgramState& state, Console& console, const Text& commandLine) {
  const std::string_view line(commandLine);
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    if (i == line.size()) return true;
    const std::size_t start = i;
    while (i < line.size() && !IsSeparator(line[i])) ++i;
    const std::string_view word = line.substr(start, i - start);
    if (word.size() > kLongestArgument) continue;
    switch (ExamineArgument(state, word)) {
      case Outcome::GoOn:
        break;
      case Outcome::Help:
        ShowHelp(state, console);
        return false;
      case Outcome::Version:
        ShowVersion(console);
        return false;
    }
  }
}

}  // namespace tarvole
