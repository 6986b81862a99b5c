// Whole tables, text and colours, from fake drives through the real survey and
// renderer. Each golden file holds the table's lines and nothing else.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "state/ProgramState.h"
#include "fakes/FakeDosServices.h"
#include "fakes/TestConsole.h"
#include "screen/DriveTable.h"
#include "support/GoldenScreen.h"
#include "state/DriveTypes.h"
#include "survey/SurveyTable.h"

namespace tarvole::testing {
namespace {

struct Scene {
  FakeDosServices dos;
  ProgramState state;

  Scene() {
    SetDefaultOptions(state);
  }
  void Type(char letter, DriveType type) { state.driveTable.At(letter - 'A' + 1).driveType = type; }
};

// An ordinary disk, a nearly full local host drive and a remote host drive: the
// host scenes differ only in their options.
void AddHostDrives(Scene& s) {
  s.dos.AddDrive('C', 500000000, 2000000000, "MSDOS_62");
  s.dos.AddDrive('D', 1000000, 8000000000, "HOTE DISQUE");
  s.dos.AddDrive('E', 2000000000, 5000000000, "H\x93te C");
  s.Type('E', RemoteDrive);
}

struct GoldenCase {
  const char* name;
  int rows;  // the console's height: enough for the whole table
  std::function<void(Scene&)> setUp;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class DriveTableGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(DriveTableGolden, MatchesTheGoldenScreen) {
  const GoldenCase& c = GetParam();
  Scene scene;
  c.setUp(scene);
  TestConsole console(c.rows);
  RenderDriveTable(scene.state, SurveyTable(scene.state, scene.dos), console, scene.dos);
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_TRUE(MatchesGolden(console.Screen(), std::string("table_") + c.name, 1, console.CursorRow() - 1));
}

const GoldenCase kCases[] = {
    {"fixed_alone", 25,
     [](Scene& s) { s.dos.AddDrive('C', 500000000, 2000000000, "MSDOS_62"); }},
    // The letter colours of the kinds; only C: and F: are counted.
    {"mixed_kinds", 25,
     [](Scene& s) {
       s.dos.AddDrive('C', 300000000, 1000000000, "DATA");
       s.Type('D', CdRomDrive);  // no disc: the drive does not answer
       s.dos.AddDrive('E', 1000, 4194304, "RAMDRIVE");
       s.Type('E', RamDrive);
       s.dos.AddDrive('F', 40000000, 100000000, "PARTAGE");
       s.Type('F', RemoteDrive);
     }},
    {"current_drive", 25,
     [](Scene& s) {
       s.dos.AddDrive('C', 300000000, 1000000000, "SYSTEME");
       s.dos.AddDrive('D', 700000000, 1000000000, "TRAVAIL");
       s.dos.currentDrive = "D";
     }},
    // The default level is a little above 5 000 000 bytes.
    {"alert_default", 25,
     [](Scene& s) {
       s.dos.AddDrive('C', 5000000, 100000000, "ALERTE");
       s.dos.AddDrive('D', 10000000, 100000000, "AVERTIS");
       s.dos.AddDrive('E', 10000001, 100000000, "NORMAL");
     }},
    {"alert_50mb", 25,
     [](Scene& s) {
       s.state.alertThreshold.value = Real48FromExtended(0.5L);
       s.dos.AddDrive('C', 50000000, 400000000, "LIMITE");
       s.dos.AddDrive('D', 49999999, 400000000, "DESSOUS");
       s.dos.AddDrive('E', 55000000, 400000000, "DESSUS");
     }},
    // Host drives, nearly full: never banded.
    {"host_default", 25, [](Scene& s) { AddHostDrives(s); }},
    {"host_all", 25,
     [](Scene& s) {
       s.state.options.showAll = true;
       AddHostDrives(s);
     }},
    {"host_all_info", 25,
     [](Scene& s) {
       s.state.options.showAll = true;
       s.state.options.showHostInfo = true;
       AddHostDrives(s);
     }},
    // D: repeats C:, F: repeats E:; the two empty CD-ROM drives both stay.
    {"duplicates", 25,
     [](Scene& s) {
       s.dos.AddDrive('C', 400000000, 1000000000, "DATA");
       s.dos.AddDrive('D', 100000000, 1000000000, "DATA");
       s.dos.AddDrive('E', 200000000, 500000000);
       s.dos.AddDrive('F', 300000000, 500000000);
       s.Type('G', CdRomDrive);
       s.Type('H', CdRomDrive);
     }},
    {"numeric_percent", 25,
     [](Scene& s) {
       s.state.options.numericPercent = true;
       s.state.options.showAll = true;
       s.state.options.showHostInfo = true;
       s.dos.AddDrive('C', 42000000, 100000000, "DONNEES");
       s.dos.AddDrive('D', 7000000, 700000000, "PLEIN");
       s.dos.AddDrive('E', 300000000, 400000000, "HOTE");
     }},
    {"beyond_ten_digits", 25,
     [](Scene& s) {
       s.dos.AddDrive('C', 1234567890123, 2000398934016, "GRAND");
       s.dos.AddDrive('D', 99999999999, 500107862016, "MOYEN");
     }},
    {"twenty_four", 31,
     [](Scene& s) {
       for (char letter = 'C'; letter <= 'Z'; ++letter) {
         const std::int64_t n = letter - 'B';
         s.dos.AddDrive(letter, n * 37000000 + n * n * 1000, n * 100000000 + 4096, "DISQUE_" + std::string(1, letter));
       }
       s.Type('D', RemovableDrive);
       s.Type('F', RemoteDrive);
       s.Type('H', RamDrive);
       s.Type('K', CdRomDrive);
     }},
};

INSTANTIATE_TEST_SUITE_P(Scenes, DriveTableGolden, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tarvole::testing
