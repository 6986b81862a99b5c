#pragma once
#include "state/ProgramState.h"
#include "platform/Console.h"

namespace tarvole {

// Reads the command line (CP437, words as DOS splits them) into the run's options
// and alert level. Returns false when the run is over: the help page or the
// version was shown.
bool ParseOptions(ProgramState& state, Console& console, const Text& commandLine);

// Same length: é ê è -> E, ç -> C, à -> A, ù -> U, a..z -> A..Z.
Text FoldAccentsUpper(const Text& text);

// The longest word the command line can hold; a longer one is skipped whole.
inline constexpr std::size_t kLongestArgument = 255;

// "--version" writes this line.
inline constexpr char kVersionLine[] = "Tarvole v5.37";

}  // namespace tarvole
