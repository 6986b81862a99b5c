// The system short of what the program asks of it (descriptors, processes,
// memory), and the mount table missing, empty, garbage, a FIFO, or without the
// root in it: the program says so on standard error, still shows the drives
// it can measure, and exits 1 only when it could show none.
#include <grp.h>
#include <sys/resource.h>

#include "faults/FaultSupport.h"

namespace tarvole::testing::faults {
namespace {

#define SKIP_UNLESS_ROOT_NAMESPACES() \
  if (auto why = EnterPrivateMountNamespace(); !why.empty()) GTEST_SKIP() << why

bool HasRootRow(const RunResult& r) {
  return r.output.find("║ [C] │") != std::string::npos || r.output.find("║  C  │") != std::string::npos;
}

// The environment of a run short of processes or memory. A sanitized
// program's leak check at its end needs a thread, which such a run cannot
// have: it is left out there.
std::vector<std::string> Starved(std::vector<std::string> environment = {"PATH=/usr/bin:/bin"}) {
#if defined(__SANITIZE_ADDRESS__)
  environment.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
  return environment;
}

bool Limit(int resource, rlim_t value) {
  const rlimit limit{value, value};
  return setrlimit(resource, &limit) == 0;
}

// In a mount namespace of the program's own, /proc made what `make` leaves in
// a fresh tmpfs put over it.
std::function<bool()> ProcReplacedBy(std::function<bool(const std::string&)> make) {
  return [make] {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (mount("tarvole-proc", "/proc", "tmpfs", 0, "size=64k") != 0) return false;
    if (!make("/proc")) return false;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers read their options from /proc/self/environ.
    mkdir("/proc/self", 0755);
    const char options[] = "ASAN_OPTIONS=detect_leaks=0";
    std::ofstream("/proc/self/environ", std::ios::app).write(options, sizeof options);
#endif
    return true;
  };
}

bool WriteTable(const std::string& proc, const std::string& content) {
  if (mkdir((proc + "/self").c_str(), 0755) != 0) return false;
  std::ofstream(proc + "/self/mountinfo") << content;
  return true;
}

TEST(Starved, NoDescriptorsNoProcessesNoMemoryStillMeasure) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take on another user and its limits";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitized program needs terabytes of address space";
#endif
  // The least address space the program starts in here, in steps of 100 KiB.
  rlim_t least = 0;
  for (rlim_t kib = 4000; kib < 64000 && least == 0; kib += 100) {
    const RunResult r = RunTarvole(
        {.arguments = {"--version"}, .environment = Starved(), .inChild = [kib] { return Limit(RLIMIT_AS, kib << 10); }});
    if (r.status == 0) least = kib;
  }
  ASSERT_NE(least, 0u);
  // A directory below a mount point is asked of a helper: with it among the
  // drives a helper is wanted, whatever the machine's own drives are.
  RuntimeDirectory below("tarvole-starved");
  ASSERT_EQ(chmod(below.path.c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::function<bool()> inChild;
    bool saysSo;  // a helper is wanted and cannot be had: a warning
  };
  const Case cases[] = {
      {"five descriptors", [] { return Limit(RLIMIT_NOFILE, 5); }, false},
      {"no process", [] {
         return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 && Limit(RLIMIT_NPROC, 1);
       }, true},
      // A helper that shares the program's memory needs little more than its
      // stack, so it may still be had here: whether it is, the drives are measured.
      {"no memory beyond the start", [least] { return Limit(RLIMIT_AS, (least + 100) << 10); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunTarvole({.arguments = {"/NOBIP"},
                                    .environment = Starved({"PATH=/usr/bin:/bin", "TARVOLE_DRIVES=C=/;D=" + below.path}),
                                    .inChild = c.inChild});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(HasRootRow(r)) << r.output;
    if (c.saysSo) {
      EXPECT_NE(r.output.find("tarvole: pas de processus auxiliaire"), std::string::npos) << r.output;
    }
  }
}

// Stepped down from 4 000 KiB: wherever the program starts at all, every way
// of running it ends with its table or report, or with a word and status 1;
// never with a signal. (Below the least limit the kernel or the C library
// gives up before the program's first instruction.)
TEST(Starved, ShortOfMemoryEndsWithAMessageNeverASignal) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set the limits of a child as it likes";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitized program needs terabytes of address space";
#endif
  rlim_t least = 4000;
  while (least > 1000 && RunTarvole({.arguments = {"--version"}, .environment = Starved(), .inChild = [least] {
                           return Limit(RLIMIT_AS, (least - 10) << 10);
                         }}).status == 0) {
    least -= 10;
  }
  std::cout << "[ figure ] the least address space the program starts in: " << least << " KiB\n";
  const std::vector<std::vector<std::string>> ways = {
      {"/NOBIP"}, {"--json"}, {"--drives"}, {"/R", "/NOBIP"}, {"/D", "/ALL", "/P"}, {"/?"}};
  for (rlim_t kib = least; kib <= 4000; kib += 30) {
    for (const auto& arguments : ways) {
      SCOPED_TRACE(std::to_string(kib) + " KiB, " + arguments.front());
      const RunResult r = RunTarvole(
          {.arguments = arguments, .environment = Starved(), .inChild = [kib] { return Limit(RLIMIT_AS, kib << 10); }});
      EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.output;
      if (r.status == 1) {
        EXPECT_NE(r.output.find("tarvole: "), std::string::npos) << r.output;
      }
    }
  }
}

// No helper can be had and a dead mount is there: the program, which now
// asks the filesystems itself, says so before it is held.
TEST(Starved, WithoutAHelperTheWarningComesBeforeADeadMountHoldsTheRun) {
  SKIP_UNLESS_ROOT_NAMESPACES();
  if (auto why = MountFixture::WhyNoFuse(); !why.empty()) GTEST_SKIP() << why;
  MountFixture mounts;
  const std::string dead = mounts.Fuse(true, "", true);
  ASSERT_FALSE(dead.empty()) << mounts.LastError();
  ASSERT_EQ(chmod(mounts.Root().c_str(), 0755), 0);
  StreamedRun run({.arguments = {"/NOBIP"},
                   .environment = Starved({"PATH=/usr/bin:/bin", "TARVOLE_DRIVES=C=/;D=" + dead}),
                   .inChild = [] {
                     return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 &&
                            Limit(RLIMIT_NPROC, 1);
                   }});
  ASSERT_TRUE(run.Started());
  run.ReadFor(Ms(500));
  ASSERT_FALSE(run.lines.empty()) << "nothing said while the dead mount holds the run";
  std::cout << "[ figure ] the warning without a helper came after " << run.lines.front().first.count() << " ms\n";
  EXPECT_NE(run.lines.front().second.find("tarvole: pas de processus auxiliaire"), std::string::npos)
      << run.lines.front().second;
  EXPECT_LT(run.lines.front().first, Ms(100));
  // The server comes back, and the run ends with its table.
  kill(mounts.ServerOf(dead), SIGUSR1);
  run.ReadFor(Ms(1000));
  EXPECT_EQ(run.End(SIGKILL), 0) << "still running a second after the mount came back";
  const bool table = std::any_of(run.lines.begin(), run.lines.end(),
                                 [](const auto& l) { return l.second.find("Disponible") != std::string::npos; });
  EXPECT_TRUE(table);
}

TEST(Starved, APidsCgroupOfTwoStillMeasures) {
  const std::string root = "/sys/fs/cgroup/pids";
  if (geteuid() != 0 || access((root + "/cgroup.procs").c_str(), W_OK) != 0) GTEST_SKIP() << "no pids cgroup here";
  const std::string group = root + "/tarvole-test-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(group.c_str(), 0755), 0);
  std::ofstream(group + "/pids.max") << "2\n";
  const RunResult r = RunTarvole({.arguments = {"/NOBIP"}, .environment = Starved(), .inChild = [group] {
    std::ofstream(group + "/cgroup.procs") << getpid() << "\n";
    return true;
  }});
  std::this_thread::sleep_for(Ms(100));
  rmdir(group.c_str());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(HasRootRow(r)) << r.output;
}

TEST(Starved, AMountTableMissingEmptyGarbageOrAFifoIsSaidAndTheRootStillMeasured) {
  SKIP_UNLESS_ROOT_NAMESPACES();
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;
    const char* told;
  };
  const Case cases[] = {
      {"no /proc", [](const std::string&) { return true; }, "table des montages illisible ou vide"},
      {"empty", [](const std::string& proc) { return WriteTable(proc, ""); }, "table des montages illisible ou vide"},
      // What the parser makes of it is its own business; it is said either way.
      {"garbage", [](const std::string& proc) { return WriteTable(proc, "\x01\x02 garbage\n12 x y\n\n"); },
       "table des montages"},
      {"a FIFO", [](const std::string& proc) {
         return mkdir((proc + "/self").c_str(), 0755) == 0 && mkfifo((proc + "/self/mountinfo").c_str(), 0600) == 0;
       }, "n'est pas un fichier ordinaire"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool setting : {false, true}) {
      std::vector<std::string> environment = Starved();
      if (setting) environment.push_back("TARVOLE_DRIVES=C=/");
      const RunResult r = RunTarvole(
          {.arguments = {"/NOBIP"}, .environment = environment, .timeout = Ms(5000), .inChild = ProcReplacedBy(c.make)});
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_NE(r.output.find(c.told), std::string::npos) << r.output;
      EXPECT_TRUE(HasRootRow(r)) << r.output;
    }
  }
  // Nothing at all to show: said, and exit status 1.
  const RunResult none = RunTarvole({.arguments = {"/NOBIP"},
                                     .environment = Starved({"PATH=/usr/bin:/bin", "TARVOLE_DRIVES=Q=/no/such/directory"}),
                                     .inChild = ProcReplacedBy([](const std::string&) { return true; })});
  EXPECT_EQ(none.status, 1) << none.output;
  EXPECT_NE(none.output.find("tarvole: aucun lecteur n'a pu être mesuré"), std::string::npos) << none.output;
}

// The program and the libraries it loads, copied at their own paths under
// `root`.
bool CopyProgramInto(const std::string& root) {
  std::string libraries;
  if (RunProgram({"ldd", kTarvole}, &libraries) != 0) return false;
  std::vector<std::string> files{kTarvole};
  std::istringstream lines(libraries);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      if (word[0] == '/') files.push_back(word);
    }
  }
  for (const std::string& file : files) {
    std::error_code ec;
    const std::filesystem::path to = root + file;
    std::filesystem::create_directories(to.parent_path(), ec);
    std::filesystem::copy_file(std::filesystem::canonical(file, ec), to,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
    std::filesystem::permissions(to, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  return true;
}

TEST(Starved, AChrootWhoseRootIsNotAMountPointStillShowsItsRoot) {
  SKIP_UNLESS_ROOT_NAMESPACES();
  char pattern[] = "/tmp/tarvole-chroot-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  struct Remove {
    std::string dir;
    ~Remove() {
      umount2((dir + "/proc").c_str(), MNT_DETACH);
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } remove{root};
  ASSERT_TRUE(CopyProgramInto(root));
  std::filesystem::create_directories(root + "/proc");
  const RunResult r = RunTarvole({.arguments = {"/NOBIP"}, .inChild = [root] {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (mount("proc", (root + "/proc").c_str(), "proc", 0, nullptr) != 0) return false;
    return chroot(root.c_str()) == 0 && chdir("/") == 0;
  }});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("tarvole: / n'est pas dans la table des montages"), std::string::npos) << r.output;
  EXPECT_TRUE(HasRootRow(r)) << r.output;
}

}  // namespace
}  // namespace tarvole::testing::faults
