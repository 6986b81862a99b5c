// The host's clock and the volume-label search's handling of what it is asked,
// without real mounts.
#include "platform/linux/HostDosServices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "platform/linux/DiskFactory.h"

namespace tarvole::testing {
namespace {

// Day of the week by Zeller's congruence, 0 = Sunday: a check that does not
// lean on the C library's own tm_wday.
int Weekday(int year, int month, int day) {
  if (month < 3) {
    month += 12;
    year -= 1;
  }
  const int k = year % 100, j = year / 100;
  const int h = (day + 13 * (month + 1) / 5 + k + k / 4 + j / 4 + 5 * j) % 7;  // 0 = Saturday
  return (h + 6) % 7;
}

TEST(HostDosServices, ClockIsTheLocalTime) {
  auto disks = OpenDiskAdapters(DiskOptions{});
  DosServices& dos = disks->Services();
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The same clock as the host's: time() reads a coarser one that may lag by a tick.
    const auto now = [] {
      timespec ts{};
      clock_gettime(CLOCK_REALTIME, &ts);
      return ts.tv_sec;
    };
    const std::time_t before = now();
    const ClockDate date = dos.ReadClockDate();
    const ClockTime time = dos.ReadClockTime();
    const std::time_t after = now();
    if (before != after) continue;  // a second went by in between: ask again
    std::tm t{};
    localtime_r(&before, &t);
    EXPECT_EQ(date.year, t.tm_year + 1900);
    EXPECT_EQ(date.month, t.tm_mon + 1);
    EXPECT_EQ(date.day, t.tm_mday);
    EXPECT_EQ(date.weekday, Weekday(date.year, date.month, date.day));
    EXPECT_EQ(time.hour, t.tm_hour);
    EXPECT_EQ(time.minute, t.tm_min);
    EXPECT_EQ(time.second, t.tm_sec);
    EXPECT_LT(time.hundredths, 100);
    return;
  }
  FAIL() << "the clock never held still for a second";
}

TEST(HostDosServices, ZellerAgreesOnKnownDays) {
  EXPECT_EQ(Weekday(2026, 12, 22), 2);  // a Tuesday
  EXPECT_EQ(Weekday(2000, 2, 29), 2);
  EXPECT_EQ(Weekday(1980, 1, 1), 2);
  EXPECT_EQ(Weekday(2023, 9, 23), 6);
}

TEST(HostDosServices, LabelSearchOfAnythingButADriveFails) {
  char name[] = "/tmp/tarvole-services-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream out(name);
    out << "22 1 0:900 / / rw - ext4 /dev/nonexistent-root rw\n"
           "23 22 0:901 / /tmp rw - tmpfs tmpfs rw\n";
  }
  DiskOptions options;
  options.mountTable = name;
  auto disks = OpenDiskAdapters(options);
  unlink(name);
  DosServices& dos = disks->Services();
  const char* patterns[] = {"", "C", "C\\*.*", "1:\\*.*", "@:\\*.*", "[:\\*.*", "D:\\*.*", "d:\\*.*",
                            "E:\\*.*", "\xff:", "C:\\*.*"};
  for (const char* pattern : patterns) {
    Text found = "unchanged";
    EXPECT_NE(dos.FindFirstEntry(pattern, kVolumeLabelAttribute, found), 0) << pattern;
    EXPECT_EQ(found, "unchanged") << pattern;
  }
  // Files are never listed, even on a drive that is there.
  Text found;
  EXPECT_NE(dos.FindFirstEntry("C:\\*.*", 0x00, found), 0);
  // D: (the tmpfs, whose directory exists here) is there and measured; E: is not.
  EXPECT_GE(dos.QueryFreeBytes(4), 0);
  EXPECT_EQ(dos.QueryFreeBytes(5), -1);
  EXPECT_EQ(dos.QueryTotalBytes(5), -1);
  EXPECT_EQ(dos.QueryFreeBytes(0), -1);
  EXPECT_EQ(dos.QueryFreeBytes(200), -1);
  // Past the last letter the map uses, inside a pass as outside: no drive.
  dos.BeginSurveyPass(PassRhythm::Once);
  for (const std::uint8_t d : std::initializer_list<std::uint8_t>{0, 5, 26, 27, 255}) {
    EXPECT_EQ(dos.QueryFreeBytes(d), -1) << int{d};
    EXPECT_EQ(dos.QueryVolumeIdentity(d), 0u) << int{d};
  }
  EXPECT_GE(dos.QueryTotalBytes(4), 0);
  EXPECT_NE(dos.QueryVolumeIdentity(4), 0u);
  dos.EndSurveyPass();
  EXPECT_EQ(dos.QueryTotalBytes(26), -1);
}

}  // namespace
}  // namespace tarvole::testing
