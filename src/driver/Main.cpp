// The program's entry point on Linux: the host platform around one run.
#include <new>

#include "driver/StartupExit.h"
#include "platform/linux/CommandLine.h"
#include "platform/linux/HostDisks.h"
#include "platform/linux/terminal/TerminalConsole.h"

int main(int argc, char** argv) {
  using namespace tarvole;
  // Short of memory the program cannot go on; it says why before it ends
  // (the terminal is given back by the crash handler).
  std::set_new_handler(TellOutOfMemory);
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
