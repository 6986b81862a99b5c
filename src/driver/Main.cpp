// The program's entry point on Linux: the host platform around one run.
#include "driver/StartupExit.h"
#include "platform/linux/CommandLine.h"
#include "platform/linux/HostDisks.h"
#include "platform/linux/terminal/TerminalConsole.h"

int main(int argc, char** argv) {
  using namespace tarvole;
  const Text commandLine = CommandLineFromArguments(argc, argv);
  auto disks = OpenHostDisks();
  // Told before anything is drawn, and the rest once the terminal is back.
  TellWarnings(*disks, false);
  auto console = OpenTerminalConsole();
  Platform platform{*console, disks->Services(), disks->Machine()};
  static ProgramState state;  // 4 KiB of screen save area: not for the stack
  state = ProgramState{};
  int code = RunProgram(state, platform, commandLine);
  console.reset();
  if (TellWarnings(*disks, true) != 0 && code == 0) code = 1;
  return code;
}
