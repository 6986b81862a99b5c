// A small program for the terminal's end-to-end tests: draws a few coloured
// rows with the terminal console, then waits the way the program does, so a
// test in tmux can stop, suspend or crash it at a known point.
//   tarvole_terminal_probe wait        until a key, polling like the live monitor
//   tarvole_terminal_probe busy MS     works MS milliseconds, never looks at keys
//   tarvole_terminal_probe page        a full-screen page over the terminal, until a key
//   tarvole_terminal_probe crash       a segmentation fault after drawing
//   tarvole_terminal_probe terminate   std::terminate after drawing
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/linux/terminal/TerminalConsole.h"

namespace {

using tarvole::Console;

void DrawRows(Console& console) {
  for (int i = 0; i < 4; ++i) {
    console.SetBackgroundColour(static_cast<std::uint8_t>(i % 2));
    console.SetTextColour(static_cast<std::uint8_t>(10 + i));
    console.WriteText(tarvole::Bytes({0xBA}) + " probe row " + std::to_string(i) + " " + tarvole::Repeat(0xFE, 10));
    console.SetBackgroundColour(0);
    console.WriteLineEnd();
  }
  console.SetTextColour(7);
  console.WriteText("probe ready");
  console.WriteLineEnd();
}

void WaitForKey(Console& console) {
  while (!console.IsKeyWaiting()) console.PauseMs(50);
  console.FlushKeyboard();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "wait";
  auto console = tarvole::OpenTerminalConsole();
  console->SetCursorShape(0x20, 0);
  if (mode == "page") {
    tarvole::ScreenSaveArea area;
    console->SaveTextScreen(area);
    console->ClearScreen();
    for (int row = 1; row <= 25; ++row) {
      console->SetTextColour(static_cast<std::uint8_t>(1 + row % 15));
      console->WriteText("page row " + std::to_string(row));
      if (row < 25) console->WriteLineEnd();
    }
    WaitForKey(*console);
    console->RestoreTextScreen(area);
  } else {
    DrawRows(*console);
    if (mode == "wait") {
      WaitForKey(*console);
    } else if (mode == "busy") {
      console->PauseMs(argc > 2 ? std::atoi(argv[2]) : 1000);
    } else if (mode == "crash") {
      console->PauseMs(1);
      std::raise(SIGSEGV);
    } else if (mode == "terminate") {
      console->PauseMs(1);
      std::terminate();
    }
  }
  console->SetCursorShape(0x0C, 0x0D);
  console->RestoreStartupAttribute();
  return 0;
}
