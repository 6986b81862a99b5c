// One survey run: the wait message under the table, the classification of C: to
// Z:, one table, and the cursor shown at the end.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/SurveyRun.h"
#include "fakes/FakeDosMachine.h"
#include "fakes/FakeDosServices.h"
#include "fakes/TestConsole.h"
#include "screen/DriveTable.h"
#include "support/GoldenScreen.h"
#include "survey/ClassifyDrive.h"
#include "survey/SurveyTable.h"

namespace tarvole::testing {
namespace {

struct SurveyScene {
  TestConsole console{25};
  FakeDosServices dos;
  FakeDosMachine machine;
  Platform platform{console, dos, machine};
  ProgramState state;

  SurveyScene() {
    SetDefaultOptions(state);
    dos.AddDrive('C', 500000000, 2000000000, "MSDOS_62");
    dos.AddDrive('D', 100000000, 400000000, "DONNEES");
  }
};

TEST(RunSurvey, DrawsTheTableOverTheWaitMessageAndShowsTheCursor) {
  SurveyScene run;
  run.console.MoveCursorTo(1, 4);
  run.console.SetCursorShape(0x20, 0);  // hidden, as the start-up leaves it
  RunSurvey(run.state, run.platform);
  EXPECT_TRUE(run.console.CursorVisible());

  // The same table drawn on its own from the message's line: whatever type the
  // classifier gives a fake drive, both are ordinary drives.
  TestConsole expected{25};
  expected.MoveCursorTo(1, 4);
  ProgramState state;
  SetDefaultOptions(state);
  FakeDosServices dos = run.dos;
  RenderDriveTable(state, SurveyTable(state, dos), expected, dos);
  EXPECT_TRUE(MatchesRendering(run.console.Screen(), RenderScreen(expected.Screen())));
  // The border covers the 43 characters of the message.
  EXPECT_EQ(run.console.Screen().RowText(4).substr(0, 1), "\xC9");
  EXPECT_EQ(run.console.CursorRow(), expected.CursorRow());
}

// Slow drives can hold a pass for seconds: the wait message must reach the screen
// before any drive is asked anything.
TEST(RunSurvey, ShowsTheWaitMessageBeforeAskingTheDrives) {
  SurveyScene run;
  run.console.MoveCursorTo(1, 4);
  std::string shown;
  std::size_t callsThen = 99;
  run.console.onPresent = [&] {
    if (!shown.empty()) return;
    shown = RowGlyphs(run.console.Screen(), 4);
    callsThen = run.dos.calls.size() + run.machine.calls.size();
  };
  RunSurvey(run.state, run.platform);
  EXPECT_EQ(shown, "Calculs en cours, veuillez patienter SVP...");
  EXPECT_EQ(callsThen, 0u);
}

TEST(RunSurvey, ClassifiesEveryDriveFromCToZOnce) {
  SurveyScene run;
  for (auto& r : run.state.driveTable.records) r.driveType = 77;
  RunSurvey(run.state, run.platform);
  FakeDosMachine fresh;
  for (int d = kFirstDrive; d <= kLastDrive; ++d) {
    EXPECT_EQ(run.state.driveTable.At(d).driveType, ClassifyDrive(fresh, static_cast<std::uint8_t>(d))) << d;
  }
}

// The host asks every drive at once when told a pass begins, and answers from
// that until told it has ended: every question of the survey and of the
// table's drawing falls between the two.
TEST(RunSurvey, SaysWhereItsOnePassBeginsAndEnds) {
  SurveyScene run;
  RunSurvey(run.state, run.platform);
  const auto& calls = run.dos.calls;
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), "BeginSurveyPass Once");
  EXPECT_EQ(calls.back(), "EndSurveyPass");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "BeginSurveyPass Once"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "EndSurveyPass"), 1);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "QueryCurrentDrive"), calls.end());
}

// The classifier's questions fall inside the one pass too: the kinds and the
// table come from the drives as the pass found them.
TEST(RunSurvey, WorksOutTheKindsInsideItsPass) {
  struct PassWatch : FakeDosServices {
    const FakeDosMachine* machine = nullptr;
    std::size_t atBegin = 99, atEnd = 0;
    void BeginSurveyPass(PassRhythm rhythm) override {
      atBegin = machine->calls.size();
      FakeDosServices::BeginSurveyPass(rhythm);
    }
    void EndSurveyPass() override {
      atEnd = machine->calls.size();
      FakeDosServices::EndSurveyPass();
    }
  };
  TestConsole console{25};
  PassWatch dos;
  FakeDosMachine machine;
  dos.machine = &machine;
  dos.AddDrive('C', 500000000, 2000000000, "MSDOS_62");
  Platform platform{console, dos, machine};
  ProgramState state;
  SetDefaultOptions(state);
  RunSurvey(state, platform);
  EXPECT_EQ(dos.atBegin, 0u);
  EXPECT_GT(dos.atEnd, 0u);
  EXPECT_EQ(dos.atEnd, machine.calls.size());
}

TEST(RunSurvey, HandsOverToTheLiveMonitorAndStillShowsTheCursor) {
  SurveyScene run;
  run.state.options.liveMonitor = true;
  run.console.PressKeyAt(0);
  run.console.SetCursorShape(0x20, 0);
  RunSurvey(run.state, run.platform);
  EXPECT_TRUE(run.console.CursorVisible());
  EXPECT_NE(run.state.driveTable.At(3).driveType, 77);
}

}  // namespace
}  // namespace tarvole::testing
