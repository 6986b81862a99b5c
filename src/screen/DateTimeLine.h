#pragma once
// The French date and time line drawn under the table with /D.
#include <array>
#include <string_view>

#include "platform/Console.h"
#include "platform/DosServices.h"

namespace tarvole {

// CP437 texts, indexed by the clock's weekday (0 = Sunday).
inline constexpr std::array<std::string_view, 7> DayNames = {
    "Dimanche", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"};

// Indexed by the month, 1 = January; entry 0 is never shown.
inline constexpr std::array<std::string_view, 13> MonthNames = {
    "",     "Janvier", "F\x82vrier",  "Mars",    "Avril",    "Mai",          "Juin",
    "Juillet", "Ao\x96t", "Septembre", "Octobre", "Novembre", "D\x82" "cembre"};

// The centred French date and time line under the table, 79 columns on the blue
// band, then a line end in black.
void ShowDateTimeLine(Console& console, DosServices& dos);

}  // namespace tarvole
