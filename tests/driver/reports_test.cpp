// The two reports on a fake platform: the JSON survey tells the table's own
// figures for every kind of drive and follows the options that change what the
// table counts; with /R it is one line per pass until the reader leaves or a
// stop comes; the drive map is one aligned line per letter, letters in the
// table's colours; host strings of any bytes give valid JSON and harmless lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "driver/DriveMapReport.h"
#include "driver/Options.h"
#include "driver/ReportRun.h"
#include "driver/Reports.h"
#include "state/AlertLevel.h"
#include "screen/NumberFormat.h"
#include "survey/CountTableFacts.h"
#include "support/GoldenScreen.h"
#include "support/ReportScene.h"

namespace tarvole::testing {
namespace {

using Json = nlohmann::json;

using Scene = ReportScene;

// Every kind of drive the table treats apart, and the facts' other states.
void EveryKind(Scene& s) {
  s.dos.currentDrive = "C";
  // 60,000,000 free of 100,000,000 gives the 60 percent checked later, far above the default
  // warning edge of 10,000,001 bytes.
  s.Disk('C', 60000000, 100000000, "SYSTEME");
  // A full disc: zero bytes free, yet the expected band is "normal", since a CD-ROM drive is not
  // judged by its free space.
  s.Disk('D', 0, 650000000, "DISQUE CD", "iso9660");
  s.machine.mscdex.installed = true;
  s.machine.mscdex.drives = {Number('D')};
  // 4,000,000 free bytes would fall in the default alert band (below 5,000,001), so this drive
  // shows that a RAM drive is exempt too.
  s.Disk('E', 4000000, 4194304, std::nullopt, "tmpfs");
  s.machine.Disk(Number('E')).mediaType = std::nullopt;  // a RAM drive has no geometry
  // No flag marks F: as a host drive. This call differs from the one for C: only in its sizes and
  // label, yet the report is expected to say host true.
  s.Disk('F', 10000000000, 20000000000, "HOTE DISQUE");
  // Sizes and label repeat those of C: exactly, and C: comes first in letter order, so G: is the
  // one reported as the duplicate and left out of the table and the totals.
  s.Disk('G', 60000000, 100000000, "SYSTEME").fsRoot = "/srv";  // the same volume as C:
  s.machine.Disk(Number('G')).subst = true;
  DriveFacts& stuck = s.facts.Mounted('H', "/mnt/H", "nfs4", "serveur:/export");
  stuck.state = DriveState::Stuck;  // no answer: the survey measured nothing
  // 1,000,000 free bytes stay in the alert band at every level these tests use, however large the
  // drive is.
  s.Disk('I', 1000000, 50000000000, std::nullopt, "cifs");
  s.machine.Disk(Number('I')).remote = true;
  DriveFacts& gone = s.facts.Drive('J');
  gone.state = DriveState::Absent;
  gone.directory = "/media/usb";
  gone.fromDriveSetting = true;
  // 8,000,000 lies between the default edges 5,000,001 and 10,000,001, so K: is in the warning
  // band; level 10 moves the alert edge above it.
  s.Disk('K', 8000000, 100000000, "PRESQUE");
}

// Returns a reference into the document, so the document must be a named object that outlives the
// result.
const Json& DriveOf(const Json& doc, char letter) {
  for (const Json& d : doc["drives"]) {
    if (d["letter"] == std::string(1, letter)) return d;
  }
  // Static, so that the reference returned after a failed search still points at a living object.
  static const Json none;
  ADD_FAILURE() << "no drive " << letter << " in " << doc.dump();
  return none;
}

// The CP437 bytes of a screen row between two columns.
Text Columns(const TextScreen& screen, int row, int first, int last) {
  // Both ends are included and columns count from 1: columns 1 to 18 give 18 bytes. At takes the
  // column before the row.
  Text out;
  for (int c = first; c <= last; ++c) out.push_back(static_cast<char>(screen.At(c, row).character));
  return out;
}

// Two scenes get the same drives: one is run for the JSON document, the other draws the table. The
// document is checked against the fake drives first, then against the drawn totals row, so the two
// outputs cannot drift apart.
TEST(JsonReport, TellsTheTablesOwnFiguresForEveryKindOfDrive) {
  Scene json;
  EveryKind(json);
  EXPECT_EQ(json.Run("--json /NOBIP"), 0);
  ASSERT_EQ(json.stream.lines.size(), 1u) << "one document, one line";
  // Without /R there is one pass: no pause, and no request to be stopped by signals. The /R test
  // below expects the opposite of both.
  EXPECT_TRUE(json.stream.waits.empty());
  EXPECT_FALSE(json.stream.stopsOnSignals);
  const Json doc = json.Document();
  EXPECT_EQ(doc["program"], "Tarvole");
  EXPECT_EQ(doc["version"], "5.37");
  EXPECT_EQ(doc["time"], json.facts.timestamp);
  EXPECT_EQ(doc["alertLevel"]["megabytes"], 5);

  // Lettered drives only, in letter order.
  std::string letters;
  for (const Json& d : doc["drives"]) letters += d["letter"].get<std::string>();
  EXPECT_EQ(letters, "CDEFGHIJK");

  // The last two members are Json rather than strings so that nullptr compares equal to a JSON
  // null.
  struct Expected {
    char letter;
    const char* state;
    const char* kind;
    bool inTable, counted;
    Json band;          // null: no figures
    Json duplicateOf;
  };
  // In the table and counted are separate facts: D: and E: have a row but stay out of the totals,
  // while the duplicate G: has neither, although it was measured and keeps its figures.
  const Expected expected[] = {
      {'C', "measured", "FixedDrive", true, true, "normal", nullptr},
      {'D', "measured", "CdRomDrive", true, false, "normal", nullptr},
      {'E', "measured", "RamDrive", true, false, "normal", nullptr},
      {'F', "hidden", "FixedDrive", false, false, nullptr, nullptr},
      {'G', "measured", "SubstDrive", false, false, "normal", "C"},
      {'H', "stuck", "NoDrive", false, false, nullptr, nullptr},
      {'I', "measured", "RemoteDrive", true, true, "alert", nullptr},
      {'J', "absent", "NoDrive", false, false, nullptr, nullptr},
      {'K', "measured", "FixedDrive", true, true, "warning", nullptr},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(std::string("drive ") + e.letter);
    const Json& d = DriveOf(doc, e.letter);
    EXPECT_EQ(d["state"], e.state);
    EXPECT_EQ(d["kind"]["name"], e.kind);
    EXPECT_EQ(d["inTable"], e.inTable);
    EXPECT_EQ(d["counted"], e.counted);
    EXPECT_EQ(d["band"], e.band);
    EXPECT_EQ(d["duplicateOf"], e.duplicateOf);
    EXPECT_EQ(d["current"], e.letter == 'C');
    const FakeDrive& fake = json.dos.Drive(e.letter);
    // A null band stands for a drive without figures, here the hidden F:, the stuck H: and the
    // absent J:.
    if (e.band.is_null()) {
      // A drive without figures has none at all, not zeros.
      for (const char* key : {"sizeBytes", "usedBytes", "freeBytes", "freePercent"}) EXPECT_TRUE(d[key].is_null()) << key;
    } else {
      // The expected sizes come from the fake drive itself, so a figure altered on its way through
      // the survey shows up. For C: the used bytes are 100,000,000 - 60,000,000 = 40,000,000.
      EXPECT_EQ(d["sizeBytes"], fake.totalBytes);
      EXPECT_EQ(d["freeBytes"], fake.freeBytes);
      EXPECT_EQ(d["usedBytes"], fake.totalBytes - fake.freeBytes);
    }
  }
  EXPECT_EQ(DriveOf(doc, 'C')["freePercent"], 60);
  EXPECT_EQ(DriveOf(doc, 'C')["label"], nullptr) << "the facts hold no stored label";
  // The shown label comes from DOS and is padded to eleven characters, here seven letters and four
  // spaces; the "label" key holds only what the facts store.
  EXPECT_EQ(DriveOf(doc, 'C')["labelShown"], "SYSTEME    ");
  EXPECT_EQ(DriveOf(doc, 'E')["labelShown"], "···········");
  EXPECT_EQ(DriveOf(doc, 'F')["host"], true);
  EXPECT_EQ(DriveOf(doc, 'G')["fsRoot"], "/srv");
  EXPECT_EQ(DriveOf(doc, 'H')["source"], "serveur:/export");
  EXPECT_EQ(DriveOf(doc, 'J')["directory"], "/media/usb");
  EXPECT_EQ(DriveOf(doc, 'J')["fromDrivesSetting"], true);
  EXPECT_EQ(DriveOf(doc, 'J')["mountPoint"], nullptr);

  // The table of the same drives: its totals row says what the document says.
  Scene table;
  EveryKind(table);
  EXPECT_EQ(table.Run("/NOBIP"), 0);
  const Json& totals = doc["totals"];
  // C:, I: and K: are the counted drives: 50,200,000,000 bytes in all, 69,000,000 of them free.
  EXPECT_EQ(totals["sizeBytes"], 100000000 + 50000000000 + 100000000);
  EXPECT_EQ(totals["freeBytes"], 60000000 + 1000000 + 8000000);
  EXPECT_EQ(totals["usedBytes"], totals["sizeBytes"].get<std::int64_t>() - totals["freeBytes"].get<std::int64_t>());
  const TableTotals drawn = CountTableFacts(*table.state).totals;
  EXPECT_EQ(totals["freePercent"], drawn.totalFreePercent);
  EXPECT_EQ(totals["rows"], drawn.rowCount);
  // Screen rows count from 1, so 0 can mean that no totals row was found; the assertion after the
  // loop stops the test before row 0 is read.
  int totalsRow = 0;
  for (int row = 1; row <= 25; ++row) {
    if (Columns(table.console.Screen(), row, 1, 18) == "\xBA  TOTAL en Octets") totalsRow = row;
  }
  ASSERT_NE(totalsRow, 0) << RenderScreen(table.console.Screen());
  const TextScreen& screen = table.console.Screen();
  // Each figure is read back as exactly thirteen cells and compared whole, so any padding drawn in
  // the cell must also be in the text FormatGrouped returns.
  EXPECT_EQ(Columns(screen, totalsRow, 22, 34), FormatGrouped(totals["sizeBytes"].get<std::int64_t>()));
  EXPECT_EQ(Columns(screen, totalsRow, 38, 50), FormatGrouped(totals["usedBytes"].get<std::int64_t>()));
  EXPECT_EQ(Columns(screen, totalsRow, 54, 66), FormatGrouped(totals["freeBytes"].get<std::int64_t>()));
}

// F: and K: are the two drives that options can move. /ALL gives F: a table row but leaves it
// hidden, /VH also has it measured, and a level number shifts the band of K:.
TEST(JsonReport, OptionsThatChangeWhatTheTableCountsChangeTheDocument) {
  const struct {
    const char* options;
    const char* hostState;
    bool hostInTable;
    const char* bandAt8MB;
    std::int64_t alertBelow;  // the stored Real48 is a hair above 5 and 10 MB
  } cases[] = {
      {"", "hidden", false, "warning", 5000001},
      {"/ALL", "hidden", true, "warning", 5000001},
      {"/ALL /VH", "measured", true, "warning", 5000001},
      {"10", "hidden", false, "alert", 10000001},
      {"50", "hidden", false, "alert", 50000000},  // 0.5 is exact
      // Drawing options change nothing of what is counted.
      {"/P /D /CLS /NOBIP", "hidden", false, "warning", 5000001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // A fresh scene for each case, so no option or threshold carries over from the one before.
    Scene s;
    EveryKind(s);
    EXPECT_EQ(s.Run(std::string("--json ") + c.options), 0);
    const Json doc = s.Document();
    EXPECT_EQ(DriveOf(doc, 'F')["state"], c.hostState);
    EXPECT_EQ(DriveOf(doc, 'F')["inTable"], c.hostInTable);
    EXPECT_EQ(DriveOf(doc, 'F')["counted"], false) << "a host drive is never counted";
    EXPECT_EQ(DriveOf(doc, 'K')["band"], c.bandAt8MB);
    // Whole bytes: the smallest free count not in the band.
    EXPECT_EQ(doc["alertLevel"]["alertBelowBytes"], c.alertBelow);
    // The warning band is always 5,000,000 bytes wide above the alert edge: level 10 gives
    // 10,000,001 and 15,000,001, level 50 gives 50,000,000 and 55,000,000.
    EXPECT_EQ(doc["alertLevel"]["warningBelowBytes"], c.alertBelow + 5000000);
    EXPECT_EQ(doc["totals"]["sizeBytes"], 50200000000) << "the totals never take the host drive";
  }
}

// Reads the two edges from one document, then places a drive on either side of each in a second
// run. By default 5,000,000 free bytes must be "alert", 5,000,001 and 10,000,000 "warning", and
// 10,000,001 "normal".
TEST(JsonReport, FreeSpaceIsBelowAThresholdExactlyWhenTheTableBandsIt) {
  for (const char* level : {"", "50", "999"}) {
    SCOPED_TRACE(level);
    Scene probe;
    // The size does not matter here: this run only serves to read the alert level, which depends
    // on the options.
    probe.Disk('C', 1, 2, "X");
    ASSERT_EQ(probe.Run(std::string("--json ") + level), 0);
    const std::int64_t alert = probe.Document()["alertLevel"]["alertBelowBytes"];
    const std::int64_t warning = probe.Document()["alertLevel"]["warningBelowBytes"];
    Scene s;
    // Large enough to hold the highest edge, about 1,004,000,000 bytes at level 999, so no drive
    // has more free than its size.
    const std::int64_t size = 2000000000;
    const std::int64_t frees[] = {alert - 1, alert, warning - 1, warning};
    char letter = 'C';
    for (const std::int64_t free : frees) {
      // The letter in the label keeps the labels distinct, unlike the duplicate pair C: and G: in
      // EveryKind.
      s.Disk(letter, free, size, std::string("DISQUE ") + letter);
      ++letter;
    }
    ASSERT_EQ(s.Run(std::string("--json ") + level), 0);
    const Json doc = s.Document();
    // Back to the first letter: the check walks the free counts in the order the drives were made,
    // C: to F:.
    letter = 'C';
    for (const std::int64_t free : frees) {
      const char* band = free < alert ? "alert" : free < warning ? "warning" : "normal";
      EXPECT_EQ(DriveOf(doc, letter++)["band"], band) << free;
    }
  }
}

TEST(JsonReport, HostStringsOfAnyBytesGiveValidJson) {
  Scene s;
  // An escape sequence, a quote and a backslash, then two bytes that are not UTF-8: 0xFF never is,
  // and 0xC3 opens a sequence that is cut short.
  const std::string hostile = "E\x1b[31m\"q\\\xff\xc3";
  DriveFacts& d = s.Disk('D', 1000000000, 2000000000, "E_[31m\"q\\?");
  d.label = hostile;
  d.directory = "/mnt/\x1b]0;titre\x07\n\xfe";
  // The length is given because a plain C string would end at the NUL after five bytes; with it
  // the source has seven.
  d.source = std::string("/dev/\0x", 7);
  ASSERT_EQ(s.Run("--json"), 0);
  ASSERT_EQ(s.stream.lines.size(), 1u);
  const std::string& line = s.stream.lines[0];
  // Strict parsing: it throws on invalid UTF-8 and raw control characters.
  Json doc;
  ASSERT_NO_THROW(doc = Json::parse(line)) << line;
  // Read as unsigned char, or the bytes of accented letters could count as negative and fail the
  // comparison.
  for (const unsigned char c : line) EXPECT_GE(c, 0x20) << "raw control byte in the document";
  const Json& drive = DriveOf(doc, 'D');
  // Control characters travel as JSON escapes and come back unchanged from the parser; only the
  // two stray bytes are replaced, one U+FFFD each.
  EXPECT_EQ(drive["label"], "E\x1b[31m\"q\\\xEF\xBF\xBD\xEF\xBF\xBD") << "stray bytes become U+FFFD";
  EXPECT_EQ(drive["labelShown"], "E_[31m\"q\\? ");
  EXPECT_EQ(drive["directory"], "/mnt/\x1b]0;titre\x07\n\xEF\xBF\xBD");
  EXPECT_EQ(drive["source"], std::string("/dev/\0x", 7));
}

TEST(JsonReport, WithSlashROneLinePerPassFollowsTheDrivesUntilTheReaderLeaves) {
  Scene s;
  s.Disk('C', 90000000, 100000000, "DONNEES");
  // The run has no end of its own with /R, so the reader must leave for the test to finish.
  s.stream.readerLeavesAfter = 3;
  // The drive fills up by 10 MB between two passes.
  s.stream.onWait = [&s](int) {
    // The wait comes after the line, so the first document still shows 90,000,000 free, the next
    // 80,000,000 and the third 70,000,000. Returning true lets the run go on.
    s.dos.Drive('C').freeBytes -= 10000000;
    return true;
  };
  EXPECT_EQ(s.Run("--json /R"), 0);
  EXPECT_TRUE(s.stream.stopsOnSignals);
  ASSERT_EQ(s.stream.lines.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Json doc = s.Document(i);
    EXPECT_EQ(DriveOf(doc, 'C')["freeBytes"], 90000000 - 10000000 * static_cast<std::int64_t>(i));
    EXPECT_EQ(doc["totals"]["freeBytes"], DriveOf(doc, 'C')["freeBytes"]);
  }
  // At the monitor's rhythm; the classification is not asked again.
  EXPECT_EQ(s.stream.waits, (std::vector<int>{200, 200, 200}));
  // Three waits for three lines: the pause follows the last line too. The prefix search below adds
  // one for each call whose name begins with RemoteQuery; asking again on each pass would triple
  // the count.
  int classifications = 0;
  for (const std::string& name : s.machine.CallNames()) classifications += name.rfind("RemoteQuery", 0) == 0;
  EXPECT_EQ(classifications, 2 * kDriveCount) << "once per drive and run (the classifier asks twice)";
}

TEST(JsonReport, WithSlashRAStopBetweenPassesEndsTheRun) {
  Scene s;
  s.Disk('C', 90000000, 100000000, "DONNEES");
  // False from a wait is the stop. The first wait returns true and the second false, so two lines
  // are out by then and no third follows.
  s.stream.onWait = [&s](int) { return s.stream.waits.size() < 2; };
  EXPECT_EQ(s.Run("--json /R"), 0);
  EXPECT_EQ(s.stream.lines.size(), 2u);
  EXPECT_EQ(s.stream.waits.size(), 2u);
}

// Even /CLS and /D must leave the screen untouched when a report is asked for. None of the lines
// has /NOBIP, so the beep is still on by default and its silence is due to the report.
TEST(Reports, DrawNothingOnTheConsoleAndEndAsEveryRunEnds) {
  for (const char* line : {"--json", "--drives", "--json /R /CLS /D"}) {
    SCOPED_TRACE(line);
    Scene s;
    // Ends the /R case, and is still enough for the drive map, which writes two lines here: the
    // heading and C:.
    s.stream.readerLeavesAfter = 2;
    s.Disk('C', 90000000, 100000000, "DONNEES");
    EXPECT_EQ(s.Run(line), 0);
    EXPECT_FALSE(s.stream.lines.empty());
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(RowGlyphs(s.console.Screen(), row), "") << row;
    EXPECT_TRUE(s.console.CursorVisible());
    EXPECT_EQ(s.console.Screen().Attribute(), 0x07);
    EXPECT_TRUE(s.console.EventsOf(ConsoleEvent::SpeakerOn).empty());
  }
}

// Each column is as wide as its longest entry, counted in characters, not bytes, plus two spaces:
// "sous-répertoire" sets the width of Genre. Labels come from the facts, which hold none here,
// hence the dashes although DOS has labels.
TEST(DriveMapReport, OneAlignedLinePerLetterWithTheTablesLetterColours) {
  Scene s;
  EveryKind(s);
  EXPECT_EQ(s.Run("--drives"), 0);
  const auto& lines = s.stream.lines;
  ASSERT_EQ(lines.size(), 10u) << "a heading and the nine lettered drives";
  EXPECT_EQ(lines[0], "Dsk  Répertoire  Type     Source           Genre            Label  Remarques");
  const std::vector<std::string> expected = {
      "[C]  /mnt/C      ext4     /dev/sdC         fixe             -",
      " D   /mnt/D      iso9660  /dev/sdD         CD-ROM           -",
      " E   /mnt/E      tmpfs    /dev/sdE         RAM              -",
      " F   /mnt/F      ext4     /dev/sdF         fixe             -      hôte, non comptabilisé",
      " G   /mnt/G      ext4     /dev/sdG[/srv]   sous-répertoire  -      même volume que C:",
      " H   /mnt/H      nfs4     serveur:/export  -                -      ne répond pas",
      " I   /mnt/I      cifs     /dev/sdI         réseau           -",
      " J   /media/usb                            -                -      TARVOLE_DRIVES, rien n'est monté ici",
      " K   /mnt/K      ext4     /dev/sdK         fixe             -",
  };
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i + 1], expected[i]);

