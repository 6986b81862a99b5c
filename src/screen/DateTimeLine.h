#pragma once
#include "platform/Console.h"
#include "platform/DosServices.h"

namespace tarvole {

// The centred French date and time line under the table.
void ShowDateTimeLine(Console& console, DosServices& dos);

}  // namespace tarvole
