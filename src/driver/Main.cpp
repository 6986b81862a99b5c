// The program's entry point on Linux: the host platform around one run.
#include "driver/StartupExit.h"
#include "platform/linux/CommandLine.h"
#include "platform/linux/HostDisks.h"
#include "platform/linux/terminal/TerminalConsole.h"

int main(int argc, char** argv) {
  using namespace tarvole;
  ReserveStandardStreams();
  const Text commandLine = CommandLineFromArguments(argc, argv);
  auto disks = OpenHostDisks();
  auto console = OpenTerminalConsole();
  Platform platform{*console, disks->Services(), disks->Machine()};
  static ProgramState state;  // 4 KiB of screen save area: not for the stack
  state = ProgramState{};
  const int code = RunProgram(state, platform, commandLine);
  // Output that never arrived is a failure, said on standard error.
  return CloseTerminalConsole(std::move(console)) ? code : 1;
}
