// Raw argv bytes -> the CP437 command line -> the settings of the run and its
// request (report, file, pace, or why the line is refused).
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "FuzzArguments.h"
#include "state/AlertLevel.h"
#include "driver/Options.h"
#include "fakes/TestConsole.h"
#include "platform/linux/CommandLine.h"

using namespace tarvole;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzArguments args(data, size);
  const Text line = CommandLineFromArguments(args.Count(), args.Vector());

  // Every byte of an argument gives at most one byte of the line, and a line
  // never holds the 00h byte that would end a DOS string.
  fuzzing::Require(line.size() <= size);
  fuzzing::Require(line.find('\0') == Text::npos);

  testing::TestConsole console(25, 0x07);
  console.PressKeyAt(0);  // the help page's wait ends at once
  static ProgramState state;
  state = ProgramState{};
  SetDefaultOptions(state);
  RunRequest request;
  const bool goesOn = ParseOptions(state, console, line, &request);
  // A refused line says why, in two lines, and goes no further; the pace of a
  // stream is always one the program takes.
  fuzzing::Require(request.refusal.empty() || (!goesOn && request.refusal.size() == 2));
  fuzzing::Require(request.intervalMs >= 200 && request.intervalMs <= 86400000);

  // Whatever was typed, the alert level is a whole 1 ... 999 MB, stored exactly
  // as that level's own threshold.
  const long double level = Real48ToExtended(state.alertThreshold.value) * 100.0L;
  const long double whole = std::nearbyint(level);
  fuzzing::Require(whole >= 1.0L && whole <= 999.0L);
  fuzzing::Require(state.alertThreshold.value == AlertThresholdForLevel(static_cast<std::int32_t>(whole)));
  // A run that ends in the parsing has given the cursor back.
  fuzzing::Require(goesOn || console.CursorVisible());
  return 0;
}
