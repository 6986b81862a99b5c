#pragma once
// The command line as DOS gave it: one CP437 text.
#include "platform/Text.h"

namespace tarvole {

// What a character with no CP437 text form, and every byte that is not valid
// UTF-8, becomes: A8h, the inverted question mark. It is above 32, so it never
// splits a word, and it is no letter, digit, sign, "$", "/" or "?", nor one of the
// accented letters that fold to a capital, so no option, number or help request
// can ever match a word that holds it.
inline constexpr unsigned char kNoCp437Form = 0xA8;

// The arguments after the program name, joined with one blank each and turned
// from UTF-8 into CP437. ASCII passes unchanged, control bytes included: they
// separate words as DOS separates them.
Text CommandLineFromArguments(int argc, char** argv);

}  // namespace tarvole
