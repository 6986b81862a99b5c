#pragma once
// The command line: the DOS options and the alert level into the program
// state; the Linux words that begin with "--" (help, the version, the reports
// and their settings) into the run's request; help and the version shown.
#include <vector>

#include "state/ProgramState.h"
#include "platform/Console.h"

namespace tarvole {

struct Report;  // driver/Reports.h

// The pause between two passes of a report stream, by default the monitor's.
inline constexpr int kDefaultReportIntervalMs = 200;

// What the command line asks of the run besides the DOS options.
struct RunRequest {
  const Report* report = nullptr;  // none: the table; of several, the last
  Text reportFile;                 // a report that replaces a file each time ("--metrics FILE")
  int intervalMs = kDefaultReportIntervalMs;  // "--interval SECONDS", for the report streams
  // Why the command line is refused, a line each (CP437); empty: it is not.
  std::vector<Text> refusal;
};

// Reads the command line (CP437, words as DOS splits them) into the run's options
// and alert level, and what else it asks into `request` when given. Returns
// false when the run is over: the help page or the version was shown, or the
// line was refused (`refusal` says why, and nothing was shown).
bool ParseOptions(ProgramState& state, Console& console, const Text& commandLine, RunRequest* request = nullptr);

// What the run will do, read as ParseOptions reads it, showing nothing: no
// report also when help or the version ends the run first.
RunRequest ReadRequest(const Text& commandLine);

// Same length: é ê è -> E, ç -> C, à -> A, ù -> U, a..z -> A..Z.
Text FoldAccentsUpper(const Text& text);

// One of the DOS words: an option of the table, a help request or a number.
bool IsDosWord(std::string_view word);

// The longest word the command line can hold; a longer one is skipped whole.
inline constexpr std::size_t kLongestArgument = 255;

// "--version" writes this line.
inline constexpr char kVersionLine[] = "Tarvole v5.37";

}  // namespace tarvole
