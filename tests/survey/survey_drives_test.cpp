// The survey's measurements, rounding, labels and host rule, drive by drive.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "state/ProgramState.h"
#include "fakes/FakeDosServices.h"
#include "survey/SurveyDrives.h"

namespace tarvole::testing {
namespace {

// These tests run SurveyDrives, ReadVolumeLabel and NearestWhole against a fake set of DOS
// services and compare the results with worked values. Most add a drive or two, start from
// DefaultState, change the options under test, run the survey and read the record back by drive
// number, where 1 is A and 3 is C. The fake logs its calls as text, which lets the tests check the
// order of the queries as well as the results.
const Text kDottedLabel(11, '\xFA');

// SetDefaultOptions has to run before a test changes an option, or it could undo the change. The
// test without numeric mode relies on numericPercent being off here.
ProgramState DefaultState() {
  ProgramState state;
  SetDefaultOptions(state);
  return state;
}

// The first two fields are what the fake reports, the other three what the survey must make of it.
// Cells are tenths of the drive.
struct MeasureCase {
  std::int64_t freeBytes;
  std::int64_t sizeBytes;
  std::int64_t usedBytes;
  std::int32_t usedCells;
  std::int32_t freePercent;
};

// Used cells are ten less the rounded free cells: 1 of 4 free is 2.5 cells, which rounds to 2 and
// leaves 8. Used bytes are the plain difference and may go negative, as with 300 free of 100,
// while cells and percent are held to their ranges.
TEST(SurveyDrives, RoundsCellsAndPercentTiesToEven) {
  const MeasureCase cases[] = {
      {0, 100, 100, 10, 0},
      {100, 100, 0, 0, 100},
      {1, 4, 3, 8, 25},        // 2.5 cells free give 2
      {35, 100, 65, 6, 35},    // 3.5 give 4
      {45, 100, 55, 6, 45},    // 4.5 give 4
      {1, 40, 39, 10, 2},      // 2.5 % gives 2
      {23, 40, 17, 4, 58},     // exactly 57.5 after the two roundings
      {1, 200, 199, 10, 0},    // 0.5 % gives 0
      {199, 200, 1, 0, 100},   // 99.5 % gives 100
      {-1, -1, 0, 0, 100},     // no drive: the quotient is exactly 1
      {5, 0, -5, 10, 0},       // an existing drive of no size shows as full
      {-1, 100, 101, 10, 0},   // free space unknown on a drive with a size
      {300, 100, -200, 0, 100},  // more free than size: held to all free
      {3000000000000, 4000000000000, 1000000000000, 2, 75},  // beyond 32 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.freeBytes) + " free of " + std::to_string(c.sizeBytes));
    FakeDosServices dos;
    dos.AddDrive('C', c.freeBytes, c.sizeBytes, "DATA");
    ProgramState state = DefaultState();
    // Without this the percent stays 0 and the last column would test nothing.
    state.options.numericPercent = true;
    SurveyDrives(state, dos);
    const DriveRecord& r = state.driveTable.At(3);
    EXPECT_EQ(r.freeBytes, c.freeBytes);
    EXPECT_EQ(r.sizeBytes, c.sizeBytes);
    EXPECT_EQ(r.usedBytes, c.usedBytes);
    EXPECT_EQ(r.usedCells, c.usedCells);
    EXPECT_EQ(r.freePercent, c.freePercent);
  }
}

TEST(SurveyDrives, LeavesThePercentAloneWithoutNumericMode) {
  FakeDosServices dos;
  dos.AddDrive('C', 42, 100, "DATA");
  ProgramState state = DefaultState();
  SurveyDrives(state, dos);
  for (const auto& r : state.driveTable.records) EXPECT_EQ(r.freePercent, 0);
  // 42 of 100 is 4.2 free cells, rounded to 4, so 6 are used: the cells are worked out whether or
  // not the percent is.
  EXPECT_EQ(state.driveTable.At(3).usedCells, 6);
}

TEST(SurveyDrives, MeasuresEveryDriveInOrderFreeThenTotalThenLabel) {
  FakeDosServices dos;
  dos.AddDrive('D', 1, 2, "X");
  ProgramState state = DefaultState();
  SurveyDrives(state, dos);
  ASSERT_EQ(dos.calls.size(), 3u * kDriveCount);
  for (int d = kFirstDrive; d <= kLastDrive; ++d) {
    // Three log entries per drive, so C starts at index 6 when the first drive is 1.
    const std::size_t at = 3u * static_cast<std::size_t>(d - kFirstDrive);
    const std::string n = std::to_string(d);
    EXPECT_EQ(dos.calls[at], "QueryFreeBytes " + n);
    EXPECT_EQ(dos.calls[at + 1], "QueryTotalBytes " + n);
    // 64 + d turns 1 into 'A', and 8 is the DOS attribute for a volume label.
    EXPECT_EQ(dos.calls[at + 2], "FindFirstEntry " + std::string(1, static_cast<char>(64 + d)) + ":\\*.* 8");
  }
  // A missing drive is measured like the others and gets the neutral values.
  const DriveRecord& z = state.driveTable.At(26);
  EXPECT_EQ(z.freeBytes, -1);
  EXPECT_EQ(z.sizeBytes, -1);
  EXPECT_EQ(z.label, kDottedLabel);
}

// No drive is added, so record 5 gets the values of a missing drive, yet these fields must
// survive. A survey that cleared whole records before filling them would fail here.
TEST(SurveyDrives, KeepsWhatCarriesOverToTheNextTable) {
  FakeDosServices dos;
  ProgramState state = DefaultState();
  state.prevTotalFree = 4.0;
  state.driveTable.At(5).lastFreeBytes = 123;
  state.driveTable.At(5).driveType = 4;
  SurveyDrives(state, dos);
  EXPECT_EQ(state.prevTotalFree, 4.0);
  EXPECT_EQ(state.driveTable.At(5).lastFreeBytes, 123);
  EXPECT_EQ(state.driveTable.At(5).driveType, 4);
}

// A drive with an empty label gives eleven spaces, while one with no label entry gives the dots,
// so the two stay distinct. Each control character becomes one space, which keeps the width: nine
// characters plus two of padding in the last case.
TEST(ReadVolumeLabel, JoinsThe83FormAndPadsToElevenCharacters) {
  const struct {
    std::optional<Text> onDisk;
    Text shown;
  } cases[] = {
      {std::nullopt, kDottedLabel},
      {Text("DATA"), "DATA       "},
      {Text("MSDOS_62"), "MSDOS_62   "},
      {Text("HOTE DISQUE"), "HOTE DISQUE"},
      {Text("SAUVEGARDE1"), "SAUVEGARDE1"},
      {Text("minuscule"), "minuscule  "},
      {Text(""), "           "},
      // Bytes the console would act on must not move the cursor out of the table.
      {Text("A\aB\bC\nD\rE"), "A B C D E  "},
  };
  for (const auto& c : cases) {
    FakeDosServices dos;
    dos.AddDrive('E', 1, 2, c.onDisk);
    const Text label = ReadVolumeLabel(dos, 5);
    EXPECT_EQ(label, c.shown) << (c.onDisk ? *c.onDisk : "(none)");
    EXPECT_EQ(dos.calls.back(), "FindFirstEntry E:\\*.* 8");
  }
}

// A service that hands back more than the 8.3 form allows.
class LongNameServices : public FakeDosServices {
 public:
  // Ignores the path and attribute, reports success with 0 and, unlike the base, logs nothing.
  int FindFirstEntry(const Text&, std::uint8_t, Text& name) override {
    name = "ABCDEFGH.IJKLMNOP";
    return 0;
  }
};

TEST(ReadVolumeLabel, CutsAnOverlongNameToEleven) {
  LongNameServices dos;
  // The dot is dropped before the cut: eight letters, then IJK, make eleven. Cutting first would
  // leave only ten letters.
  EXPECT_EQ(ReadVolumeLabel(dos, 3), "ABCDEFGHIJK");
}

// The label must begin with one of two four-character prefixes, matched by exact case. HOTELS
// therefore counts, while a shorter label, a leading space or other casing does not.
TEST(SurveyDrives, SetsHostDrivesAsideUnlessAllAreShown) {
  const struct {
    Text label;
    bool host;
  } cases[] = {
      {"HOTE DISQUE", true}, {"H\x93te C", true}, {"HOTELS", true}, {"HOTE", true},
      {"hote x", false},     {"Hote x", false},   {"HOT", false},   {" HOTE", false},
  };
  for (const auto& c : cases) {
    for (const bool showAll : {false, true}) {
      SCOPED_TRACE(c.label + (showAll ? " with showAll" : ""));
      FakeDosServices dos;
      dos.AddDrive('C', 250, 1000, c.label);
      ProgramState state = DefaultState();
      state.options.showAll = showAll;
      state.options.numericPercent = true;
      SurveyDrives(state, dos);
      const DriveRecord& r = state.driveTable.At(3);
      const bool setAside = c.host && !showAll;
      EXPECT_EQ(r.freeBytes, setAside ? 0 : 250);
      EXPECT_EQ(r.sizeBytes, setAside ? 0 : 1000);
      // What was measured otherwise stays.
      EXPECT_EQ(r.usedBytes, 750);
      EXPECT_EQ(r.usedCells, 8);
      EXPECT_EQ(r.freePercent, 25);
      // The stored label is padded to eleven, so only its start is compared.
      EXPECT_EQ(r.label.substr(0, c.label.size()), c.label);
    }
  }
  // A drive without a label is never a host drive.
  FakeDosServices dos;
  dos.AddDrive('C', 250, 1000);
  ProgramState state = DefaultState();
  SurveyDrives(state, dos);
  EXPECT_EQ(state.driveTable.At(3).sizeBytes, 1000);
}

// Converting a floating value outside the range of the integer type is undefined in C++, so huge
// values and infinity must be held to the ends and NaN needs its own answer, 0. The value just
// under 2.5 shows that a near tie is not taken for a tie.
TEST(NearestWhole, TiesGoToTheEvenNeighbourAndTheEndsSaturate) {
  const struct {
    long double x;
    std::int32_t whole;
  } cases[] = {
      {2.5L, 2},
      {3.5L, 4},
      {0.5L, 0},
      {-2.5L, -2},
      {-0.5L, 0},
      {2.4999999999L, 2},
      {99.5L, 100},
      {1e20L, std::numeric_limits<std::int32_t>::max()},
      {-1e20L, std::numeric_limits<std::int32_t>::min()},
      {std::numeric_limits<long double>::infinity(), std::numeric_limits<std::int32_t>::max()},
      {std::numeric_limits<long double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestWhole(c.x), c.whole) << static_cast<double>(c.x);
}

}  // namespace
}  // namespace tarvole::testing
