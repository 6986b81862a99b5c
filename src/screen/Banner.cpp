#include "screen/Banner.h"

namespace tarvole {

// Placeholders until the banner lands.
void ShowBanner(const ProgramState&, Console&) {}
void ShowGreeting(Console&, DosServices&) {}

}  // namespace tarvole
