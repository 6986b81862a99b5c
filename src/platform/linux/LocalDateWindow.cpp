#include "platform/linux/LocalDateWindow.h"

namespace tarvole {

bool LocalDateCanBe(std::chrono::system_clock::time_point now, unsigned month, unsigned day) {
  using namespace std::chrono;
  // The calendar types work the civil date out by arithmetic alone; the C
  // library's conversions, gmtime_r included, read the zone file first.
  const sys_days today = floor<days>(now);
  for (int offset = -2; offset <= 2; ++offset) {
    const year_month_day date{today + days{offset}};
    if (date.month() == std::chrono::month{month} && date.day() == std::chrono::day{day}) return true;
  }
  return false;
}

}  // namespace tarvole
