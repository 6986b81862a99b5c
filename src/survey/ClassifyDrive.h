#pragma once
#include <cstdint>

#include "platform/DosMachine.h"
#include "survey/DriveTypes.h"

namespace tarvole {

// What kind of drive stands behind a letter (1 = A:, 0 = the current drive).
DriveType ClassifyDrive(DosMachine& machine, std::uint8_t drive);

}  // namespace tarvole
