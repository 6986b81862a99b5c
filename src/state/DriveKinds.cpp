#include "state/DriveKinds.h"

namespace tarvole {
namespace {

// The letter colours are those of the help page's legend: 15 removable, 2
// remote, 13 CD-ROM, 9 RAM drive, 8 host, 7 the others.
constexpr DriveKind kDriveKinds[] = {
    // code, report name, words, letter colour, host letter and label colours, counted, banded, disc
    {NoDrive,            "NoDrive",            "-",                    7,  8,  8, true,  true,  false},
    {FixedDrive,         "FixedDrive",         "fixe",                 7,  8,  8, true,  true,  false},
    {RemovableDrive,     "RemovableDrive",     "amovible",             15, 15, 7, true,  true,  false},
    {RemoteDrive,        "RemoteDrive",        "r\x82seau",            2,  2,  7, true,  true,  false},
    {CdRomDrive,         "CdRomDrive",         "CD-ROM",               13, 8,  7, false, false, true},
    {DoubleSpaceDrive,   "DoubleSpaceDrive",   "compress\x82",         7,  8,  8, true,  true,  false},
    {SubstDrive,         "SubstDrive",         "sous-r\x82pertoire",   7,  8,  8, true,  true,  false},
    {BootSignatureDrive, "BootSignatureDrive", "signature d'amorce",   7,  8,  8, true,  true,  false},
    {RamDrive,           "RamDrive",           "RAM",                  9,  8,  8, false, false, false},
    {MediaTypeF8Drive,   "MediaTypeF8Drive",   "m\x82" "dia F8",       7,  8,  8, true,  true,  false},
    {FatIdFDDrive,       "FatIdFDDrive",       "FAT FD",               7,  8,  8, true,  true,  false},
    {DiskreetDrive,      "DiskreetDrive",      "chiffr\x82",           7,  8,  8, true,  true,  false},
    {StackerDrive,       "StackerDrive",       "compress\x82 Stacker", 7,  8,  8, true,  true,  false},
};

constexpr DriveKind kUnknownKind = {0xFF, "Unknown", "-", 7, 8, 8, true, true, false};

}  // namespace

const DriveKind& KindOf(DriveType code) {
  for (const DriveKind& kind : kDriveKinds) {
    if (kind.code == code) return kind;
  }
  return kUnknownKind;
}

}  // namespace tarvole
