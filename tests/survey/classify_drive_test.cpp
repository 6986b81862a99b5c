// The drive type classifier over a scripted DOS machine: which code each kind of
// drive gets, which probe wins when several would claim a drive, and the calls
// made on the way, in their order.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fakes/FakeDosMachine.h"
#include "survey/ClassifyDrive.h"
#include "survey/classify_buffers.h"

namespace tarvole::testing {
namespace {

// The drive under test: D:, 0-based 3.
constexpr std::uint8_t kD = 4;
constexpr std::uint8_t kC0 = 2;  // C:, 0-based, as a mapping names it

// A sector of zeros with `at1F0` laid over it from offset 1F0h. Bytes past the end are cut off: a
// sector of 1F4h bytes takes only the first four of an eight-byte signature.
std::vector<std::uint8_t> Sector(std::size_t size, std::vector<std::uint8_t> at1F0 = {}) {
  std::vector<std::uint8_t> sector(size, 0);
  for (std::size_t i = 0; i < at1F0.size() && 0x1F0 + i < size; ++i) sector[0x1F0 + i] = at1F0[i];
  return sector;
}
// Eight bytes, so a sector must reach to 1F7h to hold them all.
const std::vector<std::uint8_t> kSignature{0xCD, 0x13, 0xCD, 0x14, 0xCD, 0x01, 0xCD, 0x03};

// Meets all the conditions of the Diskreet probe at once: the resident check answers, the device
// opens and D: is listed. Scenarios then take away or change one of them, so the result hangs on
// that one. No disk is added here.
void Encrypted(FakeDosMachine& m) {
  m.diskreet.residentAl = 0x01;
  m.diskreet.device = true;
  m.diskreet.encryptedDrives = {kD};
}
// Lists D: with MSCDEX but adds no disk; a scenario does that for itself.
void CdRom(FakeDosMachine& m) {
  m.mscdex.installed = true;
  m.mscdex.drives = {kD};
}
void MappedToC(FakeDosMachine& m) {
  m.doubleSpace.installed = true;
  // The index is the 1-based drive, the value the 0-based one: entry 4 holds 2, which sends D: to
  // C:. Scenarios add 80h to the value for a compressed volume.
  m.doubleSpace.mapping[kD] = kC0;
}
// A Stacker driver that names D: in its byte at 24h.
void StackerUnit(FakeDosMachine& m) {
  m.stacker.installed = true;
  m.stacker.drives = {kD};
  // The driver's list is 1-based but its unit byte is 0-based, so D: is 4 in one and 3 in the
  // other. The last argument, the unit reached through the pointer at 60h, is FFh and matches no
  // drive here, so only the byte at 24h can decide.
  m.SetStackerData(0x0040, kD - 1, 0x60, 0xFF);
}
// D: mapped to C:, an ordinary disk unless Stacker claims it.
void StackerCandidate(FakeDosMachine& m) {
  // All that the classifier needs to get as far as Stacker and be told yes. The scenarios built on
  // it break one link each and expect another code, or change the way the unit is found.
  m.AddDisk(kD);
  MappedToC(m);
  StackerUnit(m);
}

struct Scenario {
  // Also becomes the name of the test, so it must be unique and hold only characters that
  // GoogleTest accepts there: letters, digits and underscores.
  const char* name;
  std::function<void(FakeDosMachine&)> setup;
  DriveType expected;
};
// A failure names the scenario; the setup is code and the rest prints as numbers.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name << " -> " << +s.expected; }

// Each row is set up on a fresh machine and asks about D:. The groups follow the order of the
// probes. A row with "Beats" in its name lets two probes claim the drive and pins which one wins,
// so a change in the order of the probes shows up here first. The other rows change one answer at
// a time around a boundary.
const Scenario kScenarios[] = {
    // Plain disks.
    {"NoDriveBehindTheLetter", [](FakeDosMachine&) {}, NoDrive},
    {"OrdinaryHardDisk", [](FakeDosMachine& m) { m.AddDisk(kD); }, FixedDrive},
    {"RemovableDisk", [](FakeDosMachine& m) { m.AddDisk(kD).removable = true; }, RemovableDrive},
    {"RemovableQueryFails", [](FakeDosMachine& m) { m.AddDisk(kD).removableQueryFails = true; }, NoDrive},
    {"NetworkDrive", [](FakeDosMachine& m) { m.AddDisk(kD).remote = true; }, RemoteDrive},
    {"OtherDeviceBitsMeanNeitherRemoteNorSubst",
     [](FakeDosMachine& m) { m.AddDisk(kD).otherAttributeBits = 0x6FFF; }, FixedDrive},

    // Diskreet.
    {"DiskreetVolume", [](FakeDosMachine& m) { m.AddDisk(kD); Encrypted(m); }, DiskreetDrive},
    {"DiskreetSilentResidentCheckStillOpensTheDevice",
     [](FakeDosMachine& m) { m.AddDisk(kD); Encrypted(m); m.diskreet.residentAl.reset(); }, DiskreetDrive},
    {"DiskreetResidentCheckAnsweredWithZero",
     [](FakeDosMachine& m) { m.AddDisk(kD); Encrypted(m); m.diskreet.residentAl = 0x00; }, DiskreetDrive},
    {"ResidentCheckAnsweredByAnotherProgram",
     [](FakeDosMachine& m) { m.AddDisk(kD); Encrypted(m); m.diskreet.residentAl = 0xFF; }, FixedDrive},
    {"DiskreetDeviceMissing",
     [](FakeDosMachine& m) { m.AddDisk(kD); Encrypted(m); m.diskreet.device = false; }, FixedDrive},
    {"DiskreetEncryptsAnotherDrive",
     [](FakeDosMachine& m) { m.AddDisk(kD); Encrypted(m); m.diskreet.encryptedDrives = {3}; }, FixedDrive},
    {"DiskreetAnswersInTheSecondWord",
     [](FakeDosMachine& m) { m.AddDisk(kD); Encrypted(m); m.diskreet.answersInSecondWord = true; }, DiskreetDrive},
    {"DiskreetIoctlFailsAfterAnswering",
     [](FakeDosMachine& m) { m.AddDisk(kD); Encrypted(m); m.diskreet.ioctlFails = true; }, DiskreetDrive},
    {"DiskreetBeatsCdRom", [](FakeDosMachine& m) { m.AddDisk(kD); Encrypted(m); CdRom(m); }, DiskreetDrive},
    {"DiskreetWithoutAnyDisk", [](FakeDosMachine& m) { Encrypted(m); }, DiskreetDrive},

    // MSCDEX.
    {"CdRom", [](FakeDosMachine& m) { m.AddDisk(kD); CdRom(m); }, CdRomDrive},
    {"CdRomThatTheRemoteQueryCallsRemote",
     [](FakeDosMachine& m) { m.AddDisk(kD).remote = true; CdRom(m); }, CdRomDrive},
    {"CdRomBeatsSubst", [](FakeDosMachine& m) { m.AddDisk(kD).subst = true; CdRom(m); }, CdRomDrive},
    {"MscdexServesOnlyAnotherDrive",
     [](FakeDosMachine& m) { m.AddDisk(kD).remote = true; CdRom(m); m.mscdex.drives = {3}; }, RemoteDrive},
    {"DriveCheckWithoutMscdexSignature",
     [](FakeDosMachine& m) { m.AddDisk(kD); CdRom(m); m.mscdex.signature = 0x1234; }, FixedDrive},

    // SUBST, whatever the host drive is.
    {"SubstOfLocalDisk", [](FakeDosMachine& m) { m.AddDisk(kD).subst = true; }, SubstDrive},
    {"SubstOfNetworkDrive",
     [](FakeDosMachine& m) { auto& d = m.AddDisk(kD); d.subst = d.remote = true; }, SubstDrive},
    {"SubstOfRemovableDisk",
     [](FakeDosMachine& m) { auto& d = m.AddDisk(kD); d.subst = d.removable = true; }, SubstDrive},
    {"SubstOfRamDrive",
     [](FakeDosMachine& m) { auto& d = m.AddDisk(kD); d.subst = true; d.mediaType.reset(); }, SubstDrive},
    {"SubstBeatsCompressedVolume",
     [](FakeDosMachine& m) { m.AddDisk(kD).subst = true; MappedToC(m); m.doubleSpace.mapping[kD] = 0x80 | kC0; },
     SubstDrive},

    // DoubleSpace and the road to Stacker.
    {"CompressedVolume",
     [](FakeDosMachine& m) { m.AddDisk(kD); MappedToC(m); m.doubleSpace.mapping[kD] = 0x80 | kC0; },
     DoubleSpaceDrive},
    {"CompressedVolumeBeatsRemote",
     [](FakeDosMachine& m) { m.AddDisk(kD).remote = true; MappedToC(m); m.doubleSpace.mapping[kD] = 0x80 | kC0; },
     DoubleSpaceDrive},
    {"MappedToAnotherDriveAndStackerSaysYes", StackerCandidate, StackerDrive},
    {"MappedToAnotherDriveNoStackerThenFixed", [](FakeDosMachine& m) { m.AddDisk(kD); MappedToC(m); }, FixedDrive},
    {"MappedToAnotherDriveNoStackerThenRemote",
     [](FakeDosMachine& m) { m.AddDisk(kD).remote = true; MappedToC(m); }, RemoteDrive},
    {"MappedToAnotherDriveNoStackerThenNoDrive", [](FakeDosMachine& m) { MappedToC(m); }, NoDrive},
    {"MappedToItselfSkipsStacker",
     [](FakeDosMachine& m) { StackerCandidate(m); m.doubleSpace.mapping[kD] = kD - 1; }, FixedDrive},
    {"StackerWithoutDoubleSpace",
     [](FakeDosMachine& m) { StackerCandidate(m); m.doubleSpace.installed = false; }, FixedDrive},
    {"DoubleSpaceAnswersWithAnError",
     [](FakeDosMachine& m) { StackerCandidate(m); m.doubleSpace.status = 0x0001; }, FixedDrive},
    {"FirstRemoteQueryFailingOnlySkipsTheSubstTest",
     [](FakeDosMachine& m) { StackerCandidate(m); m.Disk(kD).exists = false; }, StackerDrive},

    // Inside the Stacker probe.
    {"StackerIoctlReadFails", [](FakeDosMachine& m) { StackerCandidate(m); m.stacker.drives = {3}; }, FixedDrive},
    {"StackerStatusWordNotZero", [](FakeDosMachine& m) { StackerCandidate(m); m.stacker.status = 1; }, FixedDrive},
    {"StackerVersionWordNot0201h",
     [](FakeDosMachine& m) { StackerCandidate(m); m.stacker.version = 0x0102; }, FixedDrive},
    {"StackerFlagBit6Clear",
     [](FakeDosMachine& m) { StackerCandidate(m); m.SetStackerData(0xFFBF, kD - 1, 0x60, kD - 1); }, FixedDrive},
    {"StackerUnitByteOneBasedIsAnotherDrive",
     [](FakeDosMachine& m) { StackerCandidate(m); m.SetStackerData(0x0040, kD, 0x60, kD); }, FixedDrive},
    {"StackerUnitThroughPointerAt60hFromMinorVersion4",
     [](FakeDosMachine& m) {
       // The byte at 24h is FFh and fails to match, so the unit must come through the second
       // place. With minor version 4 that is the pointer at 60h, which leads to 3, the 0-based D:.
       StackerCandidate(m);
       m.dosMinor = 4;
       m.SetStackerData(0x0040, 0xFF, 0x60, kD - 1);
     },
     StackerDrive},
    {"StackerUnitThroughPointerAt5FhBeforeMinorVersion4",
     [](FakeDosMachine& m) {
       // The other side of the limit: 5.0 has a minor version of 0, so the pointer is taken from
       // 5Fh.
       StackerCandidate(m);
       m.dosMajor = 5, m.dosMinor = 0;
       m.SetStackerData(0x0040, 0xFF, 0x5F, kD - 1);
     },
     StackerDrive},
    {"StackerPointerAt5FhUnreadFromMinorVersion4",
     [](FakeDosMachine& m) {
       // The same data as in the row above, but with minor version 22 the pointer at 5Fh is not
       // used, no unit matches and the drive falls through to an ordinary disk.
       StackerCandidate(m);
       m.dosMinor = 22;
       m.SetStackerData(0x0040, 0xFF, 0x5F, kD - 1);
     },
     FixedDrive},
    {"StackerPointerAt60hUnreadBeforeMinorVersion4",
     [](FakeDosMachine& m) {
       // In 4.1 the major version is 4 and the minor 1. The pointer at 60h stays unused, which
       // shows that the limit of 4 is held against the minor version alone.
       StackerCandidate(m);
       m.dosMajor = 4, m.dosMinor = 1;
       m.SetStackerData(0x0040, 0xFF, 0x60, kD - 1);
     },
     FixedDrive},

    // Boot signature.
    {"BootSignature", [](FakeDosMachine& m) { m.AddDisk(kD).bootSector = Sector(512, kSignature); }, BootSignatureDrive},
    {"BootSignatureBeatsRemovable",
     [](FakeDosMachine& m) { auto& d = m.AddDisk(kD); d.removable = true; d.bootSector = Sector(512, kSignature); },
     BootSignatureDrive},
    {"RemoteBeatsBootSignature",
     [](FakeDosMachine& m) { auto& d = m.AddDisk(kD); d.remote = true; d.bootSector = Sector(512, kSignature); },
     RemoteDrive},
    {"BootSignatureWithOneByteWrong",
     [](FakeDosMachine& m) { m.AddDisk(kD).bootSector = Sector(512, {0xCD, 0x13, 0xCD, 0x14, 0xCD, 0x01, 0xCD, 0x13}); },
     FixedDrive},
    {"BootSignatureOneByteEarly",
     [](FakeDosMachine& m) {
       auto& d = m.AddDisk(kD);
       d.bootSector = Sector(512);
       // The signature covers 1EFh to 1F6h, so the byte at 1F0h is already its second. A probe
       // that searched the sector instead of comparing at the fixed offset would accept it.
       std::copy(kSignature.begin(), kSignature.end(), d.bootSector.begin() + 0x1EF);
     },
     FixedDrive},
    {"BootSignatureInA2048ByteSector",
     [](FakeDosMachine& m) { m.AddDisk(kD).bootSector = Sector(2048, kSignature); }, BootSignatureDrive},
    {"SectorTooShortForTheSignature",
     [](FakeDosMachine& m) { m.AddDisk(kD).bootSector = Sector(0x1F4, kSignature); }, FixedDrive},

    // Disk parameters.
    {"FixedWithoutGenericIoctlIsARamDrive", [](FakeDosMachine& m) { m.AddDisk(kD).mediaType.reset(); }, RamDrive},
    {"RemovableWithoutGenericIoctl",
     [](FakeDosMachine& m) { auto& d = m.AddDisk(kD); d.removable = true; d.mediaType.reset(); }, RemovableDrive},
    {"MediaTypeF8", [](FakeDosMachine& m) { m.AddDisk(kD).mediaType = 0xF8; }, MediaTypeF8Drive},
    {"MediaTypeF8BeatsMediaIdFD",
     [](FakeDosMachine& m) { auto& d = m.AddDisk(kD); d.mediaType = 0xF8; d.mediaId = 0xFD; d.dpbByte0B = 0x0C; },
     MediaTypeF8Drive},
    {"MediaIdFDWithDpbByte0BNot2",
     [](FakeDosMachine& m) { auto& d = m.AddDisk(kD); d.mediaId = 0xFD; d.dpbByte0B = 0x0C; }, FatIdFDDrive},
    {"MediaIdFDWithDpbByte0BOf2",
     [](FakeDosMachine& m) { auto& d = m.AddDisk(kD); d.mediaId = 0xFD; d.dpbByte0B = 0x02; }, FixedDrive},
    {"MediaIdFDAndTheDpbFails",
     [](FakeDosMachine& m) { auto& d = m.AddDisk(kD); d.mediaId = 0xFD; d.dpbByte0B.reset(); }, FixedDrive},
    // Failing calls leave DS:BX as it was: pointing at an FDh that must not be read.
    {"AllocationInformationFails",
     [](FakeDosMachine& m) {
       auto& d = m.AddDisk(kD);
       // Without a media id the allocation call fails. The parameter block byte of 0Ch is set so
       // that reading the stale FDh would show: together the two would give FatIdFDDrive, as in
       // the row for FDh with a byte other than 2.
       d.mediaId.reset();
       d.dpbByte0B = 0x0C;
       m.PokeByte({0, 0}, 0xFD);
     },
     FixedDrive},
    {"MediaIdFEIsAnOrdinaryDisk",
     [](FakeDosMachine& m) { auto& d = m.AddDisk(kD); d.mediaId = 0xFE; d.dpbByte0B = 0x0C; }, FixedDrive},
};

// Carries no state of its own. Both tests below build their machine afresh for each scenario, so
// nothing passes from one row to another.
class ClassifyDriveScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(ClassifyDriveScenario, GivesItsCode) {
  const Scenario& s = GetParam();
  FakeDosMachine machine;
  s.setup(machine);
  EXPECT_EQ(ClassifyDrive(machine, kD), s.expected);
  // The Diskreet probe opens a device on the way, and whatever the outcome its handle must be
  // closed again.
  EXPECT_EQ(machine.OpenHandleCount(), 0u);
  // Runs for each scenario, as the rows reach different drivers and one row alone does not make
  // all the calls.
  ExpectBuffersOfTheirSizes(machine);
}

// Argument 0 stands for the current drive. With D: made current, the answer must be the same as
// for D: by number, and the machine must be asked for the current drive before anything else.
TEST_P(ClassifyDriveScenario, GivesTheSameCodeAsTheCurrentDrive) {
  const Scenario& s = GetParam();
  FakeDosMachine machine;
  s.setup(machine);
  machine.currentDrive = kD;
  EXPECT_EQ(ClassifyDrive(machine, 0), s.expected);
  // Stops the test here if no call was made, since front() of an empty vector is undefined.
  ASSERT_FALSE(machine.calls.empty());
  EXPECT_EQ(machine.calls.front().Name(), "CurrentDrive");
}

INSTANTIATE_TEST_SUITE_P(Drives, ClassifyDriveScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& scenario) { return std::string(scenario.param.name); });

// Every service is asked once in its turn, the remote query twice, when nothing
// claims the drive before the drive parameter block.
struct Walk {
  // 0 for the current drive, or the 1-based drive itself.
  std::uint8_t argument;
  // The calls expected before the list shared by both cases: the question for the current drive,
  // or none.
  std::vector<std::string> leading;
};
// Serves both as the test's name and as the printed form of the parameter.
std::string WalkName(std::uint8_t argument) { return argument == 0 ? "CurrentDrive" : "DriveD"; }
void PrintTo(const Walk& w, std::ostream* os) { *os << WalkName(w.argument); }

class ClassifyDriveWalk : public ::testing::TestWithParam<Walk> {};

// Each service is present but declines D:, so the classifier has to go through to the end.
// Diskreet, MSCDEX and Stacker know only drive 3, which is C:, the DoubleSpace mapping to C: opens
// the way to Stacker, and the boot sector holds no signature.
TEST_P(ClassifyDriveWalk, AsksEveryServiceInOrder) {
  FakeDosMachine machine;
  machine.currentDrive = kD;
  machine.diskreet.device = true;
  machine.diskreet.encryptedDrives = {3};
  machine.mscdex.installed = true;
  machine.mscdex.drives = {3};
  MappedToC(machine);
  machine.stacker.installed = true;
  machine.stacker.drives = {3};
  FakeDisk& disk = machine.AddDisk(kD);
  disk.bootSector = Sector(512);
  // A media id of FDh is what makes the classifier ask for the drive parameter block; the value 2
  // there still leaves the drive an ordinary fixed disk.
  disk.mediaId = 0xFD;
  disk.dpbByte0B = 0x02;

  EXPECT_EQ(ClassifyDrive(machine, GetParam().argument), FixedDrive);
  std::vector<std::string> expected = GetParam().leading;
  // The number after a name is what the call received, and the services count differently: MSCDEX,
  // DoubleSpace and the absolute read take D: as 3, the DOS calls as 4, and 5 is the handle from
  // the open. The first remote query serves the SUBST test, the second the remote test, with
  // DoubleSpace and Stacker between them.
  for (const char* name : {"DiskreetCheck", "Open @DSKREET", "IoctlWrite 5", "Close 5", "MscdexCheck",
                           "MscdexDrive 3", "RemoteQuery 4", "DoubleSpaceMap 3", "IoctlRead 4", "RemoteQuery 4",
                           "AbsoluteRead 3", "RemovableQuery 4", "GenericIoctl 4", "AllocationInfo 4",
                           "DriveParameterBlock 4"})
    expected.push_back(name);
  EXPECT_EQ(machine.CallNames(), expected);
}

INSTANTIATE_TEST_SUITE_P(Drives, ClassifyDriveWalk,
                         ::testing::Values(Walk{kD, {}}, Walk{0, {"CurrentDrive"}}),
                         [](const ::testing::TestParamInfo<Walk>& walk) { return WalkName(walk.param.argument); });

// Looks at the contents of the requests rather than at the answers. The device opens but encrypts
// nothing, D: is mapped to C: and its sector is blank, so one classification reaches all six calls
// examined here. The code it returns does not matter.
TEST(ClassifyDrive, HandsTheDriversTheRequestsTheyExpect) {
  FakeDosMachine machine;
  machine.diskreet.device = true;
  MappedToC(machine);
  machine.AddDisk(kD).bootSector = Sector(512);
  ClassifyDrive(machine, kD);

  // Finds the first call with that name, or null. The pointers lead into machine.calls and stay
  // valid because the machine is not called again after they are taken.
  const auto entry = [&](const std::string& name) -> const FakeCall* {
    for (const FakeCall& call : machine.calls)
      if (call.Name() == name) return &call;
    return nullptr;
  };
  const FakeCall* diskreet = entry("IoctlWrite 5");
  const FakeCall* open = entry("Open @DSKREET");
  const FakeCall* stacker = entry("IoctlRead 4");
  const FakeCall* generic = entry("GenericIoctl 4");
  const FakeCall* read = entry("AbsoluteRead 3");
  const FakeCall* mapping = entry("DoubleSpaceMap 3");
  // Must come before the checks, which follow these pointers. A call that was never made fails
  // here instead of crashing the test.
  ASSERT_TRUE(diskreet && open && stacker && generic && read && mapping);
  // Comparing whole vectors pins the length as well as the bytes: 11 here, 12 for Stacker and 40
  // for the generic request. CX is checked apart from it, being 7 for this buffer of 11.
  EXPECT_EQ(diskreet->buffer, (std::vector<std::uint8_t>{0xFF, 0x12, 0, 0, 0, 0, 0x44, 0, 0, 0, 0}));
  EXPECT_EQ(diskreet->registers.cx, 7);
  EXPECT_EQ(diskreet->registers.si, 0x6463);
  EXPECT_EQ(diskreet->registers.di, 0x4E55);
  // Function 3Dh with access mode 2 opens for reading and writing.
  EXPECT_EQ(open->registers.ax, 0x3D02);
  // DOS takes a file name up to its zero byte, so the terminator must be part of the buffer.
  EXPECT_EQ(open->buffer.back(), 0);

  EXPECT_EQ(stacker->buffer, (std::vector<std::uint8_t>{0x55, 0xAA, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                       0xFF, 0xFF}));
  EXPECT_EQ(stacker->registers.cx, 12);

  // The block is handed over zeroed. CX names the request: category 08h, function 60h, which reads
  // a disk's device parameters.
  EXPECT_EQ(generic->buffer, std::vector<std::uint8_t>(40, 0));
  EXPECT_EQ(generic->registers.cx, 0x0860);

  // CX of FFFFh tells INT 25h that the request is in a packet of ten bytes instead of in the
  // registers.
  EXPECT_EQ(read->registers.cx, 0xFFFF);
  ASSERT_EQ(read->buffer.size(), 10u);
  // Sector 0 as four bytes, then a count of 1 as two, low byte first. The last four bytes are the
  // address of the sector buffer and are left out of the comparison.
  EXPECT_EQ(std::vector<std::uint8_t>(read->buffer.begin(), read->buffer.begin() + 6),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0}));

  EXPECT_EQ(mapping->registers.bx, 0x0001);
}

