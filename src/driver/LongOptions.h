#pragma once
// The words of the command line that begin with "--", in any letter case: help,
// the version, the reports and the settings of their run. A word that is none
// of them is refused, with the lines that say so.
#include <cstddef>
#include <span>
#include <string_view>

#include "driver/Options.h"

namespace tarvole {

enum class LongOutcome { GoOn, Help, Version, Refused };

bool IsLongWord(std::string_view word);

// Examines words[at], a long word; one that takes a value may take the word
// after it too, and then moves `at` on to it.
LongOutcome ExamineLongWord(std::span<const std::string_view> words, std::size_t& at, RunRequest& request);

}  // namespace tarvole
