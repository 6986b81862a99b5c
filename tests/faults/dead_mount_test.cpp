// Mounts whose server has stopped answering (the test FUSE server, its statfs
// stuck) or answers late, and helpers stopped from outside: a single pass and
// each report end within the deadline however many there are, the live
// monitor keeps its rhythm after the first pass and ends at once on a key, a
// slow drive costs one helper and is shown once it has answered, and the
// processes stuck in the kernel never pile up, run after run, however the
// runs end and whoever tries to spoil the record of them.
#include <atomic>
#include <functional>
#include <regex>
#include <set>

#include "faults/FaultSupport.h"
#include "support/MountFixture.h"

namespace tarvole::testing::faults {
namespace {

#define SKIP_UNLESS_DEAD_MOUNTS()                                                        \
  if (auto why = MountFixture::WhyNoFuse(); !why.empty()) GTEST_SKIP() << why;          \
  if (auto why = EnterPrivateMountNamespace(); !why.empty()) GTEST_SKIP() << why;       \
  MountFixture mounts

// `count` mounts whose server is stuck in the first statfs it is asked (the
// program's own), lettered from D: on, and a tmpfs after them.
struct DeadDrives {
  std::vector<std::string> dead;
  std::string ram;
  std::string setting;
};

DeadDrives MakeDeadDrives(MountFixture& mounts, int count) {
  DeadDrives d;
  std::string letters = "DEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < count; ++i) d.dead.push_back(mounts.Fuse(true));
  d.ram = mounts.Tmpfs(4);
  d.setting = "TARVOLE_DRIVES=C=/";
  for (std::size_t i = 0; i < d.dead.size(); ++i) d.setting += ";" + letters.substr(i, 1) + "=" + d.dead[i];
  d.setting += ";" + letters.substr(d.dead.size(), 1) + "=" + d.ram;
  return d;
}

// NAME=value as a shell word.
std::string ForShell(const std::string& assignment) {
  const auto eq = assignment.find('=');
  return assignment.substr(0, eq + 1) + "'" + assignment.substr(eq + 1) + "'";
}

bool AllMade(const DeadDrives& d) {
  return !d.ram.empty() && std::none_of(d.dead.begin(), d.dead.end(), [](const std::string& s) { return s.empty(); });
}

// The program's helpers: its processes whose parent is one of them.
std::vector<pid_t> HelpersOf(const std::vector<pid_t>& processes) {
  std::vector<pid_t> out;
  for (const pid_t p : processes) {
    std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    int parent = 0;
    std::sscanf(text.c_str() + close + 2, "%*c %d", &parent);
    if (std::find(processes.begin(), processes.end(), parent) != processes.end()) out.push_back(p);
  }
  return out;
}

// The table and both reports, and the first document of the report stream.
TEST(DeadMount, AnyNumberOfDeadMountsCostsOneDeadlineInAllForTheTableAndTheReports) {
  SKIP_UNLESS_DEAD_MOUNTS();
  for (const int count : {1, 5, 20}) {
    SCOPED_TRACE(count);
    const DeadDrives d = MakeDeadDrives(mounts, count);
    ASSERT_TRUE(AllMade(d)) << mounts.LastError();
    for (const char* report : {"/NOBIP", "--json", "--drives"}) {
      SCOPED_TRACE(report);
      // A record of its own for each run: each is a first meeting with the
      // dead mounts.
      RuntimeDirectory runtime;
      const RunResult r =
          RunTarvole({.arguments = {report}, .environment = {"PATH=/usr/bin:/bin", d.setting, runtime.Variable()}});
      ASSERT_EQ(r.status, 0) << r.output;
      std::cout << "[ figure ] " << report << " with " << count << " dead mount(s): " << r.elapsed.count() << " ms\n";
      // One deadline of one second in all, however many.
      EXPECT_LT(r.elapsed, Ms(1200)) << r.output;
      if (std::string(report) != "/NOBIP") continue;
      for (std::size_t i = 0; i < d.dead.size(); ++i) {
        EXPECT_EQ(RowOf(r.output, static_cast<char>('D' + i)), "") << "a drive that does not answer has no row";
      }
      EXPECT_NE(RowOf(r.output, static_cast<char>('D' + count)).find("4 194 304"), std::string::npos) << r.output;
    }
    RuntimeDirectory runtime;
    StreamedRun stream({.arguments = {"--json", "/R"}, .environment = {"PATH=/usr/bin:/bin", d.setting, runtime.Variable()}});
    ASSERT_TRUE(stream.Started());
    stream.ReadFor(Ms(1500));
    EXPECT_EQ(stream.End(SIGINT), 0);
    ASSERT_FALSE(stream.lines.empty());
    std::cout << "[ figure ] first document of the report stream with " << count
              << " dead mount(s): " << stream.lines.front().first.count() << " ms\n";
    EXPECT_LT(stream.lines.front().first, Ms(1200));
  }
}

// Runs ended early, by a signal they can catch or by SIGKILL, while their
// question to the dead mount is out: the first has written it down already.
TEST(DeadMount, RunsEndedEarlyLeaveAtMostOneStuckProcess) {
  SKIP_UNLESS_DEAD_MOUNTS();
  const DeadDrives d = MakeDeadDrives(mounts, 1);
  ASSERT_TRUE(AllMade(d)) << mounts.LastError();
  RuntimeDirectory runtime;
  for (int run = 0; run < 15; ++run) {
    const int signal = run < 5 ? SIGINT : run < 10 ? SIGTERM : SIGKILL;
    const RunResult r = RunTarvole({.arguments = {"/NOBIP"},
                                    .environment = {"PATH=/usr/bin:/bin", d.setting, runtime.Variable()},
                                    .signal = signal,
                                    .signalAfter = Ms(300)});
    EXPECT_NE(r.status, -1) << r.output;
  }
  // Idle helpers go with their program; the stuck one stays in the kernel.
  std::this_thread::sleep_for(Ms(500));
  const std::size_t left = ProgramProcesses().size();
  std::cout << "[ figure ] 15 runs ended early with a dead mount: " << left << " process(es) left\n";
  EXPECT_LE(left, 1u);
}

TEST(DeadMount, TwentyRunsLeaveOneStuckProcessAndWaitOnce) {
  SKIP_UNLESS_DEAD_MOUNTS();
  const DeadDrives d = MakeDeadDrives(mounts, 1);
  ASSERT_TRUE(AllMade(d)) << mounts.LastError();
  RuntimeDirectory runtime;
  Ms later{0};
  for (int run = 0; run < 20; ++run) {
    const RunResult r = RunTarvole(
        {.arguments = {"/NOBIP"}, .environment = {"PATH=/usr/bin:/bin", d.setting, runtime.Variable()}});
    ASSERT_EQ(r.status, 0) << r.output;
    if (run == 0) std::cout << "[ figure ] first run with a dead mount: " << r.elapsed.count() << " ms\n";
    if (run > 0) later = std::max(later, r.elapsed);
  }
  std::cout << "[ figure ] the 19 runs after it: at most " << later.count() << " ms each\n";
  // The helper the first run left in the kernel is remembered: the others
  // neither wait for the mount nor leave a process of their own.
  EXPECT_LT(later, Ms(700));
  // The last run's idle helper may take a moment to go.
  EXPECT_TRUE(WaitUntil([] { return ProgramProcesses().size() <= 1; }, Ms(3000))) << ProgramProcesses().size();
  // The record is the user's alone.
  struct stat st {};
  ASSERT_EQ(stat((runtime.path + "/tarvole-stuck").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DeadMount, ARecordThatIsNotOursIsNeverFollowed) {
  SKIP_UNLESS_DEAD_MOUNTS();
  const DeadDrives d = MakeDeadDrives(mounts, 1);
  ASSERT_TRUE(AllMade(d)) << mounts.LastError();
  RuntimeDirectory runtime;
  const std::string record = runtime.path + "/tarvole-stuck";
  const std::string elsewhere = runtime.path + "/elsewhere";
  std::ofstream(elsewhere) << "precious\n";
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a link", [&] { (void)!symlink(elsewhere.c_str(), record.c_str()); }},
      {"garbage", [&] {
         std::ofstream(record) << "\x01\x02 not a record\n99999999999999999999 x:y -1 0\n";
         chmod(record.c_str(), 0600);
       }},
      {"open to others", [&] { std::ofstream(record) << "tarvole stuck mounts 1\n"; chmod(record.c_str(), 0666); }},
      {"a named pipe", [&] { mkfifo(record.c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(record);
    c.make();
    const RunResult r = RunTarvole(
        {.arguments = {"/NOBIP"}, .environment = {"PATH=/usr/bin:/bin", d.setting, runtime.Variable()}});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_LT(r.elapsed, Ms(1500));
    EXPECT_EQ(ReadFile(elsewhere), "precious\n");
  }
}

// Where the record may go when the runtime directory is not the user's to
// use: another user's directory, a link (named with a trailing slash, which
// would make a plain lstat follow it) or a directory open to all. The record
// goes to the user's cache instead, and nothing is ever written through the
// other places; /tmp, where anyone may make a directory first, is not used.
TEST(DeadMount, APlaceAnotherUserControlsIsNeverUsedForTheRecord) {
  SKIP_UNLESS_DEAD_MOUNTS();
  const DeadDrives d = MakeDeadDrives(mounts, 1);
  ASSERT_TRUE(AllMade(d)) << mounts.LastError();
  // No /run/user/<uid> for these runs, whatever this machine has.
  if (std::filesystem::is_directory("/run/user")) {
    ASSERT_EQ(mount("none", "/run/user", "tmpfs", 0, nullptr), 0);
  }
  RuntimeDirectory base;
  const std::string theirs = base.path + "/theirs", open = base.path + "/open", ours = base.path + "/ours",
                    link = base.path + "/link", home = base.path + "/home";
  for (const std::string& dir : {theirs, open, ours, home}) ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
  ASSERT_EQ(chown(theirs.c_str(), 2002, 2002), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(symlink(ours.c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), 2002, 2002), 0);
  const std::string oldPlace = "/tmp/tarvole-" + std::to_string(geteuid());
  const bool oldPlaceThere = std::filesystem::exists(oldPlace);
  for (const std::string& runtime : {theirs, link + "/", open}) {
    SCOPED_TRACE(runtime);
    for (int run = 0; run < 20; ++run) {
      const RunResult r = RunTarvole({.arguments = {"/NOBIP"},
                                      .environment = {"PATH=/usr/bin:/bin", d.setting, "XDG_RUNTIME_DIR=" + runtime,
                                                      "HOME=" + home}});
      ASSERT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(r.output.find("tarvole:"), std::string::npos) << r.output;
    }
  }
  EXPECT_TRUE(WaitUntil([] { return ProgramProcesses().size() <= 1; }, Ms(3000))) << ProgramProcesses().size();
  for (const std::string& dir : {theirs, open, ours}) EXPECT_TRUE(std::filesystem::is_empty(dir)) << dir;
  if (!oldPlaceThere) {
    EXPECT_FALSE(std::filesystem::exists(oldPlace));
  }
  struct stat st {};
  ASSERT_EQ(lstat((home + "/.cache/tarvole/stuck").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(lstat((home + "/.cache/tarvole").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // With no private place at all, each run says so, once.
  for (int run = 0; run < 2; ++run) {
    const RunResult r = RunTarvole(
        {.arguments = {"/NOBIP"}, .environment = {"PATH=/usr/bin:/bin", d.setting, "XDG_RUNTIME_DIR=" + theirs}});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string said = "aucun r\xC3\xA9pertoire priv\xC3\xA9";
    const auto first = r.output.find(said);
    EXPECT_NE(first, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(said, first + 1), std::string::npos) << r.output;
  }
}

// "Actif: hh∙mm∙ss" in seconds, or -1.
int ElapsedShown(const std::string& screen) {
  static const std::regex pattern("Actif: ([0-9]{2})[^0-9]+([0-9]{2})[^0-9]+([0-9]{2})");
  std::smatch m;
  if (!std::regex_search(screen, m, pattern)) return -1;
  return std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
}

// The live monitor in a tmux pane, watched through the bytes it sends: the
// title pulses, a colour of its own for each pass, and only changed cells are
// sent, so each sending of it is a pass drawn.
class Monitor {
 public:
  explicit Monitor(const std::string& environment) {
    if (!tmux_.Started()) return;
    tmux_.Run(environment + " " + kTarvole + " /R /NOBIP");
    started_ = tmux_.WaitForText("Total Libre") && (program_ = tmux_.CommandPid()) > 0;
  }
  bool Started() const { return started_; }
  TmuxSession& Tmux() { return tmux_; }
  pid_t Program() const { return program_; }

  void StartCounting() {
    raw_ = tmux_.Directory() + "/raw" + std::to_string(++counts_);
    tmux_.Tmux({"pipe-pane", "-t", "t", "-o", "cat > " + raw_});
    from_ = Clock::now();
  }
  // Passes drawn since StartCounting, and the seconds they took.
  std::pair<int, double> StopCounting() {
    const double wall = std::chrono::duration<double>(Clock::now() - from_).count();
    tmux_.Tmux({"pipe-pane", "-t", "t"});
    std::string bytes;
    WaitUntil([&] { return !(bytes = ReadFile(raw_)).empty(); }, Ms(2000));
    int titles = 0;
    for (auto at = bytes.find("Tarvole"); at != std::string::npos; at = bytes.find("Tarvole", at + 1)) ++titles;
    return {titles, wall};
  }
  // The time from the key (a tmux key name) to the end of the program.
  Ms EndWithAKey(const std::string& key = "q") {
    const auto keyAt = Clock::now();
    tmux_.SendKey(key);
    if (!WaitUntil([this] { return kill(program_, 0) != 0; }, Ms(5000))) return Ms(99999);
    return std::chrono::duration_cast<Ms>(Clock::now() - keyAt);
  }

 private:
  TmuxSession tmux_;
  bool started_ = false;
  pid_t program_ = -1;
  std::string raw_;
  int counts_ = 0;
  Clock::time_point from_;
};

TEST(DeadMount, LiveMonitorKeepsItsRhythmAndEndsAtOnceOnAKeyWithOneThreeOrTenDeadMounts) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  SKIP_UNLESS_DEAD_MOUNTS();
  for (const int count : {1, 3, 10}) {
    SCOPED_TRACE(count);
    const DeadDrives d = MakeDeadDrives(mounts, count);
    ASSERT_TRUE(AllMade(d)) << mounts.LastError();
    RuntimeDirectory runtime;
    Monitor monitor(ForShell(d.setting) + " " + runtime.Variable());
    ASSERT_TRUE(monitor.Started()) << monitor.Tmux().Capture();
    // The tmpfs after the dead drives is shown within the first passes.
    EXPECT_TRUE(monitor.Tmux().WaitForText("4 194 304", Ms(1000))) << monitor.Tmux().Capture();
    std::this_thread::sleep_for(Ms(1200));  // past the deadline of the first questions
    monitor.StartCounting();
    const int first = ElapsedShown(monitor.Tmux().Capture());
    std::set<pid_t> seen;
    std::size_t most = 0;
    for (const auto until = Clock::now() + Ms(3000); Clock::now() < until;) {
      const auto helpers = HelpersOf(ProgramProcesses());
      seen.insert(helpers.begin(), helpers.end());
      most = std::max(most, helpers.size());
      std::this_thread::sleep_for(Ms(100));
    }
    const auto [passes, wall] = monitor.StopCounting();
    const int last = ElapsedShown(monitor.Tmux().Capture());
    std::cout << "[ figure ] monitor with " << count << " dead mount(s): " << passes << " passes in " << wall
              << " s, " << 1000.0 * wall / std::max(passes, 1) << " ms a pass; clock " << (last - first)
              << " s; helpers " << seen.size() << " seen, " << most << " at most\n";
    // Passes of 200 ms and a little: a pass that waited for a dead drive
    // would take a second. Generous for a loaded machine.
    EXPECT_GE(passes, static_cast<int>(wall * 3)) << "the passes wait for the dead drives";
    EXPECT_GE(last - first, static_cast<int>(wall / 3));
    // One helper stuck on each dead drive, and few for the rest; none comes
    // and goes from pass to pass.
    EXPECT_LE(seen.size(), static_cast<std::size_t>(count) + 5);
    // Ctrl-C is a key while the monitor waits for one.
    const std::string key = count == 3 ? "C-c" : "q";
    const Ms keyToExit = monitor.EndWithAKey(key);
    std::cout << "[ figure ] " << key << " to exit with " << count << " dead mount(s): " << keyToExit.count()
              << " ms\n";
    EXPECT_LT(keyToExit, Ms(1000));
    ASSERT_TRUE(monitor.Tmux().WaitForExit(Ms(5000)));
    EXPECT_EQ(monitor.Tmux().ExitStatus(), 0);
    ExpectTerminalGivenBackAtPrompt(monitor.Tmux());
  }
}

// D: on a FUSE mount that answers in 1.5 s, E: a tmpfs of 4 MiB, as the shell
// is given them; empty when they could not be made (see mounts.LastError()).
std::string SlowAndQuickDrives(MountFixture& mounts) {
  const std::string slow = mounts.SlowFuse(1500);
  const std::string ram = mounts.Tmpfs(4);
  if (slow.empty() || ram.empty()) return "";
  return ForShell("TARVOLE_DRIVES=D=" + slow + ";E=" + ram);
}

TEST(DeadMount, ASlowMountCostsOneHelperAndIsShownOnceItHasAnswered) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  SKIP_UNLESS_DEAD_MOUNTS();
  const std::string drives = SlowAndQuickDrives(mounts);
  ASSERT_FALSE(drives.empty()) << mounts.LastError();
  RuntimeDirectory runtime;
  Monitor monitor(drives + " " + runtime.Variable());
  ASSERT_TRUE(monitor.Started()) << monitor.Tmux().Capture();
  monitor.StartCounting();
  std::set<pid_t> seen;
  bool shown = false;
  const auto from = Clock::now();
  while (Clock::now() - from < Ms(12000)) {
    const auto helpers = HelpersOf(ProgramProcesses());
    seen.insert(helpers.begin(), helpers.end());
    // The test server's figures: 400 blocks of 4 KiB available.
    shown = shown || monitor.Tmux().Capture().find("1 638 400") != std::string::npos;
    std::this_thread::sleep_for(Ms(50));
  }
  const auto [passes, wall] = monitor.StopCounting();
  std::cout << "[ figure ] monitor with a mount that answers in 1.5 s: " << passes << " passes in " << wall
            << " s, " << seen.size() << " helpers started\n";
  EXPECT_GE(passes, 50);
  // One for the slow drive, one for the others, and at most one more that a
  // loaded machine (or a sanitizer build) may start when the others' helper
  // makes no progress for a moment; never one per pass.
  EXPECT_LE(seen.size(), 3u);
  EXPECT_TRUE(shown) << "the slow drive's answer was never shown";
  const Ms keyToExit = monitor.EndWithAKey();
  std::cout << "[ figure ] key to exit with a slow mount: " << keyToExit.count() << " ms\n";
  EXPECT_LT(keyToExit, Ms(1000));
}

// A pass held up by a slow drive says why: the wait message is on the screen
// while the drive holds the pass, and the table takes its place at the end.
// (A pass over drives that answer at once draws the table without it.)
TEST(DeadMount, APassHeldUpShowsTheWaitMessageMeanwhile) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  SKIP_UNLESS_DEAD_MOUNTS();
  const std::string drives = SlowAndQuickDrives(mounts);
  ASSERT_FALSE(drives.empty()) << mounts.LastError();
  RuntimeDirectory runtime;
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  tmux.Run(drives + " " + runtime.Variable() + " " + kTarvole + " /NOBIP");
  const auto from = Clock::now();
  EXPECT_TRUE(tmux.WaitForText("Calculs en cours", Ms(3000))) << tmux.Capture();
  const bool during = tmux.Capture().find("Disponible") == std::string::npos;
  std::cout << "[ figure ] wait message shown after "
            << std::chrono::duration_cast<Ms>(Clock::now() - from).count() << " ms\n";
  EXPECT_TRUE(during) << "the message came only with the table";
  ASSERT_TRUE(tmux.WaitForExit(Ms(5000)));
  EXPECT_NE(tmux.Capture().find("4 194 304"), std::string::npos) << tmux.Capture();
  EXPECT_EQ(tmux.Capture().find("Calculs en cours"), std::string::npos) << tmux.Capture();
}

// Stops every helper of the program as it appears, until told to stop.
class HelperStopper {
 public:
  HelperStopper() : thread_([this] {
      while (!done_) {
        for (const pid_t p : HelpersOf(ProgramProcesses())) {
          if (stopped_.insert(p).second) kill(p, SIGSTOP);
        }
        std::this_thread::sleep_for(Ms(1));
      }
    }) {}
  ~HelperStopper() { Release(); }
  void Release() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    for (const pid_t p : stopped_) kill(p, SIGCONT);
  }
  std::size_t Stopped() const { return stopped_.size(); }

 private:
  std::atomic<bool> done_{false};
  std::set<pid_t> stopped_;
  std::thread thread_;
};

TEST(DeadMount, HelpersStoppedFromOutsideHoldUpNothing) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  SKIP_UNLESS_DEAD_MOUNTS();
  const std::string ram = mounts.Tmpfs(4);
  const std::string data = mounts.Ext4("DATA", 8);
  // Slow enough that a helper is always caught in the middle of it.
  const std::string slow = mounts.SlowFuse(300);
  ASSERT_FALSE(ram.empty() || data.empty() || slow.empty()) << mounts.LastError();
  const std::string setting = "TARVOLE_DRIVES=C=/;D=" + ram + ";E=" + data + ";F=" + slow;
  for (int run = 0; run < 3; ++run) {
    std::size_t stopped = 0;
    RunResult r;
    {
      RuntimeDirectory runtime;
      HelperStopper stopper;
      std::vector<std::string> environment{"PATH=/usr/bin:/bin", setting, runtime.Variable()};
#if defined(__SANITIZE_ADDRESS__)
      // The leak check at a sanitized program's end runs in a process of its
      // own, which the stopper would stop too.
      environment.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
      r = RunTarvole({.arguments = {"/NOBIP"}, .environment = environment});
      stopped = stopper.Stopped();
    }
    std::cout << "[ figure ] single pass with its helpers stopped as they appear: " << r.elapsed.count() << " ms, "
              << stopped << " stopped\n";
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.output;
    EXPECT_GE(stopped, 1u);
    // One deadline, for everything the run asks.
    EXPECT_LT(r.elapsed, Ms(1500)) << r.output;
  }

  // The live monitor, its idle helper stopped: the next passes come all the
  // same, and a key still ends it.
  RuntimeDirectory runtime;
#if defined(__SANITIZE_ADDRESS__)
  Monitor monitor(ForShell(setting) + " " + runtime.Variable() + " ASAN_OPTIONS=detect_leaks=0");
#else
  Monitor monitor(ForShell(setting) + " " + runtime.Variable());
#endif
  ASSERT_TRUE(monitor.Started()) << monitor.Tmux().Capture();
  for (const pid_t p : HelpersOf(ProgramProcesses())) kill(p, SIGSTOP);
  monitor.StartCounting();
  std::this_thread::sleep_for(Ms(2000));
  const auto [passes, wall] = monitor.StopCounting();
  std::cout << "[ figure ] monitor with its helper stopped: " << passes << " passes in " << wall << " s\n";
  EXPECT_GE(passes, static_cast<int>(wall * 3));
  EXPECT_NE(monitor.Tmux().Capture().find("DATA"), std::string::npos) << monitor.Tmux().Capture();
  {
    // Then every helper stopped as it appears.
    HelperStopper stopper;
    std::this_thread::sleep_for(Ms(1500));
    const Ms keyToExit = monitor.EndWithAKey();
    std::cout << "[ figure ] key to exit, every helper stopped: " << keyToExit.count() << " ms\n";
    EXPECT_LT(keyToExit, Ms(1000));
  }
  ASSERT_TRUE(monitor.Tmux().WaitForExit(Ms(5000)));
  EXPECT_EQ(monitor.Tmux().ExitStatus(), 0);
  ExpectTerminalGivenBackAtPrompt(monitor.Tmux());
}

}  // namespace
}  // namespace tarvole::testing::faults
