// Drive numbers and letters at their edges: the bytes on either side of A and
// Z, lower case, and the zero-based numbers the DOS registers carry.
#include <gtest/gtest.h>

#include "platform/DriveNumbers.h"

namespace tarvole::testing {
namespace {

TEST(DriveNumbers, LettersBothWays) {
  for (int d = 1; d <= kLastDrive; ++d) EXPECT_EQ(DriveOfLetter(DriveLetter(d)), d);
  EXPECT_EQ(DriveLetter(kFirstDrive), 'C');
  EXPECT_EQ(DriveLetter(kLastDrive), 'Z');
  for (const char notALetter : {'@', '[', 'a', 'z', '\0', '\xC1'}) {
    EXPECT_FALSE(DriveOfLetter(notALetter)) << static_cast<int>(notALetter);
  }
}

TEST(DriveNumbers, ZeroBasedStopsAtZ) {
  EXPECT_EQ(DriveFromZeroBased(0), 1);
  EXPECT_EQ(DriveFromZeroBased(25), kLastDrive);
  EXPECT_FALSE(DriveFromZeroBased(26));
  EXPECT_FALSE(DriveFromZeroBased(-1));
  EXPECT_FALSE(DriveFromZeroBased(0xFFFF));
  // Every drive has its slot, and slot 0 stands for none.
  static_assert(std::tuple_size_v<PerDrive<int>> == kLastDrive + 1);
  EXPECT_FALSE(IsDriveNumber(0));
  EXPECT_TRUE(IsDriveNumber(kLastDrive));
}

}  // namespace
}  // namespace tarvole::testing
