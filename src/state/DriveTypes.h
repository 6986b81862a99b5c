#pragma once
// The numbers the classifier gives the kinds of drive; what each kind means to
// the table and the reports is in DriveKinds.h.
#include "state/ProgramState.h"

namespace tarvole {

// The classifier's answers. 7 is never given.
enum DriveTypeCode : DriveType {
  NoDrive = 0,
  FixedDrive = 1,
  RemovableDrive = 2,
  RemoteDrive = 3,
  CdRomDrive = 4,
  DoubleSpaceDrive = 5,
  SubstDrive = 6,
  BootSignatureDrive = 8,
  RamDrive = 9,
  MediaTypeF8Drive = 10,
  FatIdFDDrive = 11,
  DiskreetDrive = 12,
  StackerDrive = 13,
};

}  // namespace tarvole
