#include "survey/ClassifyDrive.h"

namespace tarvole {

// Placeholder until the classifier lands.
DriveType ClassifyDrive(DosMachine&, std::uint8_t) { return FixedDrive; }

}  // namespace tarvole
