// Whether today can be 23 September, told from the UTC date alone: never
// "no" on a day some time zone calls 23 September, at the zones furthest
// from UTC and at the edges of the window.
#include "platform/linux/LocalDateWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvole::testing {
namespace {

using namespace std::chrono;

// TZ set for the test's while, the one found before put back.
class ZoneSet {
 public:
  explicit ZoneSet(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  ~ZoneSet() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// The local date the C library gives for that instant, under the TZ set.
std::pair<int, int> LocalMonthDay(sys_seconds at) {
  const std::time_t t = at.time_since_epoch().count();
  std::tm local{};
  localtime_r(&t, &local);
  return {local.tm_mon + 1, local.tm_mday};
}

std::vector<std::string> Zones() {
  // POSIX names count west of Greenwich as positive: "XXX-14" is UTC+14.
  std::vector<std::string> zones = {"UTC0", "XXX-14", "YYY+12", "ZZZ-24:59:59", "WWW+24:59:59", "VVV-5:45"};
  for (const char* name : {"Pacific/Kiritimati", "Etc/GMT+12", "Pacific/Apia", "America/St_Johns"}) {
    if (std::filesystem::exists(std::string("/usr/share/zoneinfo/") + name)) zones.emplace_back(name);
  }
  return zones;
}

TEST(LocalDateWindow, NeverNoOnADayAnyZoneCallsTheTwentyThirdOfSeptember) {
  for (const int year : {2024, 2026, 2100}) {
    const sys_seconds from = sys_days{std::chrono::year{year} / September / 19};
    for (const std::string& zone : Zones()) {
      SCOPED_TRACE(zone + " " + std::to_string(year));
      const ZoneSet set(zone);
      int localDays = 0;
      // Every quarter of an hour for nine days, and the seconds either side
      // of each UTC midnight.
      for (sys_seconds at = from; at < from + days{9}; at += minutes{15}) {
        for (const seconds nudge : {seconds{-1}, seconds{0}, seconds{1}}) {
          const sys_seconds when = at + nudge;
          const bool local = LocalMonthDay(when) == std::pair{9, 23};
          localDays += local ? 1 : 0;
          if (local) {
            EXPECT_TRUE(LocalDateCanBe(when, 9, 23)) << when.time_since_epoch().count();
          }
        }
      }
      EXPECT_GT(localDays, 0);
    }
  }
}

TEST(LocalDateWindow, TwoDaysEitherSideOfTheUtcDateAndNoMore) {
  // The UTC dates around the day: a zone 25 hours away would be needed to
  // reach it from outside them, and there is none.
  const sys_days day = sys_days{2026y / September / 23};
  struct Case {
    sys_seconds at;
    bool can;
  };
  const Case cases[] = {
      {day - days{2} - seconds{1}, false},
      {day - days{2}, true},
      {day + days{3} - seconds{1}, true},
      {day + days{3}, false},
      {day, true},
      {sys_days{2026y / March / 23}, false},
      {sys_days{2026y / October / 23}, false},
      // A leap day on the way changes nothing: the window counts days.
      {sys_days{2024y / September / 26} - seconds{1}, true},
      {sys_days{2024y / September / 26}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocalDateCanBe(c.at, 9, 23), c.can) << c.at.time_since_epoch().count();
  }
  // The same window for a day at a year's turn.
  EXPECT_TRUE(LocalDateCanBe(sys_days{2027y / January / 2}, 12, 31));
  EXPECT_TRUE(LocalDateCanBe(sys_days{2026y / December / 30}, 1, 1));
  EXPECT_FALSE(LocalDateCanBe(sys_days{2027y / January / 3}, 12, 31));
}

}  // namespace
}  // namespace tarvole::testing
