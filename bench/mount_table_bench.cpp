// What reading a mount table of ten thousand bind mounts costs the program
// itself, the kernel's writing of it left out: the text is made once in
// memory, as the kernel writes it for `bind_mounts make 10000`, then cut into
// lines and boiled down to the candidates, in pieces as the reader gets them.
//
//   build-*/bench/tarvole_bench --benchmark_filter=MountTable
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/linux/disks/MountCandidates.h"
#include "platform/linux/disks/MountTable.h"

namespace tarvole {
namespace {

std::string TableOfBinds(int binds) {
  std::string text =
      "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
      "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:2 - proc proc rw\n"
      "24 22 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:3 - sysfs sysfs rw\n"
      "25 22 0:5 / /dev rw,nosuid,relatime shared:4 - devtmpfs udev rw,size=4000000k,mode=755\n"
      "26 25 0:23 / /dev/shm rw,nosuid,nodev shared:5 - tmpfs tmpfs rw\n"
      "27 22 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:6 - tmpfs tmpfs rw,size=800000k,mode=755\n";
  for (int i = 0; i < binds; ++i) {
    const std::string n = std::to_string(i);
    text += std::to_string(100 + i) + " 22 254:0 /tmp/bench.a1B2/scale/sources/" + n + " /tmp/bench.a1B2/scale/binds/" +
            n + " rw,relatime - ext4 /dev/vda rw,discard,no_prefetch_block_bitmaps,resv_strict,resuid=65534\n";
  }
  return text;
}

void BM_MountTableCandidatesOfTenThousandBinds(benchmark::State& state) {
  const std::string text = TableOfBinds(10000);
  const auto lines = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
  constexpr std::size_t kPiece = 4096;  // what the kernel hands out per read
  for (auto _ : state) {
    MountWants wants;
    wants.within.push_back("/home/user/work");
    MountCandidates candidates(wants);
    ParseMountLines(text, kPiece, [&candidates](const MountLine& line) { candidates.Add(line); });
    benchmark::DoNotOptimize(candidates.Take());
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_MountTableCandidatesOfTenThousandBinds)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvole
