#include "survey/SurveyDrives.h"

namespace tarvole {

// Placeholders until the survey lands.
void SurveyDrives(ProgramState&, DosServices&) {}
Text ReadVolumeLabel(DosServices&, std::uint8_t) { return Text(11, '\xFA'); }
std::int32_t NearestWhole(long double) { return 0; }

}  // namespace tarvole