  // The letters in their row's colours, the current one in the table's brackets.
  std::string colours;
  // Pieces are joined as text:colour in the order written. The colour follows the kind of drive,
  // not its free space: K: is in the warning band yet has colour 7 like C:.
  for (const ColouredPiece& p : s.stream.coloured) colours += p.text + ":" + std::to_string(p.colour) + " ";
  EXPECT_EQ(colours, "[:9 C:7 ]:9 D:13 E:9 F:8 G:7 H:7 I:2 J:7 K:7 ");
}

TEST(DriveMapReport, LabelsAndPathsShowNoControlByte) {
  // A control character becomes one underscore, even when it takes two bytes as C2 9B does; a
  // stray byte or the direction override becomes a question mark. Some literals are split on
  // purpose: "\x9b" would swallow the digit 1 after it, and three question marks before a
  // parenthesis could be read as a trigraph.
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"DATA", "DATA"},
      {"Données été", "Données été"},
      {"\x1b[31mX\x07", "_[31mX_"},
      {"NEW\nLINE\r\t", "NEW_LINE__"},
      {"\xff\xfe\xc3(", "??" "?("},
      {"\xc2\x9b" "1m", "_1m"},                    // C1 control, CSI
      {"abc\xe2\x80\xae" "txt.exe", "abc?txt.exe"},  // right-to-left override
      {std::string("a\0b", 3), "a_b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(ShowableText(c.bytes), c.shown);
  }
  Scene s;
  DriveFacts& d = s.Disk('D', 1000000000, 2000000000, "X");
  d.label = "E\x1b[31m\"q\\\xff";
  // The newline would break the row in two if it got through; the count of two lines, heading and
  // drive, guards against that.
  d.directory = "/mnt/\x1b]0;titre\x07\nsuite";
  ASSERT_EQ(s.Run("--drives"), 0);
  ASSERT_EQ(s.stream.lines.size(), 2u);
  // The widths shrink to fit this one drive, which is why the gaps differ from those in the full
  // map above.
  EXPECT_EQ(s.stream.lines[1], " D   /mnt/_]0;titre__suite  ext4  /dev/sdD  fixe   E_[31m\"q\\?");
  for (const std::string& line : s.stream.lines) {
    for (const unsigned char c : line) EXPECT_GE(c, 0x20) << "control byte in " << line;
  }
}

