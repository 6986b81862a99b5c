// One single pass of the program's main work on the fake platform: the survey of
// 24 drives and the drawing of their table.
#include <benchmark/benchmark.h>

#include "state/ProgramState.h"
#include "fakes/FakeDosServices.h"
#include "fakes/TestConsole.h"
#include "screen/DriveTable.h"
#include "state/DriveTypes.h"
#include "survey/SurveyTable.h"

namespace {

using namespace tarvole;
using namespace tarvole::testing;

void BM_SurveyAndTable24Drives(benchmark::State& run) {
  FakeDosServices dos;
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    const std::int64_t n = letter - 'B';
    dos.AddDrive(letter, n * 37000000000 + n * 1000, n * 100000000000 + 4096, "DISQUE_" + std::string(1, letter));
  }
  ProgramState state;
  SetDefaultOptions(state);
  state.driveTable.At(4).driveType = RemovableDrive;
  state.driveTable.At(8).driveType = RamDrive;
  state.driveTable.At(11).driveType = CdRomDrive;
  TestConsole console(31);
  for (auto _ : run) {
    dos.calls.clear();  // the fake's call log would otherwise grow with every pass
    console.MoveCursorTo(1, 1);
    const TableFacts facts = SurveyTable(state, dos);
    RenderDriveTable(state, facts, console, dos);
    benchmark::DoNotOptimize(console.Screen().At(1, 1));
  }
}
BENCHMARK(BM_SurveyAndTable24Drives);

}  // namespace
