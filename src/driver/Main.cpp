// The program's entry point on Linux: the host platform around one run.
#include <new>

#include "driver/Options.h"
#include "driver/StartupExit.h"
#include "platform/UnseenConsole.h"
#include "platform/linux/CommandLine.h"
#include "platform/linux/DiskFactory.h"
#include "platform/linux/HostNotes.h"
#include "platform/linux/HostReportStream.h"
#include "platform/linux/terminal/TerminalConsole.h"

int main(int argc, char** argv) {
  using namespace tarvole;
  ReserveStandardStreams();
  // Short of memory the program cannot go on; it says why before it ends
  // with status 1 (the terminal is given back on the way out).
  std::set_new_handler(TellOutOfMemory);
  const Text commandLine = CommandLineFromArguments(argc, argv);
  HostNotes notes;
  // A command line the program does not understand: why, on standard error,
  // and nothing else, neither the terminal nor the drives.
  const RunRequest request = ReadRequest(commandLine);
  if (!request.refusal.empty()) {
    for (const Text& line : request.refusal) notes.Tell(line);
    return kRefusedStatus;
  }
  // A report is standard output as it is: the terminal is neither drawn on nor
  // taken, and its handlers do not decide how a stopped report ends.
  const bool report = request.report != nullptr;
  // The drives are found while the terminal says where its cursor is. What
  // went wrong is told before anything is drawn, the rest once the terminal
  // is back.
  std::unique_ptr<DiskAdapters> disks;
  const auto openDisks = [&disks] {
    disks = OpenDiskAdapters();
    bool told = false;
    TellWarnings(*disks, false, &told);
    return told;
  };
  std::unique_ptr<Console> console;
  if (!report) console = OpenTerminalConsole(openDisks);
  if (!disks) openDisks();
  std::unique_ptr<ReportStream> reports =
      report ? OpenReportStream(1, TerminalSetupFromEnvironment().outputClosed) : nullptr;
  if (report) console = std::make_unique<UnseenConsole>();
  // What the console holds back before a wait is shown once the drives keep
  // it waiting.
  disks->OnLongWait([&console] {
    if (console) console->WaitIsLong();
  });
  Platform platform{*console, disks->Services(), disks->Machine(), &disks->Facts(), reports.get(), &notes};
  // 6 KiB, most of it the screen save area: not for the stack, where even a
  // fresh copy to assign from would cost the pass pages of its own.
  static ProgramState state{};
  int code = RunProgram(state, platform, commandLine);
  // Output that never arrived is a failure, said on standard error.
  const bool outputArrived = CloseTerminalConsole(std::move(console));
  if (TellWarnings(*disks, true) != 0 && code == 0) code = 1;
  disks->LeaveHelpersToExit();
  return outputArrived ? code : 1;
}