// Each line is read twice, by ReadRequest alone and by ParseOptions with a console, and both must
// name the same report. A help or version word cancels a report named before it as well as after
// it.
TEST(ReportOptions, TheLastReportWordWinsAndHelpOrVersionComeFirst) {
  // A file belongs to its own report: in "--metrics t.prom --json" it is dropped with the report
  // that lost. After a space, /R or 10 is an option or a level, while "--metrics=/R" takes /R as
  // the file. Intervals are seconds turned into milliseconds, with a point or a comma: 0,25 gives
  // 250.
  const struct {
    const char* line;
    std::string_view report;  // the word of the report asked for; empty: the table
    Text file = "";
    int intervalMs = kDefaultReportIntervalMs;
  } cases[] = {
      {"", ""},
      {"--drives", "--drives"},
      {"--json", "--json"},
      {"--check 10", "--check"},
      {"/ALL --json 10 /R", "--json"},
      {"--drives --json", "--json"},
      {"--json --drives", "--drives"},
      {"--json /?", ""},
      {"/? --json", ""},
      {"--json --version", ""},
      // Long options in any letter case, as the DOS options.
      {"--JSON", "--json"},
      {"--Check --INTERVAL 2", "--check", "", 2000},
      // The DOS forms of a long word are no long word: ignored, as ever.
      {"-json", ""},
      {"/json", ""},
      {"--", ""},
      // A report's file: the next word unless it is one of the program's own.
      {"--metrics /var/lib/t.prom", "--metrics", "/var/lib/t.prom"},
      {"--metrics=/R", "--metrics", "/R"},
      {"--metrics /R", "--metrics"},
      {"--metrics 10 /D", "--metrics"},
      {"--metrics --interval 0.5", "--metrics", "", 500},
      {"--metrics -", "--metrics"},
      {"--metrics t.prom --json", "--json"},
      {"--json --interval=0,25 /R", "--json", "", 250},
      {"--interval .2 --json", "--json", "", 200},
      {"--interval 86400 --json", "--json", "", 86400000},
  };
  // No report is a null pointer; it maps to an empty word so that it compares with the table
  // cases.
  const auto word = [](const Report* report) { return report ? report->word : std::string_view(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const RunRequest read = ReadRequest(c.line);
    EXPECT_EQ(word(read.report), c.report);
    EXPECT_TRUE(read.refusal.empty());
    TestConsole console;
    // The help page waits for a key; one pressed at time 0 keeps the help cases from hanging.
    console.PressKeyAt(0);
    ProgramState state{};
    SetDefaultOptions(state);
    RunRequest parsed;
    const bool goesOn = ParseOptions(state, console, c.line, &parsed);
    EXPECT_EQ(goesOn ? word(parsed.report) : std::string_view(), c.report);
    // The file and the interval are compared only when the run goes on; a help or version line has
    // no report to apply them to.
    if (goesOn) {
      EXPECT_EQ(parsed.reportFile, c.file);
      EXPECT_EQ(parsed.intervalMs, c.intervalMs);
    }
  }
  // The words around a report still set what the table counts.
  ProgramState state{};
  SetDefaultOptions(state);
  TestConsole console;
  RunRequest parsed;
  // One option stands before the report word and two after it, to show that reading goes on past
  // it.
  ASSERT_TRUE(ParseOptions(state, console, "/ALL --json 10 /VH", &parsed));
  EXPECT_TRUE(state.options.showAll);
  EXPECT_TRUE(state.options.showHostInfo);
  EXPECT_EQ(state.alertThreshold.value, AlertThresholdForLevel(10));
}

// The first bad word decides: "/D --JSNO /?" is refused although help is asked for later. The word
// is quoted as typed, capitals included. Durations of 0.1 and 86400.001 lie just outside the
// limits, and 1e3 is refused because exponents are not accepted.
TEST(ReportOptions, AWordOfTwoDashesThatIsNoneOfOursIsRefusedWithWhy) {
  const struct {
    const char* line;
    // Bytes AE and AF are the French quotation marks, 82 is é and 85 is à. The literal is split
    // after \x82 because the following e would be read as another hex digit.
    const char* why;  // the first line said, CP437
  } cases[] = {
      {"--jsno", "tarvole: option non reconnue \xAE --jsno \xAF"},
      {"--json=1", "tarvole: option non reconnue \xAE --json=1 \xAF"},
      {"/D --JSNO /?", "tarvole: option non reconnue \xAE --JSNO \xAF"},
      {"--versio", "tarvole: option non reconnue \xAE --versio \xAF"},
      {"--help=1", "tarvole: option non reconnue \xAE --help=1 \xAF"},
      {"--json --interval", "tarvole: l'option --interval demande une dur\x82" "e en secondes"},
      {"--interval 0.1 --json", "tarvole: dur\x82" "e non valide pour --interval : \xAE 0.1 \xAF (de 0,2 \x85 86 400 secondes)"},
      {"--interval 86400.001", "tarvole: dur\x82" "e non valide pour --interval : \xAE 86400.001 \xAF (de 0,2 \x85 86 400 secondes)"},
      {"--interval=-1", "tarvole: dur\x82" "e non valide pour --interval : \xAE -1 \xAF (de 0,2 \x85 86 400 secondes)"},
      {"--interval 1e3", "tarvole: dur\x82" "e non valide pour --interval : \xAE 1e3 \xAF (de 0,2 \x85 86 400 secondes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const RunRequest read = ReadRequest(c.line);
    // An assertion, since the two lines are indexed right after it.
    ASSERT_EQ(read.refusal.size(), 2u);
    EXPECT_EQ(read.refusal[0], c.why);
    EXPECT_EQ(read.refusal[1], "Saisissez \xAE tarvole --help \xAF pour plus d'informations.");
    // The whole run: the reason on standard error, status 2, nothing else.
    Scene s;
    s.Disk('C', 90000000, 100000000, "DONNEES");
    EXPECT_EQ(s.Run(c.line), 2);
    EXPECT_EQ(s.notes.lines, read.refusal);
    EXPECT_TRUE(s.stream.lines.empty());
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(RowGlyphs(s.console.Screen(), row), "") << row;
    // The refusal comes before the survey, so the drive set up above must never be asked for
    // anything.
    EXPECT_TRUE(s.dos.calls.empty()) << "no drive asked";
  }
  // A help request before the word comes first: the page, not the refusal.
  EXPECT_TRUE(ReadRequest("/? --jsno").refusal.empty());
}

}  // namespace
}  // namespace tarvole::testing
