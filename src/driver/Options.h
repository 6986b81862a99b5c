#pragma once
#include "state/ProgramState.h"
#include "platform/Console.h"

namespace tarvole {

// What the run writes instead of the table: "--drives" the drive map for people,
// "--json" the survey for scripts. The last of the two on the line wins.
enum class ReportKind { None, DriveMap, Json };

// Reads the command line (CP437, words as DOS splits them) into the run's options
// and alert level, and the report asked for into `report` when given. Returns
// false when the run is over: the help page or the version was shown.
bool ParseOptions(ProgramState& state, Console& console, const Text& commandLine, ReportKind* report = nullptr);

// The report the run will write: None also when help or the version ends the
// run first. Reads the words as ParseOptions does, and shows nothing.
ReportKind ReportAsked(const Text& commandLine);

// Same length: é ê è -> E, ç -> C, à -> A, ù -> U, a..z -> A..Z.
Text FoldAccentsUpper(const Text& text);

// The longest word the command line can hold; a longer one is skipped whole.
inline constexpr std::size_t kLongestArgument = 255;

// "--version" writes this line.
inline constexpr char kVersionLine[] = "Tarvole v5.37";

}  // namespace tarvole
