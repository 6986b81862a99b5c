#pragma once
// The drive type classifier: what kind of drive stands behind a letter, asked
// of DOS and its drivers through the DOS machine.
#include <cstdint>
#include <string_view>

#include "platform/DosMachine.h"
#include "platform/DosServices.h"
#include "state/DriveTypes.h"

namespace tarvole {

// Fixed for the whole run: nothing in the program changes them, so a run's
// classifier only ever uses the defaults.
struct ClassifierSettings {
  // Only the value 1 lets the boot-sector probe read A: and B:, whose drives
  // would otherwise spin up (or ask for a disk) for nothing.
  std::uint8_t floppyBootProbe = 0;
  std::string_view DiskreetDeviceName = dos::kDiskreetDeviceName;
};

// The kind of each drive, C: to Z:, into the drive table, before the first
// survey, noting which filesystem each kind is for (QueryVolumeIdentity).
void ClassifyDrives(ProgramState& state, DosMachine& machine, DosServices& dos);
// At the start of a later pass: the drives whose filesystem is not the one
// noted (one that came, went or changed since) classified again; a drive whose
// filesystem stays keeps its kind, and a host that cannot tell filesystems
// apart leaves every kind as it is.
void ClassifyChangedDrives(ProgramState& state, DosMachine& machine, DosServices& dos);

// What kind of drive stands behind a letter (1 = A:, 0 = the current drive).
DriveType ClassifyDrive(DosMachine& machine, std::uint8_t drive);
DriveType ClassifyDrive(DosMachine& machine, std::uint8_t drive, const ClassifierSettings& settings);

// Whether Diskreet says drive `drive` (1 = A:) is one of its encrypted volumes.
// The device handle it opens is closed before it answers.
bool ProbeDiskreet(DosMachine& machine, std::uint8_t drive, const ClassifierSettings& settings = {});
// Whether the Stacker driver names drive `drive` (1 = A:) as one of its units.
bool ProbeStacker(DosMachine& machine, std::uint8_t drive);
// Whether sector 0 of drive `drive0` (0 = A:) carries the boot signature.
bool ProbeBootSignature(DosMachine& machine, std::uint8_t drive0, const ClassifierSettings& settings = {});

}  // namespace tarvole
