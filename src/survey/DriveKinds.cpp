/*
 * Stores each drive's kind beside the filesystem identity it was worked out for, so that a later
 * pass asks the machine again only where the two identities differ.
 */
#include "survey/DriveKinds.h"

#include "survey/ClassifyDrive.h"

namespace tarvole {

void ClassifyDrives(ProgramState& state, DosMachine& machine, DosServices& dos) {
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    const auto number = static_cast<std::uint8_t>(drive);
    DriveRecord& record = state.driveTable.At(drive);
    record.volumeIdentity = dos.QueryVolumeIdentity(number);
    record.driveType = ClassifyDrive(machine, number);
  }
}

void ClassifyChangedDrives(ProgramState& state, DosMachine& machine, DosServices& dos) {
  for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
    const auto number = static_cast<std::uint8_t>(drive);
    DriveRecord& record = state.driveTable.At(drive);
    const std::uint64_t identity = dos.QueryVolumeIdentity(number);
    // SurveyDrives notes the identity too, so this test must come first in a pass, or a changed
    // drive would keep its old kind.
    if (identity == record.volumeIdentity) continue;
    record.volumeIdentity = identity;
    record.driveType = ClassifyDrive(machine, number);
  }
}

}  // namespace tarvole