// Opened, written to, closed: whatever the write did and whatever it answered.
struct DiskreetCase {
  // Independent of `encrypted`: the fake can put its answer in the buffer and still report the
  // call as failed.
  bool ioctlFails;
  bool encrypted;
};
std::string DiskreetName(const DiskreetCase& c) {
  return std::string(c.ioctlFails ? "IoctlFails" : "IoctlAnswers") + (c.encrypted ? "Encrypted" : "Plain");
}
void PrintTo(const DiskreetCase& c, std::ostream* os) { *os << DiskreetName(c); }

class DiskreetHandle : public ::testing::TestWithParam<DiskreetCase> {};

TEST_P(DiskreetHandle, IsClosedRightAfterTheIoctl) {
  FakeDosMachine machine;
  machine.diskreet.device = true;
  machine.diskreet.ioctlFails = GetParam().ioctlFails;
  if (GetParam().encrypted) machine.diskreet.encryptedDrives = {kD};
  // The expected result is `encrypted` alone. The probe goes by the answer in the buffer, not by
  // whether the call reported success.
  EXPECT_EQ(ProbeDiskreet(machine, kD), GetParam().encrypted);
  // The exact list shows that the close comes directly after the write in all four cases,
  // including those where the write fails.
  EXPECT_EQ(machine.CallNames(),
            (std::vector<std::string>{"DiskreetCheck", "Open @DSKREET", "IoctlWrite 5", "Close 5"}));
  EXPECT_EQ(machine.OpenHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, DiskreetHandle,
                         ::testing::Values(DiskreetCase{false, false}, DiskreetCase{false, true},
                                           DiskreetCase{true, false}, DiskreetCase{true, true}),
                         [](const ::testing::TestParamInfo<DiskreetCase>& c) { return DiskreetName(c.param); });

TEST(ProbeDiskreet, ClosesNothingWhenTheDeviceDoesNotOpen) {
  FakeDosMachine machine;
  // The resident check passes, but the device is not there, so the open fails. No handle exists
  // then, and neither a write nor a close may follow.
  machine.diskreet.residentAl = 0x01;
  EXPECT_FALSE(ProbeDiskreet(machine, kD));
  EXPECT_EQ(machine.CallNames(), (std::vector<std::string>{"DiskreetCheck", "Open @DSKREET"}));
}

TEST(ProbeDiskreet, StopsBeforeTheOpenWhenAnotherProgramAnswers) {
  FakeDosMachine machine;
  Encrypted(machine);
  // All else is ready to say yes, so the resident answer alone stops the probe. Silence, 0 and 1
  // let it go on, as the scenarios show; 2 here and FFh there do not.
  machine.diskreet.residentAl = 0x02;
  EXPECT_FALSE(ProbeDiskreet(machine, kD));
  EXPECT_EQ(machine.CallNames(), (std::vector<std::string>{"DiskreetCheck"}));
}

TEST(ClassifyDrive, AsksNoMscdexDriveCheckWithoutCdRomLetters) {
  // Covers MSCDEX being absent and MSCDEX being installed with no drive letters. The drive check
  // must be left out in both.
  for (const bool installed : {false, true}) {
    FakeDosMachine machine;
    machine.mscdex.installed = installed;
    machine.AddDisk(kD);
    EXPECT_EQ(ClassifyDrive(machine, kD), FixedDrive);
    // rfind with position 0 matches only at the start, so this rejects the call for whatever drive
    // number follows the name.
    for (const std::string& name : machine.CallNames()) EXPECT_NE(name.rfind("MscdexDrive", 0), 0u) << name;
  }
}

// The Stacker driver is only asked about a drive that DoubleSpace sends to
// another drive without calling it compressed.
TEST(ClassifyDrive, AsksStackerOnlyAboutADriveMappedToAnother) {
  // Each tweak breaks one condition of a drive that Stacker would otherwise claim: no mapping
  // service, a mapping of D: to itself (3), one marked compressed (82h), and a status other than
  // zero.
  const std::vector<std::pair<const char*, std::function<void(FakeDosMachine&)>>> cases = {
      {"no DoubleSpace", [](FakeDosMachine& m) { m.doubleSpace.installed = false; }},
      {"mapped to itself", [](FakeDosMachine& m) { m.doubleSpace.mapping[kD] = kD - 1; }},
      {"compressed", [](FakeDosMachine& m) { m.doubleSpace.mapping[kD] = 0x80 | kC0; }},
      {"DoubleSpace error", [](FakeDosMachine& m) { m.doubleSpace.status = 0x0100; }},
  };
  for (const auto& [name, tweak] : cases) {
    SCOPED_TRACE(name);
    FakeDosMachine machine;
    StackerCandidate(machine);
    // Must follow StackerCandidate, which sets the same fields.
    tweak(machine);
    EXPECT_NE(ClassifyDrive(machine, kD), StackerDrive);
    // The result alone would not show a needless question, so the list of calls is searched for
    // the one Stacker gets about D:.
    for (const std::string& call : machine.CallNames()) EXPECT_NE(call, "IoctlRead 4");
  }
}

// The byte at 24h decides without asking DOS its version.
TEST(ProbeStacker, ReadsTheSecondUnitOnlyWhenTheFirstDoesNotMatch) {
  FakeDosMachine machine;
  StackerUnit(machine);
  EXPECT_TRUE(ProbeStacker(machine, kD));
  for (const std::string& call : machine.CallNames()) EXPECT_NE(call, "DosVersion");

  FakeDosMachine other;
  StackerUnit(other);
  // 07h names another drive, so the probe must go on to the pointer. The test sets no DOS version
  // and counts on the fake's default selecting the pointer at 60h.
  other.SetStackerData(0x0040, 0x07, 0x60, kD - 1);
  EXPECT_TRUE(ProbeStacker(other, kD));
  // The version is asked last: the reads through the pointer that follow it do not appear as
  // calls.
  EXPECT_EQ(other.CallNames().back(), "DosVersion");
}

// A: and B: are never read, whatever their disks hold.
TEST(ClassifyDrive, NeverReadsTheBootSectorOfAOrB) {
  for (const std::uint8_t drive : {std::uint8_t{1}, std::uint8_t{2}}) {
    FakeDosMachine machine;
    // The signature would make the drive a BootSignatureDrive if the sector were read, so the
    // plain FixedDrive shows that it was not.
    machine.AddDisk(drive).bootSector = Sector(512, kSignature);
    EXPECT_EQ(ClassifyDrive(machine, drive), FixedDrive);
    for (const std::string& call : machine.CallNames()) EXPECT_NE(call.rfind("AbsoluteRead", 0), 0u) << call;
  }
}

struct FloppyCase {
  // The value of the setting under test; just 1 opens A: and B: to the probe.
  std::uint8_t floppyBootProbe;
  // 0-based, as ProbeBootSignature takes it: 0 is A:.
  std::uint8_t drive0;
  bool reads;
};
std::string FloppyName(const FloppyCase& c) {
  // The plus turns the byte into an int, so {0xFF, 0} is named Setting255DriveA.
  return "Setting" + std::to_string(+c.floppyBootProbe) + "Drive" + static_cast<char>('A' + c.drive0);
}
void PrintTo(const FloppyCase& c, std::ostream* os) { *os << FloppyName(c) << (c.reads ? " reads" : " skips"); }

class FloppyBootProbe : public ::testing::TestWithParam<FloppyCase> {};

TEST_P(FloppyBootProbe, OnlyTheValue1LetsTheProbeReadAOrB) {
  const FloppyCase& c = GetParam();
  FakeDosMachine machine;
  // AddDisk counts from 1 and the probe from 0, hence the added 1. The signature is there in each
  // case, so a false result can only mean that the probe held back.
  machine.AddDisk(static_cast<std::uint8_t>(c.drive0 + 1)).bootSector = Sector(512, kSignature);
  ClassifierSettings settings;
  settings.floppyBootProbe = c.floppyBootProbe;
  EXPECT_EQ(ProbeBootSignature(machine, c.drive0, settings), c.reads);
  // One read when it is allowed, and when it is not, no call at all.
  EXPECT_EQ(machine.calls.size(), c.reads ? 1u : 0u);
}

// 2 and FFh show that the setting is compared with 1 and not merely tested for zero. The last case
// is C:, which is read although the setting is 0.
INSTANTIATE_TEST_SUITE_P(Settings, FloppyBootProbe,
                         ::testing::Values(FloppyCase{0, 0, false}, FloppyCase{0, 1, false},
                                           FloppyCase{2, 1, false}, FloppyCase{0xFF, 0, false},
                                           FloppyCase{1, 0, true}, FloppyCase{1, 1, true},
                                           FloppyCase{0, 2, true}),
                         [](const ::testing::TestParamInfo<FloppyCase>& c) { return FloppyName(c.param); });

TEST(ClassifyDrive, FindsNoDriveOnABareMachine) {
  FakeDosMachine machine;
  // 0 is the current drive, 1 to 26 are A: to Z:.
  for (std::uint8_t drive = 0; drive <= 26; ++drive) EXPECT_EQ(ClassifyDrive(machine, drive), NoDrive) << +drive;
  EXPECT_EQ(machine.OpenHandleCount(), 0u);
}

// The answers of one letter do not leak into the next: nothing is kept.
TEST(ClassifyDrive, GivesEachDriveOfOneMachineItsOwnCode) {
  FakeDosMachine machine;
  machine.AddDisk(3);
  machine.AddDisk(4).remote = true;
  machine.AddDisk(5).mediaType.reset();
  // CdRom and Encrypted both name D:, so their drive lists are replaced after the call, with F:
  // and G:. Done the other way round, D: would be claimed by Diskreet and no longer come out as
  // remote.
  CdRom(machine);
  machine.mscdex.drives = {6};
  machine.AddDisk(6);
  Encrypted(machine);
  machine.diskreet.encryptedDrives = {7};
  machine.AddDisk(7);
  std::vector<DriveType> codes;
  // From C: to H:. No disk was added for H:, so the last code must be NoDrive even right after a
  // drive that Diskreet claimed.
  for (std::uint8_t drive = 3; drive <= 8; ++drive) codes.push_back(ClassifyDrive(machine, drive));
  EXPECT_EQ(codes, (std::vector<DriveType>{FixedDrive, RemoteDrive, RamDrive, CdRomDrive, DiskreetDrive, NoDrive}));
}

// Checks the fake itself. The classifier tells an absent program by its registers coming back
// unchanged, so a fake that altered them without being installed would make the other tests here
// prove nothing.
TEST(FakeDosMachine, LeavesAnUnansweredMultiplexCallAsItWas) {
  FakeDosMachine machine;
  for (const std::uint16_t ax : {std::uint16_t{0xFE00}, std::uint16_t{0x1500}, std::uint16_t{0x150B},
                                 std::uint16_t{0x4A11}, std::uint16_t{0x1234}}) {
    Registers r;
    // The registers get different values, so that one copied into another would be noticed as well
    // as one that was cleared.
    r.ax = ax;
    r.bx = 0x0001;
    r.cx = 0x0203;
    r.dx = 0x0405;
    r.si = 0x4443;
    r.di = 0x4E55;
    const Registers before = r;
    machine.Int2F(r);
    EXPECT_EQ(r.ax, before.ax);
    EXPECT_EQ(r.bx, before.bx);
    EXPECT_EQ(r.cx, before.cx);
    EXPECT_EQ(r.dx, before.dx);
    EXPECT_EQ(r.carry, before.carry);
  }
}

}  // namespace
}  // namespace tarvole::testing
