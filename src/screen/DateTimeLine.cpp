#include "screen/DateTimeLine.h"

namespace tarvole {

// Placeholder until the date line lands.
void ShowDateTimeLine(Console&, DosServices&) {}

}  // namespace tarvole
