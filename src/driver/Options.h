#pragma once
// The command line: the DOS options and the alert level into the program
// state, the report asked for instead of the table, help and the version.
#include "state/ProgramState.h"
#include "platform/Console.h"

namespace tarvole {

struct Report;  // driver/Reports.h

// Reads the command line (CP437, words as DOS splits them) into the run's options
// and alert level, and the report asked for (none: the table) into `report` when
// given; of several reports the last on the line wins. Returns false when the
// run is over: the help page or the version was shown.
bool ParseOptions(ProgramState& state, Console& console, const Text& commandLine,
                  const Report** report = nullptr);

// The report the run will write: none also when help or the version ends the
// run first. Reads the words as ParseOptions does, and shows nothing.
const Report* ReportAsked(const Text& commandLine);

// Same length: é ê è -> E, ç -> C, à -> A, ù -> U, a..z -> A..Z.
Text FoldAccentsUpper(const Text& text);

// The longest word the command line can hold; a longer one is skipped whole.
inline constexpr std::size_t kLongestArgument = 255;

// "--version" writes this line.
inline constexpr char kVersionLine[] = "Tarvole v5.37";

}  // namespace tarvole
