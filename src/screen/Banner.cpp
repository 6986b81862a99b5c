#include "screen/Banner.h"

#include <array>
#include <string_view>

#include "screen/NumberFormat.h"

namespace tarvole {
namespace {

struct BannerPiece {
  std::uint8_t colour;
  std::string_view text;  // CP437; may hold a 00h byte, so never a C string
};

using namespace std::string_view_literals;

// The pieces before and after the alert level, columns 1 to 45 and 49 to 79. The
// 00h bytes take a column each and show blank: the program name must stand in
// columns 16 to 22, where the live monitor writes its title over it.
constexpr std::array<BannerPiece, 7> kHead = {{
    {12, "(c) "sv},
    {9, "Pelisk"sv},
    {11, "  \xC4\xAF"sv},
    {15, "\0Tarvole"sv},
    {11, "\0v5.37 \xAE\xC4 "sv},
    {15, "   A"sv},
    {7, "lerte: < "sv},
}};
constexpr std::array<BannerPiece, 4> kTail = {{
    {7, " Mo"sv},
    {15, "                H"sv},
    {7, "elp: /?"sv},
    {12, " (c)"sv},
}};

constexpr std::string_view kGreeting = "Eh, c'est l'anniversaire de mon Cr\x82" "ateur aujourd'hui :-))))";
constexpr int kLineLength = 79;

void WritePieces(Console& console, const auto& pieces) {
  for (const BannerPiece& piece : pieces) {
    console.SetTextColour(piece.colour);
    console.WriteText(Text(piece.text));
  }
}

}  // namespace

void ShowBanner(const ProgramState& state, Console& console) {
  console.SetBackgroundColour(1);
  WritePieces(console, kHead);
  console.SetTextColour(15);
  WriteReal(console, Real48ToExtended(state.alertThreshold.value) * 100.0L, 3, 0);
  WritePieces(console, kTail);
  console.SetBackgroundColour(0);
  console.SetTextColour(7);
  console.WriteLineEnd();
}

void ShowGreeting(Console& console, DosServices& dos) {
  // Asked first whether it can be that day at all: on the other days of the
  // year the local date is not worked out.
  if (!dos.TodayCanBe(9, 23)) return;
  const ClockDate date = dos.ReadClockDate();
  if (date.month != 9 || date.day != 23) return;
  console.SetTextColour(0x8A);  // light green, blinking
  const auto margin = static_cast<std::size_t>((kLineLength - static_cast<int>(kGreeting.size())) / 2);
  console.WriteText(Text(margin, ' ') + Text(kGreeting) + Text(margin, ' '));
  console.WriteLineEnd();
  console.SetTextColour(7);
}

}  // namespace tarvole
