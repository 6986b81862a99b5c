// Mounts that answer, only late (the test FUSE server, its statfs delayed), and
// dead mounts that come back: a single pass measures a slow drive in about one
// of its latencies, whatever the report; under the report stream a slow drive
// shows its figures in most passes and the stream keeps its rhythm; a drive
// held stuck by an earlier run's record is measured soon after it recovers.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "faults/FaultSupport.h"
#include "support/MountFixture.h"

namespace tarvole::testing::faults {
namespace {

#define SKIP_UNLESS_FUSE_MOUNTS()                                                  \
  if (auto why = MountFixture::WhyNoFuse(); !why.empty()) GTEST_SKIP() << why;    \
  if (auto why = EnterPrivateMountNamespace(); !why.empty()) GTEST_SKIP() << why; \
  MountFixture mounts

// The test server's figures: 400 blocks of 4 KiB available.
constexpr const char* kServerFree = "1 638 400";
constexpr long long kServerFreeBytes = 400LL * 4096;

// The state of a drive in one document of the report stream ("" when the
// letter is not there), and whether it came with the server's figures.
struct DriveInDocument {
  std::string state;
  bool figures = false;
};

DriveInDocument DriveIn(const std::string& line, char letter) {
  DriveInDocument d;
  const auto doc = nlohmann::json::parse(line, nullptr, false);
  if (doc.is_discarded() || !doc.contains("drives")) return d;
  for (const auto& drive : doc["drives"]) {
    if (drive.value("letter", "") != std::string(1, letter)) continue;
    d.state = drive.value("state", "");
    d.figures = drive["freeBytes"].is_number() && drive["freeBytes"].get<long long>() == kServerFreeBytes;
  }
  return d;
}

TEST(SlowMount, ASinglePassMeasuresASlowDriveInAboutOneLatency) {
  SKIP_UNLESS_FUSE_MOUNTS();
  for (const int delay : {200, 500, 900}) {
    SCOPED_TRACE(delay);
    const std::string slow = mounts.SlowFuse(delay);
    ASSERT_FALSE(slow.empty()) << mounts.LastError();
    const std::string drives = "TARVOLE_DRIVES=C=/;D=" + slow;
    // Each report, and what says in it that the drive was measured.
    const std::pair<const char*, std::function<bool(const std::string&)>> reports[] = {
        {"/NOBIP", [](const std::string& out) { return RowOf(out, 'D').find(kServerFree) != std::string::npos; }},
        {"--json", [](const std::string& out) { return DriveIn(out.substr(0, out.find('\n')), 'D').figures; }},
        {"--drives", [](const std::string& out) {
           return out.find("\n D ") != std::string::npos && out.find("ne r\xC3\xA9pond pas") == std::string::npos;
         }},
    };
    for (const auto& [report, measured] : reports) {
      SCOPED_TRACE(report);
      RuntimeDirectory runtime;
      const RunResult r =
          RunTarvole({.arguments = {report}, .environment = {"PATH=/usr/bin:/bin", drives, runtime.Variable()}});
      ASSERT_EQ(r.status, 0) << r.output;
      std::cout << "[ figure ] " << report << " with a drive answering in " << delay << " ms: " << r.elapsed.count()
                << " ms\n";
      // One latency and the program's own moment, never two latencies.
      EXPECT_LT(r.elapsed, Ms(delay + std::min(delay, 300))) << r.output;
      EXPECT_TRUE(measured(r.output)) << r.output;
    }
  }
}

// D: answers in 1.5 s, E: in 0.2 s, F: a tmpfs, all watched by the report
// stream for 12 s.
TEST(SlowMount, TheReportStreamShowsSlowDrivesInMostPassesAndKeepsItsRhythm) {
  SKIP_UNLESS_FUSE_MOUNTS();
  const std::string slower = mounts.SlowFuse(1500), slow = mounts.SlowFuse(200), ram = mounts.Tmpfs(4);
  ASSERT_FALSE(slower.empty() || slow.empty() || ram.empty()) << mounts.LastError();
  RuntimeDirectory runtime;
  StreamedRun run({.arguments = {"--json", "/R"},
                   .environment = {"PATH=/usr/bin:/bin", "TARVOLE_DRIVES=C=/;D=" + slower + ";E=" + slow + ";F=" + ram,
                                   runtime.Variable()}});
  ASSERT_TRUE(run.Started());
  run.ReadFor(Ms(12000));
  EXPECT_EQ(run.End(SIGINT), 0);
  int passes = 0, inEleven = 0;
  std::map<char, int> shown;
  std::string looks;
  for (const auto& [at, line] : run.lines) {
    ++passes;
    inEleven += at < Ms(11000);
    const DriveInDocument d = DriveIn(line, 'D');
    looks += d.figures ? std::string("m") : d.state.substr(0, 1);
    if (at < Ms(2000)) continue;
    for (const char letter : {'D', 'E'}) shown[letter] += DriveIn(line, letter).figures;
    // A drive is shown with figures, or as stuck: never as another drive.
    for (const char letter : {'D', 'E'}) {
      const DriveInDocument e = DriveIn(line, letter);
      EXPECT_TRUE(e.figures || e.state == "stuck") << letter << " " << line;
    }
  }
  const int after = static_cast<int>(std::count_if(run.lines.begin(), run.lines.end(),
                                                   [](const auto& l) { return l.first >= Ms(2000); }));
  std::cout << "[ figure ] report stream, 12 s: " << passes << " documents (" << inEleven << " in 11 s); after 2 s, "
            << "a 1.5 s drive with figures in " << shown['D'] << " of " << after << ", a 0.2 s drive in " << shown['E']
            << "; the 1.5 s drive pass by pass: " << looks << "\n";
  EXPECT_GE(inEleven, 40);
  EXPECT_GE(shown['D'] * 2, after);
  EXPECT_GE(shown['E'] * 10, after * 9);
}

// The record of an earlier run holds D: stuck; its server comes back while
// the report stream runs.
TEST(SlowMount, ADriveHeldStuckByTheRecordIsMeasuredSoonAfterItRecovers) {
  SKIP_UNLESS_FUSE_MOUNTS();
  const std::string dead = mounts.Fuse(true);
  ASSERT_FALSE(dead.empty()) << mounts.LastError();
  RuntimeDirectory runtime;
  const std::vector<std::string> environment{"PATH=/usr/bin:/bin", "TARVOLE_DRIVES=C=/;D=" + dead, runtime.Variable()};
  const RunResult first = RunTarvole({.arguments = {"--json"}, .environment = environment});
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_EQ(DriveIn(first.output.substr(0, first.output.find('\n')), 'D').state, "stuck") << first.output;
  StreamedRun run({.arguments = {"--json", "/R"}, .environment = environment});
  ASSERT_TRUE(run.Started());
  run.ReadFor(Ms(1500));
  ASSERT_FALSE(run.lines.empty());
  // Told by the record, at once: no question, no wait.
  EXPECT_LT(run.lines.front().first, Ms(500));
  for (const auto& [at, line] : run.lines) EXPECT_EQ(DriveIn(line, 'D').state, "stuck") << line;
  const std::size_t before = run.lines.size();
  const Ms back = run.Elapsed();
  ASSERT_EQ(kill(mounts.ServerOf(dead), SIGUSR1), 0);
  run.ReadFor(Ms(3000));
  EXPECT_EQ(run.End(SIGTERM), 0);
  std::optional<Ms> measured;
  for (std::size_t i = before; i < run.lines.size() && !measured; ++i) {
    if (DriveIn(run.lines[i].second, 'D').figures) measured = run.lines[i].first;
  }
  ASSERT_TRUE(measured) << "never measured after it came back";
  std::cout << "[ figure ] a drive held stuck by the record, measured " << (*measured - back).count()
            << " ms after its server came back\n";
  EXPECT_LT(*measured - back, Ms(2000));
}

}  // namespace
}  // namespace tarvole::testing::faults
