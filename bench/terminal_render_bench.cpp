// The terminal renderer: cost and bytes of a full 80x25 screen in table colours,
// of an unchanged redraw and of a redraw with one changed cell.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "platform/TextScreen.h"
#include "platform/linux/terminal/TerminalCapabilities.h"
#include "platform/linux/terminal/TerminalRenderer.h"

namespace tarvole {
namespace {

// Every row: a border, a label, a bar in alert colours, dots; the look of a table.
void FillScreen(TextScreen& screen) {
  screen.Clear();
  for (int row = 1; row <= 25; ++row) {
    screen.MoveCursorTo(1, row);
    screen.SetAttribute(0x08);
    screen.Put(0xBA);
    screen.SetAttribute(0x0F);
    for (const char c : std::string(" Disque ") + std::to_string(row)) screen.Put(static_cast<std::uint8_t>(c));
    screen.SetAttribute(row % 2 ? 0x0E : 0x0C);
    for (int i = 0; i < 10; ++i) screen.Put(0xFE);
    screen.SetAttribute(0x07);
    while (screen.CursorColumn() < 80 && screen.CursorRow() == row) screen.Put(0xFA);
  }
}

const TerminalCapabilities& Xterm() {
  static const std::optional<TerminalCapabilities> caps = LoadTerminalCapabilities("xterm-256color");
  return *caps;
}

void BM_TerminalFullScreen(benchmark::State& state) {
  TextScreen screen(25);
  FillScreen(screen);
  std::string out;
  for (auto _ : state) {
    TerminalRenderer renderer(Xterm(), true, 80, 25);
    renderer.OwnAll();
    out.clear();
    renderer.Update(screen, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_TerminalFullScreen);

void BM_TerminalRedraw(benchmark::State& state) {
  const bool oneCell = state.range(0) != 0;
  TextScreen screen(25);
  FillScreen(screen);
  TerminalRenderer renderer(Xterm(), true, 80, 25);
  renderer.OwnAll();
  std::string out;
  renderer.Update(screen, out);
  std::uint8_t glyph = 'A';
  for (auto _ : state) {
    if (oneCell) {
      screen.MoveCursorTo(40, 12);
      screen.SetAttribute(0x0D);
      screen.Put(glyph = glyph == 'A' ? 'B' : 'A');
      screen.MoveCursorTo(1, 25);
    }
    out.clear();
    renderer.Update(screen, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_TerminalRedraw)->ArgName("changed")->Arg(0)->Arg(1);

}  // namespace
}  // namespace tarvole
