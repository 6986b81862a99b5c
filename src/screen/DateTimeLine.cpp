#include "screen/DateTimeLine.h"

#include "screen/NumberFormat.h"

namespace tarvole {
namespace {

constexpr std::size_t kLineLength = 79;

// A clock out of its range shows an empty name rather than reading past a table.
template <std::size_t N>
Text NameAt(const std::array<std::string_view, N>& names, std::uint16_t index) {
  return index < N ? Text(names[index]) : Text();
}

}  // namespace

void ShowDateTimeLine(Console& console, DosServices& dos) {
  const ClockDate date = dos.ReadClockDate();
  const ClockTime time = dos.ReadClockTime();

  const Text text = Bytes({0xFA, ' '}) + FormatTwoDigits(time.hour) + ":" + FormatTwoDigits(time.minute) +
                    Bytes({0xF9}) + FormatTwoDigits(time.second) + Bytes({' ', 0xFA, ' '}) +
                    NameAt(DayNames, date.weekday) + " " + FormatInteger(date.day, 0) + " " +
                    NameAt(MonthNames, date.month) + " " + FormatInteger(date.year, 0) + Bytes({' ', 0xFA});

  Text line = text.size() < 80 ? Text((80 - text.size()) / 2, ' ') + text : text;
  if (line.size() < kLineLength) line.append(kLineLength - line.size(), ' ');

  // Background 9 keeps its low three bits: the band is blue.
  console.SetBackgroundColour(9);
  console.SetTextColour(3);
  console.WriteText(line);
  // Colours first, so a row the line end scrolls in at the bottom is black.
  console.SetBackgroundColour(0);
  console.SetTextColour(7);
  console.WriteLineEnd();
}

}  // namespace tarvole
