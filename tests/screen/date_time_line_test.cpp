// The French date and time line under the table.
#include <gtest/gtest.h>

#include <string>

#include "fakes/FakeDosServices.h"
#include "fakes/TestConsole.h"
#include "screen/DateTimeLine.h"
#include "support/GoldenScreen.h"

namespace tarvole::testing {
namespace {

// The blanks in front, the text and the blanks behind add up to 79 columns. When the blanks are
// odd in number the extra one goes in front: 34 characters leave 45, so 23 and 22.
struct Example {
  ClockDate date;
  ClockTime time;
  Text text;
  int spacesInFront;
  int spacesBehind;
  const char* golden;
};

// Hours, minutes and seconds have two digits, the day of the month no leading zero. The hundredths
// are not shown and do not round up: 59 seconds and 99 hundredths stay 59.
const Example kExamples[] = {
    {{1997, 3, 5, 3}, {9, 4, 7, 55}, "\xFA 09:04\xF9" "07 \xFA Mercredi 5 Mars 1997 \xFA", 22, 22, "date_1997_03_05"},
    {{1998, 8, 15, 6}, {12, 30, 0, 0}, "\xFA 12:30\xF9" "00 \xFA Samedi 15 Ao\x96t 1998 \xFA", 23, 22, "date_1998_08_15"},
    {{1980, 5, 1, 4}, {0, 0, 0, 0}, "\xFA 00:00\xF9" "00 \xFA Jeudi 1 Mai 1980 \xFA", 24, 24, "date_1980_05_01"},
    {{2099, 9, 30, 3}, {23, 59, 59, 99}, "\xFA 23:59\xF9" "59 \xFA Mercredi 30 Septembre 2099 \xFA", 19, 19,
     "date_2099_09_30"},
};

// Three rows leave room for the line break, so nothing scrolls here.
TEST(ShowDateTimeLine, ExampleClocks) {
  for (const Example& e : kExamples) {
    TestConsole console(3, 0x07);
    FakeDosServices dos;
    dos.date = e.date;
    dos.time = e.time;
    ShowDateTimeLine(console, dos);
    const TextScreen& screen = console.Screen();
    EXPECT_TRUE(MatchesGolden(screen, e.golden, 1, 2)) << e.golden;
    const Text row = screen.RowText(1);
    EXPECT_EQ(row.substr(0, 79),
              Text(static_cast<std::size_t>(e.spacesInFront), ' ') + e.text +
                  Text(static_cast<std::size_t>(e.spacesBehind), ' '))
        << e.golden;
    for (int col = 1; col <= 79; ++col) EXPECT_EQ(screen.At(col, 1).attribute, 0x13) << e.golden << " col " << col;
    EXPECT_EQ(screen.At(80, 1).attribute, 0x07) << "column 80 is never written";
    EXPECT_EQ(console.CursorRow(), 2);
    EXPECT_EQ(console.CursorColumn(), 1);
    EXPECT_EQ(screen.Attribute(), 0x07);
  }
}

// Starting on the last row, the line break scrolls the text up to row 1 and leaves the cursor on
// row 2. The new row must be 0x07 throughout, not the line's 0x13.
TEST(ShowDateTimeLine, OnTheLastRowTheScrolledInRowIsBlack) {
  const Example& e = kExamples[3];
  TestConsole console(2, 0x07);
  FakeDosServices dos;
  dos.date = e.date;
  dos.time = e.time;
  console.MoveCursorTo(1, 2);
  ShowDateTimeLine(console, dos);
  EXPECT_TRUE(MatchesGolden(console.Screen(), "date_scrolled_bottom"));
  EXPECT_EQ(console.CursorRow(), 2);
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(console.Screen().At(col, 2).attribute, 0x07) << col;
}

// Day 31 is tried in every month, even those without one, because only the width matters.
TEST(ShowDateTimeLine, EveryDayAndMonthNameFitsTheLine) {
  for (std::uint16_t weekday = 0; weekday < 7; ++weekday) {
    for (std::uint16_t month = 1; month <= 12; ++month) {
      for (const std::uint16_t day : {std::uint16_t{1}, std::uint16_t{31}}) {
        TestConsole console(2);
        FakeDosServices dos;
        dos.date = {2026, month, day, weekday};
        ShowDateTimeLine(console, dos);
        const Text row = console.Screen().RowText(1);
        // 31 is the length with the shortest names and a one-digit day, as in "Jeudi 1 Mai";
        // longer names and a second digit add to it. Mercredi 31 Septembre gives 31 + 3 + 6 + 1 =
        // 41, hence 19 blanks in front.
        const std::size_t length = 31 + DayNames[weekday].size() - 5 + MonthNames[month].size() - 3 + (day > 9 ? 1 : 0);
        const std::size_t front = row.find('\xFA');
        EXPECT_EQ(front, (80 - length) / 2) << weekday << " " << month << " " << day;
        EXPECT_EQ(row.find_last_of('\xFA') + 1, front + length);
        EXPECT_EQ(console.CursorRow(), 2);
      }
    }
  }
}

// Weekday 7 and month 13 are one past the last name, and 65535 is the largest 16-bit value. The
// wording is left open: only the cursor and column 80 are checked.
TEST(ShowDateTimeLine, AClockOutOfRangeStillGivesOneLine) {
  TestConsole console(2);
  FakeDosServices dos;
  dos.date = {65535, 13, 65535, 7};
  dos.time = {65535, 65535, 65535, 65535};
  ShowDateTimeLine(console, dos);
  EXPECT_EQ(console.CursorRow(), 2);
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.Screen().At(80, 1).attribute, 0x07);
}

// Days count from 0 for Sunday, months from 1 for January. The limits of 8 and 9 characters bound
// the length of the line.
TEST(DateTimeLineNames, ExactCp437Texts) {
  EXPECT_EQ(DayNames[0], "Dimanche");
  EXPECT_EQ(DayNames[6], "Samedi");
  EXPECT_EQ(MonthNames[1], "Janvier");
  EXPECT_EQ(MonthNames[2], "F\x82vrier");
  EXPECT_EQ(MonthNames[8], "Ao\x96t");
  EXPECT_EQ(MonthNames[12], "D\x82" "cembre");
  for (const auto name : DayNames) EXPECT_LE(name.size(), 8u);
  for (const auto name : MonthNames) EXPECT_LE(name.size(), 9u);
}

}  // namespace
}  // namespace tarvole::testing
