// What the host's disk services cost on this machine: one space query in the
// helper process against a plain statvfs, and what starting that helper costs
// (once a run); a survey's worth of space and label queries over the default
// drive map, as each monitor pass asks them; the host's whole share of a
// single pass (map, classifier, survey, helper started and ended); the
// mount-table check a pass makes when nothing has changed; and a pass over 24
// drives, its questions batched as the host asks them against one by one,
// with the helper's CPU time counted as well as the program's.
//
//   build-*/bench/tarvole_bench --benchmark_filter=Host
#include <benchmark/benchmark.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/guard/GuardedQuestions.h"
#include "platform/linux/DiskFactory.h"
#include "platform/linux/disks/MountWatch.h"
#include "platform/linux/disks/SpaceProbe.h"
#include "survey/ClassifyDrive.h"
#include "survey/SurveyDrives.h"

namespace tarvole {
namespace {

void BM_HostStatvfsDirect(benchmark::State& state) {
  struct statvfs s;
  for (auto _ : state) benchmark::DoNotOptimize(statvfs("/", &s));
}
BENCHMARK(BM_HostStatvfsDirect);

void BM_HostSpaceQueryInHelper(benchmark::State& state) {
  GuardedQuestions guard;
  for (auto _ : state) benchmark::DoNotOptimize(QuerySpace(guard, "/"));
}
BENCHMARK(BM_HostSpaceQueryInHelper)->Unit(benchmark::kMicrosecond);

// A fresh helper for one question: what each question cost when every one
// had a helper of its own.
void BM_HostSpaceQueryInFreshHelper(benchmark::State& state) {
  for (auto _ : state) {
    GuardedQuestions guard;
    benchmark::DoNotOptimize(QuerySpace(guard, "/"));
  }
}
BENCHMARK(BM_HostSpaceQueryInFreshHelper)->Unit(benchmark::kMicrosecond);

// Free, total and label of C: to Z:, as one survey pass asks them.
void BM_HostSurveyPassQueries(benchmark::State& state) {
  auto disks = OpenDiskAdapters(DiskOptions{});
  DosServices& dos = disks->Services();
  for (auto _ : state) {
    dos.BeginSurveyPass(PassRhythm::Repeating);
    for (std::uint8_t d = 3; d <= 26; ++d) {
      benchmark::DoNotOptimize(dos.QueryFreeBytes(d));
      benchmark::DoNotOptimize(dos.QueryTotalBytes(d));
      Text name;
      benchmark::DoNotOptimize(dos.FindFirstEntry(Text(1, static_cast<char>('A' + d - 1)) + ":\\*.*", 8, name));
    }
    dos.EndSurveyPass();
  }
}
BENCHMARK(BM_HostSurveyPassQueries)->Unit(benchmark::kMicrosecond);

// What `tarvole /NOBIP` asks of the host, from the mount table to the end.
void BM_HostSinglePass(benchmark::State& state) {
  for (auto _ : state) {
    auto disks = OpenDiskAdapters(DiskOptions{});
    DosServices& dos = disks->Services();
    for (std::uint8_t d = 3; d <= 26; ++d) benchmark::DoNotOptimize(ClassifyDrive(disks->Machine(), d));
    dos.BeginSurveyPass(PassRhythm::Once);
    for (std::uint8_t d = 3; d <= 26; ++d) {
      benchmark::DoNotOptimize(dos.QueryFreeBytes(d));
      benchmark::DoNotOptimize(dos.QueryTotalBytes(d));
      Text name;
      benchmark::DoNotOptimize(dos.FindFirstEntry(Text(1, static_cast<char>('A' + d - 1)) + ":\\*.*", 8, name));
    }
    benchmark::DoNotOptimize(dos.QueryCurrentDrive());
    dos.EndSurveyPass();
  }
}
BENCHMARK(BM_HostSinglePass)->Unit(benchmark::kMicrosecond);

void BM_HostMountTableUnchanged(benchmark::State& state) {
  MountWatch watch;
  for (auto _ : state) benchmark::DoNotOptimize(watch.Changed());
}
BENCHMARK(BM_HostMountTableUnchanged);

// Directories of two filesystems for C: to Z:, as TARVOLE_DRIVES would name
// them; removed when done.
struct TwentyFourDrives {
  std::vector<std::filesystem::path> made;
  std::string setting;
  TwentyFourDrives() {
    const std::string tag = "tarvole-bench-" + std::to_string(getpid()) + "-";
    const std::filesystem::path roots[] = {std::filesystem::temp_directory_path(), "/dev/shm"};
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
      const auto& root = roots[(letter - 'C') / 12];
      std::error_code ec;
      made.push_back(root / (tag + letter));
      std::filesystem::create_directory(made.back(), ec);
      setting += std::string(setting.empty() ? "" : ";") + letter + "=" + made.back().string();
    }
  }
  ~TwentyFourDrives() {
    for (const auto& dir : made) {
      std::error_code ec;
      std::filesystem::remove(dir, ec);
    }
  }
};

// CPU time of this process's children (the helpers), in nanoseconds.
double ChildrenCpuNs() {
  double total = 0;
  const std::string self = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || std::to_string(ppid) != self) continue;
    std::ifstream sched(entry.path() / "schedstat");
    double ns = 0;
    if (sched >> ns) total += ns;
  }
  return total;
}

void SurveyPass(DosServices& dos) {
  dos.BeginSurveyPass(PassRhythm::Repeating);
  for (std::uint8_t d = 3; d <= 26; ++d) {
    benchmark::DoNotOptimize(dos.QueryFreeBytes(d));
    benchmark::DoNotOptimize(dos.QueryTotalBytes(d));
    benchmark::DoNotOptimize(ReadVolumeLabel(dos, d));
  }
  dos.EndSurveyPass();
}

// One pass's space and label questions over 24 drives, as the survey asks
// them of the host: one batch to the helper.
void BM_HostSurveyPass24Drives(benchmark::State& state) {
  TwentyFourDrives drives;
  DiskOptions options;
  options.drives = drives.setting;
  auto disks = OpenDiskAdapters(options);
  DosServices& dos = disks->Services();
  SurveyPass(dos);
  const double before = ChildrenCpuNs();
  for (auto _ : state) SurveyPass(dos);
  state.counters["helper_us"] =
      benchmark::Counter((ChildrenCpuNs() - before) / 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HostSurveyPass24Drives)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// The same 24 space questions, and another for each of the 12 on a disk, one
// at a time: a wake-up of the helper and of the program for every one.
void BM_HostSurveyPass24DrivesOneByOne(benchmark::State& state) {
  TwentyFourDrives drives;
  GuardedQuestions guard;
  std::vector<std::string> paths;
  for (const auto& dir : drives.made) paths.push_back(dir.string());
  const double before = ChildrenCpuNs();
  for (auto _ : state) {
    for (std::size_t d = 0; d < paths.size(); ++d) {
      benchmark::DoNotOptimize(QuerySpace(guard, paths[d]));
      if (d < 12) benchmark::DoNotOptimize(QuerySpace(guard, paths[d]));
    }
  }
  state.counters["helper_us"] =
      benchmark::Counter((ChildrenCpuNs() - before) / 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HostSurveyPass24DrivesOneByOne)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace tarvole
