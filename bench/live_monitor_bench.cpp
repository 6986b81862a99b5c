// The cost of one live-monitor pass with 24 drives: CPU on the fake platform,
// and the bytes the terminal diff sends per pass once the first pass is drawn.
// Nothing changes between passes but what the monitor itself changes (the title
// colour, the elapsed time every fourth pass, and with /D the clock line);
// the last case has C:'s free space move at every pass, so that every pass
// draws the whole table again.
//
//   build-*/bench/tarvole_bench --benchmark_filter=LiveMonitor
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

#include "driver/LiveMonitor.h"
#include "state/ProgramState.h"
#include "platform/Console.h"
#include "platform/DosServices.h"
#include "platform/linux/terminal/TerminalCapabilities.h"
#include "platform/linux/terminal/TerminalRenderer.h"
#include "state/DriveTypes.h"

namespace tarvole {
namespace {

// 24 drives C: to Z:, all well above the alert level (no click, no 3 ms pause),
// none of them changing (C: moving, when asked to); the clock moves one second
// per sample.
class SteadyDrives final : public DosServices {
 public:
  explicit SteadyDrives(bool cMoving = false) : cMoving_(cMoving) {}
  std::int64_t QueryFreeBytes(std::uint8_t drive) override {
    if (cMoving_ && drive == 3) return 300'000'000 + 4096 * (++cAsked_ % 2);
    return Valid(drive) ? 300'000'000 + drive * 1'000'000 : -1;
  }
  std::int64_t QueryTotalBytes(std::uint8_t drive) override {
    return Valid(drive) ? 900'000'000 + drive * 7'000'000 : -1;
  }
  int FindFirstEntry(const Text& pattern, std::uint8_t, Text& name) override {
    name = "DISQUE_" + pattern.substr(0, 1);
    return 0;
  }
  Text QueryCurrentDrive() override { return "C"; }
  ClockDate ReadClockDate() override { return {2026, 12, 22, 2}; }
  ClockTime ReadClockTime() override {
    ClockTime t;
    t.hour = 12;
    t.minute = static_cast<std::uint16_t>(tick_ / 60 % 60);
    t.second = static_cast<std::uint16_t>(tick_ % 60);
    ++tick_;
    return t;
  }

 private:
  static bool Valid(std::uint8_t drive) { return drive >= kFirstDrive && drive <= kLastDrive; }
  std::uint64_t tick_ = 0;
  bool cMoving_;
  std::uint64_t cAsked_ = 0;
};

// The benchmark's loop is the monitor's own: each key test asks the benchmark
// whether to go on; the pause is free; after each pass the renderer, when given,
// brings a mirror of the terminal in line and counts what it would send.
class BenchConsole final : public Console {
 public:
  BenchConsole(benchmark::State& state, TerminalRenderer* renderer) : Console(40), state_(state), renderer_(renderer) {}
  bool IsKeyWaiting() override { return !state_.KeepRunning(); }
  void FlushKeyboard() override {}
  void PauseMs(int milliseconds) override {
    if (milliseconds != 200 || renderer_ == nullptr) return;
    out_.clear();
    renderer_->Update(Screen(), out_);
    if (passes_++ > 0) bytesAfterFirst_ += out_.size();
  }
  void SpeakerOn(int) override {}
  void SpeakerOff() override {}
  std::uint64_t passes_ = 0;
  std::uint64_t bytesAfterFirst_ = 0;

 protected:
  void Bell() override {}
  void ScreenCleared() override {
    if (renderer_ != nullptr) renderer_->OwnAll();
  }

 private:
  benchmark::State& state_;
  TerminalRenderer* renderer_;
  std::string out_;
};

void RunMonitor(benchmark::State& state, bool showDateTime, TerminalRenderer* renderer, bool cMoving = false) {
  static ProgramState program;  // 4 KiB of screen save area: not for the stack
  program = ProgramState{};
  SetDefaultOptions(program);
  program.options.liveMonitor = true;
  program.options.showDateTime = showDateTime;
  for (auto& record : program.driveTable.records) record.driveType = FixedDrive;
  SteadyDrives dos(cMoving);
  BenchConsole console(state, renderer);
  RunLiveMonitor(program, console, dos);
  if (renderer != nullptr && console.passes_ > 1) {
    state.counters["bytes_per_pass"] =
        static_cast<double>(console.bytesAfterFirst_) / static_cast<double>(console.passes_ - 1);
  }
}

void BM_LiveMonitorPass(benchmark::State& state) { RunMonitor(state, state.range(0) != 0, nullptr); }
BENCHMARK(BM_LiveMonitorPass)->ArgName("D")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LiveMonitorPassWithTerminalDiff(benchmark::State& state) {
  const std::optional<TerminalCapabilities> caps = LoadTerminalCapabilities("xterm-256color");
  if (!caps) {
    state.SkipWithError("no terminfo entry for xterm-256color");
    for (auto _ : state) {
    }
    return;
  }
  TerminalRenderer renderer(*caps, true, 80, 40);
  RunMonitor(state, state.range(0) != 0, &renderer);
}
BENCHMARK(BM_LiveMonitorPassWithTerminalDiff)->ArgName("D")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LiveMonitorPassOneDriveMoving(benchmark::State& state) { RunMonitor(state, false, nullptr, true); }
BENCHMARK(BM_LiveMonitorPassOneDriveMoving)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvole
