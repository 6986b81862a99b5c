// The program's entry point on Linux: the host platform around one run.
#include "driver/Options.h"
#include "driver/StartupExit.h"
#include "platform/UnseenConsole.h"
#include "platform/linux/CommandLine.h"
#include "platform/linux/HostDisks.h"
#include "platform/linux/HostReportStream.h"
#include "platform/linux/terminal/TerminalConsole.h"

int main(int argc, char** argv) {
  using namespace tarvole;
  ReserveStandardStreams();
  const Text commandLine = CommandLineFromArguments(argc, argv);
  // A report is standard output as it is: the terminal is neither drawn on nor
  // taken, and its handlers do not decide how a stopped report ends.
  const bool report = ReportAsked(commandLine) != ReportKind::None;
  auto disks = OpenHostDisks();
  std::unique_ptr<ReportStream> reports = report ? OpenReportStream() : nullptr;
  std::unique_ptr<Console> console =
      report ? std::unique_ptr<Console>(std::make_unique<UnseenConsole>()) : OpenTerminalConsole();
  Platform platform{*console, disks->Services(), disks->Machine(), &disks->Facts(), reports.get()};
  static ProgramState state;  // 4 KiB of screen save area: not for the stack
  state = ProgramState{};
  const int code = RunProgram(state, platform, commandLine);
  // Output that never arrived is a failure, said on standard error.
  return CloseTerminalConsole(std::move(console)) ? code : 1;
}
