#include "screen/HelpScreen.h"

#include <vector>


namespace tarvole {
namespace {

// Texts are CP437 bytes. An escape is always closed by a string break ("\x82" "e")
// so that the letter after it is not read as one more hex digit.

constexpr std::uint8_t kFrameColour = 8;
constexpr int kRightBorderColumn = 79;
constexpr int kFrameInnerWidth = 77;

constexpr std::uint8_t kCapsLock = 0x40;
constexpr std::uint8_t kNumLock = 0x20;
constexpr std::uint8_t kScrollLock = 0x10;
constexpr int kLightMs = 100;

// One piece of a row: its colour, its text and, when `column` is not 0, the
// column the cursor goes to first. Pieces that follow on directly leave it 0.
struct Piece {
  std::uint8_t colour;
  const char* text;
  int column = 0;
};

const Text kVerticalBar = Bytes({0xBA});  // ║

Text Border(unsigned char left, unsigned char fill, unsigned char right) {
  return Text(1, static_cast<char>(left)) + Repeat(fill, kFrameInnerWidth) + Text(1, static_cast<char>(right));
}

// Gaps inside the frame are written as blanks in the colours the page was
// cleared with: on a terminal every cell of the page is then the page's own,
// and none shows the terminal's background through it.
void BlankTo(Console& console, int column, std::uint8_t blankColour) {
  if (console.CursorColumn() >= column) {
    console.MoveCursorTo(column, console.CursorRow());
    return;
  }
  console.SetTextColour(blankColour);
  console.WriteText(Repeat(' ', column - console.CursorColumn()));
}

void WritePieces(Console& console, const std::vector<Piece>& pieces, std::uint8_t blankColour) {
  for (const Piece& piece : pieces) {
    if (piece.column != 0) BlankTo(console, piece.column, blankColour);
    console.SetTextColour(piece.colour);
    console.WriteText(piece.text);
  }
}

void WriteBorderLine(Console& console, const Text& border) {
  console.SetTextColour(kFrameColour);
  console.WriteText(border);
  console.WriteLineEnd();
}

// The closing bar goes to column 79 by cursor position, not by padding, so the
// frame stays straight whatever the length of the texts inside.
void WriteFramedLine(Console& console, std::uint8_t blankColour, const char* prefix,
                     const std::vector<Piece>& pieces) {
  console.SetTextColour(kFrameColour);
  console.WriteText(prefix);
  WritePieces(console, pieces, blankColour);
  BlankTo(console, kRightBorderColumn, blankColour);
  console.SetTextColour(kFrameColour);
  console.WriteText(kVerticalBar);
  console.WriteLineEnd();
}

// The credit and contact are the project's own, at the widths the frame leaves
// them: 17 characters ending in a blank, then 20 in parentheses, so that the
// closing " ║" lands in columns 78 and 79.
constexpr const char* kAuthorCredit = "L'\x82" "quipe Tarvole ";
constexpr const char* kContact = "(voir : man tarvole)";

// The reports of the Linux version and the pace of their streams stand beside
// the five shortest option texts, where the page has room, their colons in
// one column.
struct ReportLine {
  std::size_t optionLine;  // beside kOptionLines[optionLine]
  int column;
  const char* text;
};
constexpr ReportLine kReportLines[] = {
    {0, 49, "--drives : Carte des lecteurs"},
    {1, 51, "--json : Relev\x82" " en JSON"},
    {2, 50, "--check : Sonde pour Nagios"},
    {3, 48, "--metrics : Pour Prometheus"},
    {8, 45, "--interval s : Rythme des relev\x82" "s"},
};

const char* const kOptionLines[] = {
    "    xx : Met l'alerte \x85" " xx Mo.",
    "    /? : Ce que vous lisez ;-)",
    "    /d : Affiche l'heure et la date actuelle.",
    "    /r : Mode R\x82" "seau avec indicateurs.",
    "  /all : Pour faire appara\x8C" "tre tous les lecteurs (M\x88" "me les lecteurs H\x93" "tes).",
    "   /vh : Afficher les informations des lecteurs H\x93" "tes.",
    "  /cls : Efface l'\x82" "cran avant d'afficher le tableau.",
    "    /p : Affiche les pourcentages num\x82" "riques \x85" " la place des BarGraphs.",
    "/nobip : Enl\x8A" "ve le BIP de l'alarme.",
};

// On a terminal of 24 rows, the page's 25 do not fit: the separator between
// the paragraph on host drives and the colour key goes, the row a reader
// misses least (the key's coloured names already set it apart).
constexpr int kRowsWithoutKeySeparator = 24;

void DrawHelpPage(Console& console, std::uint8_t blank) {
  const Text top = Border(0xC9, 0xCD, 0xBB);        // ╔═╗
  const Text separator = Border(0xC7, 0xC4, 0xB6);  // ╟─╢
  const Text bottom = Border(0xC8, 0xCD, 0xBC);     // ╚═╝

  WriteBorderLine(console, top);

  WritePieces(console,
              {{kFrameColour, "\xBA"},
               {14, " (c)"},
               {12, " * T A R V O L E * "},
               {14, "v5.37 \xAE"},
               {9, kAuthorCredit, 41},
               {3, kContact},
               {kFrameColour, " \xBA"}},
              blank);
  console.WriteLineEnd();
  WriteBorderLine(console, separator);

  WriteFramedLine(console, blank, "\xBA ",
                  {{13, "Param\x8A" "tres :"},
                   {2, " TARVOLE [xx] [/?] [/d] [/r] [/all] [/vh] [/cls] [/p] [/nobip]"}});
  for (std::size_t i = 0; i < std::size(kOptionLines); ++i) {
    std::vector<Piece> pieces{{7, kOptionLines[i]}};
    for (const ReportLine& report : kReportLines) {
      if (report.optionLine == i) pieces.push_back({7, report.text, report.column});
    }
    WriteFramedLine(console, blank, "\xBA ", pieces);
  }
  WriteBorderLine(console, separator);

  WriteFramedLine(console, blank, "\xBA  ",
                  {{7, "Pour faire identifier au programme un lecteur dont les r\x82" "sultats ne doivent"}});
  WriteFramedLine(console, blank, "\xBA ",
                  {{7, "pas \x88" "tre pris en compte : le label de ce disque devra commencer par le mot"}});
  WriteFramedLine(console, blank, "\xBA ", {{7, "\"H\x93" "te\" ou \"HOTE\" (Majuscule)."}});
  if (console.Screen().Rows() != kRowsWithoutKeySeparator) WriteBorderLine(console, separator);

  WriteFramedLine(console, blank, "\xBA ", {{10, " Vert  : "}, {7, "Ce nombre est au dessus du seuil d'alerte."}});
  WriteFramedLine(console, blank, "\xBA ",
                  {{14, " Jaune : "}, {7, "Au dessus du seuil d'alerte, mais \x85" " moins de \"seuil\" + 5 Mo."}});
  WriteFramedLine(console, blank, "\xBA ",
                  {{12, " Rouge : "}, {7, "Le nombre est au dessous du seuil d'alerte (suivi d'un BIP)."}});
  WriteFramedLine(console, blank, "\xBA ", {{8, " Gris  : "}, {7, "Lecteur H\x93" "te (non comptabilis\x82" ")."}});

  // The legend shows each kind of drive in the colour the table gives its letter.
  WriteFramedLine(console, blank, "\xBA ",
                  {{1, "   Fait le 10 Mars 1992"},
                   {9, "[", 32},
                   {7, "Lecteur Actif"},
                   {9, "]"},
                   {13, " Lecteur Cd-Rom"},
                   {9, " Lecteur RamDrive"}});
  WriteFramedLine(console, blank, "\xBA",
                  {{1, " Mise \x85" " jour du 8 Avril 1997  "},
                   {2, "Lecteur R\x82" "seau", 32},
                   {8, "  Lecteur H\x93" "te"},
                   {15, "   Lecteur Amovible"}});

  // No line end after the last row: on the bottom row it would scroll the page.
  console.SetTextColour(kFrameColour);
  console.WriteText(bottom);
}

}  // namespace

void BlinkKeyboardLeds(Console& console) {
  do {
    for (const std::uint8_t light : {kCapsLock, kNumLock, kScrollLock}) {
      console.SetLockFlags(light);
      console.PauseUntilKey(kLightMs);
      console.ClearLockFlags(light);
    }
  } while (!console.IsKeyWaiting());
  console.SetLockFlags(kNumLock);
}

void ShowHelp(ProgramState& state, Console& console) {
  console.SaveTextScreen(state.screenSaveArea);
  // The page never scrolls: on a terminal shorter than it, its top rows show.
  console.SetScrolling(false);
  // The gaps of the page are written in the colours it is cleared with.
  const std::uint8_t cleared = console.Screen().Attribute();
  const auto blank = static_cast<std::uint8_t>((cleared & 0x0F) | ((cleared & 0x80) != 0 ? 16 : 0));
  console.ClearScreen();
  DrawHelpPage(console, blank);
  // Written to a file or a pipe, the page itself is the output: nobody is there
  // to press a key, and the console writes the drawn screen out at the end.
  if (console.IsInteractive()) {
    BlinkKeyboardLeds(console);
    console.FlushKeyboard();
    console.RestoreTextScreen(state.screenSaveArea);
  }
  console.GiveBackAtExit();
}

}  // namespace tarvole
