// What the host's disk services cost on this machine: one space query in the
// helper process against a plain statvfs, and what starting that helper costs
// (once a run); a survey's worth of space and label queries over the default
// drive map, as each monitor pass asks them; the host's whole share of a
// single pass (map, classifier, survey, helper started and ended); and the
// mount-table check a pass makes when nothing has changed.
//
//   build-*/bench/tarvole_bench --benchmark_filter=Host
#include <benchmark/benchmark.h>
#include <sys/statvfs.h>

#include "platform/linux/GuardedProbe.h"
#include "platform/linux/HostDisks.h"
#include "platform/linux/MountWatch.h"
#include "platform/linux/SpaceQuery.h"
#include "survey/ClassifyDrive.h"

namespace tarvole {
namespace {

void BM_HostStatvfsDirect(benchmark::State& state) {
  struct statvfs s;
  for (auto _ : state) benchmark::DoNotOptimize(statvfs("/", &s));
}
BENCHMARK(BM_HostStatvfsDirect);

void BM_HostSpaceQueryInHelper(benchmark::State& state) {
  GuardedProbe probe;
  for (auto _ : state) benchmark::DoNotOptimize(QuerySpace(probe, 3, "/"));
}
BENCHMARK(BM_HostSpaceQueryInHelper)->Unit(benchmark::kMicrosecond);

// A fresh helper for one question: what each question cost when every one
// had a helper of its own.
void BM_HostSpaceQueryInFreshHelper(benchmark::State& state) {
  for (auto _ : state) {
    GuardedProbe probe;
    benchmark::DoNotOptimize(QuerySpace(probe, 3, "/"));
  }
}
BENCHMARK(BM_HostSpaceQueryInFreshHelper)->Unit(benchmark::kMicrosecond);

// Free, total and label of C: to Z:, as one survey pass asks them.
void BM_HostSurveyPassQueries(benchmark::State& state) {
  auto disks = OpenHostDisks(HostDisksOptions{});
  DosServices& dos = disks->Services();
  for (auto _ : state) {
    for (std::uint8_t d = 3; d <= 26; ++d) {
      benchmark::DoNotOptimize(dos.QueryFreeBytes(d));
      benchmark::DoNotOptimize(dos.QueryTotalBytes(d));
      Text name;
      benchmark::DoNotOptimize(dos.FindFirstEntry(Text(1, static_cast<char>('A' + d - 1)) + ":\\*.*", 8, name));
    }
  }
}
BENCHMARK(BM_HostSurveyPassQueries)->Unit(benchmark::kMicrosecond);

// What `tarvole /NOBIP` asks of the host, from the mount table to the end.
void BM_HostSinglePass(benchmark::State& state) {
  for (auto _ : state) {
    auto disks = OpenHostDisks(HostDisksOptions{});
    DosServices& dos = disks->Services();
    for (std::uint8_t d = 3; d <= 26; ++d) {
      benchmark::DoNotOptimize(ClassifyDrive(disks->Machine(), d));
      benchmark::DoNotOptimize(dos.QueryFreeBytes(d));
      benchmark::DoNotOptimize(dos.QueryTotalBytes(d));
      Text name;
      benchmark::DoNotOptimize(dos.FindFirstEntry(Text(1, static_cast<char>('A' + d - 1)) + ":\\*.*", 8, name));
    }
    benchmark::DoNotOptimize(dos.QueryCurrentDrive());
  }
}
BENCHMARK(BM_HostSinglePass)->Unit(benchmark::kMicrosecond);

void BM_HostMountTableUnchanged(benchmark::State& state) {
  MountWatch watch;
  for (auto _ : state) benchmark::DoNotOptimize(watch.Changed());
}
BENCHMARK(BM_HostMountTableUnchanged);

}  // namespace
}  // namespace tarvole
