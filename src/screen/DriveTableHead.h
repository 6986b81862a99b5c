#pragma once
// The top of the drive table: border, column titles and the line under them.
#include "platform/Console.h"

namespace tarvole {

// The top border, the column titles (first letters in white) and the separator
// under them: three lines of 79 characters.
void WriteTableHead(Console& console, bool numericPercent);

}  // namespace tarvole
