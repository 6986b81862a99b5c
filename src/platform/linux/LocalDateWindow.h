#pragma once
// Whether the local date can be a given day, told from the UTC date alone:
// no time zone is loaded to say "surely not".
#include <chrono>

namespace tarvole {

// False only when no time zone can make `now` fall on that day of the year:
// every offset from UTC is under 25 hours, so the local date is never more
// than two days from the UTC date.
bool LocalDateCanBe(std::chrono::system_clock::time_point now, unsigned month, unsigned day);

}  // namespace tarvole
