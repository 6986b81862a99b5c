// The table's facts counted from the state: each kind of drive's look, count and
// band as the kinds table gives them, host labels over them, every kind named,
// and the one duplicate rule with the twins it sets aside.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "state/AlertLevel.h"
#include "state/DriveKinds.h"
#include "state/ProgramState.h"
#include "survey/CountTableFacts.h"

namespace tarvole::testing {
namespace {

ProgramState DefaultState() {
  ProgramState state;
  SetDefaultOptions(state);
  return state;
}

DriveRecord& Put(ProgramState& state, char letter, std::int64_t freeBytes, std::int64_t sizeBytes,
                 const Text& label, DriveType type = FixedDrive) {
  DriveRecord& record = state.driveTable.At(letter - 'A' + 1);
  record.freeBytes = freeBytes;
  record.sizeBytes = sizeBytes;
  record.usedBytes = sizeBytes - freeBytes;
  record.label = label;
  record.driveType = type;
  return record;
}

TEST(TableFacts, EachKindHasItsLookCountAndBandAndAHostLabelGreysMostOfThem) {
  const struct {
    DriveType type;
    bool host;
    int letterColour, labelColour;
    bool counted;
    bool banded;  // 1 000 free bytes: alert when banded
  } cases[] = {
      {FixedDrive, false, 7, 7, true, true},     {FixedDrive, true, 8, 8, false, false},
      {RemovableDrive, false, 15, 7, true, true}, {RemovableDrive, true, 15, 7, false, false},
      {RemoteDrive, false, 2, 7, true, true},     {RemoteDrive, true, 2, 7, false, false},
      {CdRomDrive, false, 13, 7, false, false},   {CdRomDrive, true, 8, 7, false, false},
      {RamDrive, false, 9, 7, false, false},      {RamDrive, true, 8, 8, false, false},
      {SubstDrive, false, 7, 7, true, true},      {StackerDrive, true, 8, 8, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(KindOf(c.type).reportName) + (c.host ? " host" : ""));
    ProgramState state = DefaultState();
    state.options.showAll = true;
    Put(state, 'C', 1000, 100000000, c.host ? "HOTE C" : "DISQUE", c.type);
    const TableFacts facts = CountTableFacts(state);
    const RowFacts& row = facts.At(3);
    EXPECT_TRUE(row.drawn);
    EXPECT_EQ(row.look.hostRow, c.host);
    EXPECT_EQ(row.look.cdromRow, c.type == CdRomDrive);
    EXPECT_EQ(row.look.letterColour, c.letterColour);
    EXPECT_EQ(row.look.labelColour, c.labelColour);
    EXPECT_EQ(row.counted, c.counted);
    EXPECT_EQ(row.band, c.banded ? Band::Alert : Band::None);
  }
}

TEST(TableFacts, EveryCodeTheClassifierGivesHasARowOfItsOwn) {
  std::set<std::string_view> names;
  for (int code = 0; code <= 13; ++code) {
    if (code == 7) continue;  // never given
    const DriveKind& kind = KindOf(static_cast<DriveType>(code));
    EXPECT_EQ(kind.code, code);
    EXPECT_TRUE(names.insert(kind.reportName).second) << kind.reportName;
    EXPECT_FALSE(kind.words.empty());
  }
  EXPECT_EQ(KindOf(7).reportName, "Unknown");
  EXPECT_EQ(KindOf(200).reportName, "Unknown");
  EXPECT_TRUE(KindOf(200).counted && KindOf(200).banded) << "an unknown kind is drawn as an ordinary drive";
}

TEST(TableFacts, TheLowestLetterStandsForAVolumeItsTwinsGetNoRow) {
  ProgramState state = DefaultState();
  Put(state, 'C', 100, 1000, "SYSTEME");
  Put(state, 'D', 200, 1000, "SYSTEME");  // the same volume, whatever its free space
  Put(state, 'E', 100, 1000, "AUTRE");    // same size, another label
  Put(state, 'F', 100, 1000, "SYSTEME", CdRomDrive);  // a disc drive keeps its row of dots
  Put(state, 'G', 0, 0, "SYSTEME");       // nothing to show: no twin
  Put(state, 'H', 0, 0, "SYSTEME");
  Put(state, 'I', -1, -1, "SYSTEME");
  const TableFacts facts = CountTableFacts(state);
  const struct {
    char letter;
    std::optional<int> twinOf;
    bool drawn;
  } expected[] = {{'C', std::nullopt, true}, {'D', 3, false},            {'E', std::nullopt, true},
                  {'F', 3, true},            {'G', std::nullopt, false}, {'H', std::nullopt, false},
                  {'I', std::nullopt, false}};
  for (const auto& e : expected) {
    SCOPED_TRACE(std::string(1, e.letter));
    const RowFacts& row = facts.At(e.letter - 'A' + 1);
    EXPECT_EQ(row.duplicateOf, e.twinOf);
    EXPECT_EQ(row.drawn, e.drawn);
  }
  EXPECT_EQ(facts.totals.rowCount, 3);
  EXPECT_EQ(facts.totals.totalSize, 2000.0) << "the volume counted once";
  EXPECT_EQ(facts.totals.totalFree, 200.0);
}

// Where the host names each drive's filesystem, that name alone says whether
// two letters show one volume: two data disks made alike (same size, no label)
// are two, and one filesystem under two letters is one even when a figure
// moved between the two readings.
TEST(TableFacts, TheHostsFilesystemsDecideWhatIsOneVolume) {
  ProgramState state = DefaultState();
  const Text dots(11, '\xFA');
  Put(state, 'C', 400, 1000, dots).volumeIdentity = 11;
  Put(state, 'D', 0, 1000, dots).volumeIdentity = 12;   // a twin disk, full
  Put(state, 'E', 390, 1010, dots).volumeIdentity = 11;  // C:'s filesystem again
  Put(state, 'F', 10, 1000, "DONNEES").volumeIdentity = 13;
  Put(state, 'G', 10, 1000, "DONNEES");  // one the host cannot tell: not F:'s
  Put(state, 'H', 10, 1000, "DONNEES");  // ... but G:'s, as DOS would say
  const TableFacts facts = CountTableFacts(state);
  const struct {
    char letter;
    std::optional<int> twinOf;
  } expected[] = {{'C', std::nullopt}, {'D', std::nullopt}, {'E', 3},
                  {'F', std::nullopt}, {'G', std::nullopt}, {'H', 7}};
  for (const auto& e : expected) {
    SCOPED_TRACE(std::string(1, e.letter));
    const RowFacts& row = facts.At(e.letter - 'A' + 1);
    EXPECT_EQ(row.duplicateOf, e.twinOf);
    EXPECT_EQ(row.drawn, !e.twinOf);
    EXPECT_EQ(row.counted, !e.twinOf);
  }
  EXPECT_EQ(facts.At('D' - 'A' + 1).band, Band::Alert) << "the full twin is in alert, not set aside";
  EXPECT_EQ(facts.totals.totalSize, 4000.0);
  EXPECT_EQ(facts.totals.totalFree, 420.0);
}

}  // namespace
}  // namespace tarvole::testing
