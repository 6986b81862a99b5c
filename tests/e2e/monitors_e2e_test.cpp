// The reports for scripts and monitors, as cron, a monitoring server and shell
// scripts run the real program: exit statuses that never lie (output that
// cannot be written, a reader that leaves, a word of two dashes that is none of
// ours), --check against a dead mount, --metrics held to Prometheus' own
// parser and to df, a metrics file replaced whole at every pass, the JSON
// stream at the asked pace, and the filesystems' own counts as df tells them.
// The tests on real mounts need root.
#include <sys/inotify.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <set>

#include "faults/FaultSupport.h"
#include "support/MountFixture.h"

namespace tarvole::testing::faults {
namespace {

using Json = nlohmann::json;

// A file of this test process's own, for what a shell writes.
std::string ScratchFile(const std::string& name) {
  return ::testing::TempDir() + "/tarvole-monitors-" + std::to_string(getpid()) + "-" + name;
}

// A shell line with the program as "$T", its standard output and error kept
// apart. Every drive is the test's own: TARVOLE_DRIVES.
struct ShellResult {
  int status = -1;
  std::string out, err;
  Ms elapsed{0};
};

ShellResult Shell(const std::string& line, const std::string& drives = "C=/") {
  const std::string out = ScratchFile("out"), err = ScratchFile("err");
  ShellResult r;
  const auto start = Clock::now();
  r.status = RunProgram({"env", "-i", "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TARVOLE_DRIVES=" + drives,
                         "XDG_RUNTIME_DIR=" + TestRuntimeDirectory(), "T=" + kTarvole, "OUT=" + out, "ERR=" + err,
                         "bash", "-c", "exec >\"$OUT\" 2>\"$ERR\"; " + line});
  r.elapsed = std::chrono::duration_cast<Ms>(Clock::now() - start);
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

const char* const kReports[] = {"--json", "--drives", "--check", "--metrics"};

TEST(MonitorExitStatus, AReportThatCannotBeWrittenSaysWhyAndEndsWithStatusOne) {
  for (const char* report : kReports) {
    SCOPED_TRACE(report);
    const ShellResult full = Shell("\"$T\" " + std::string(report) + " >/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "tarvole: erreur d'écriture: Aucun espace disponible sur le périphérique\n");
    const ShellResult closed = Shell("\"$T\" " + std::string(report) + " >&-");
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.err, "tarvole: erreur d'écriture: Mauvais descripteur de fichier\n");
  }
  for (const char* stream : {"--json /R", "--metrics /R"}) {
    SCOPED_TRACE(stream);
    for (const char* output : {">&-", ">/dev/full"}) {
      const ShellResult r = Shell("\"$T\" " + std::string(stream) + " " + output);
      EXPECT_EQ(r.status, 1) << output;
      EXPECT_LT(r.elapsed, Ms(1000)) << output << ": the stream ends at once";
      EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }
  }
}

TEST(MonitorExitStatus, AReaderThatLeavesIsAQuietEnd) {
  for (const char* line : {"set -o pipefail; \"$T\" --json /R | head -2", "set -o pipefail; \"$T\" --metrics /R | head -5",
                           "set -o pipefail; \"$T\" --metrics | head -1"}) {
    SCOPED_TRACE(line);
    const ShellResult r = Shell(line);
    EXPECT_EQ(r.status, 0) << "pipefail: the program's own status";
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(r.out.empty());
  }
}

TEST(MonitorExitStatus, AFullFilesystemIsAWriteErrorToo) {
  SKIP_UNLESS_OWN_MOUNTS();
  MountFixture mounts;
  const std::string ram = mounts.Tmpfs(1);
  ASSERT_FALSE(ram.empty()) << mounts.LastError();
  // A metrics file from before, then the filesystem filled to its last block.
  ASSERT_EQ(Shell("\"$T\" --metrics " + ram + "/t.prom").status, 0);
  const std::string before = ReadFile(ram + "/t.prom");
  ASSERT_FALSE(before.empty());
  Shell("head -c 2M /dev/zero > " + ram + "/fill");
  for (const char* report : kReports) {
    SCOPED_TRACE(report);
    const ShellResult r = Shell("\"$T\" " + std::string(report) + " > " + ram + "/out");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvole: erreur d'écriture: Aucun espace disponible sur le périphérique\n");
  }
  const ShellResult file = Shell("\"$T\" --metrics " + ram + "/t.prom");
  EXPECT_EQ(file.status, 1);
  EXPECT_EQ(file.err, "tarvole: erreur d'écriture: " + ram + "/t.prom: Aucun espace disponible sur le périphérique\n");
  EXPECT_EQ(ReadFile(ram + "/t.prom"), before) << "the old file stays whole";
  std::string left;
  RunProgram({"ls", "-A", ram}, &left);
  EXPECT_EQ(left, "fill\nout\nt.prom\n") << "no temporary file left behind";
}

TEST(MonitorCommandLine, AWordOfTwoDashesThatIsNoneOfOursIsRefusedWithNothingOnStandardOutput) {
  const struct {
    const char* line;
    const char* why;
  } cases[] = {
      {"--jsno", "tarvole: option non reconnue « --jsno »"},
      {"--json=1", "tarvole: option non reconnue « --json=1 »"},
      {"/D --drive", "tarvole: option non reconnue « --drive »"},
      {"--json --interval 0.1 /R", "tarvole: durée non valide pour --interval : « 0.1 » (de 0,2 à 86 400 secondes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ShellResult r = Shell("\"$T\" " + std::string(c.line));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(c.why) + "\nSaisissez « tarvole --help » pour plus d'informations.\n");
  }
  // Any letter case: the same document, but for the moment it was taken.
  const auto untimed = [](const std::string& line) {
    Json doc = Json::parse(line);
    doc.erase("time");
    return doc;
  };
  // /proc: a drive whose figures hold still between two runs.
  const ShellResult lower = Shell("\"$T\" --json", "C=/proc");
  const ShellResult upper = Shell("\"$T\" --JSON", "C=/proc");
  ASSERT_EQ(lower.status, 0);
  ASSERT_EQ(upper.status, 0);
  EXPECT_EQ(untimed(upper.out), untimed(lower.out));
}

// The program with its standard output elsewhere, stopped by a signal.
class Running {
 public:
  Running(const std::vector<std::string>& arguments, const std::string& drives, int outputFd) {
    pid_ = fork();
    if (pid_ == 0) {
      dup2(outputFd, 1);
      const int devNull = open("/dev/null", O_RDWR);
      dup2(devNull, 0);
      std::vector<char*> argv{const_cast<char*>(kTarvole.c_str())};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TARVOLE_DRIVES=" + drives,
                                                    "XDG_RUNTIME_DIR=" + TestRuntimeDirectory()};
      std::vector<char*> envp;
      for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }
  ~Running() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Stops it with SIGTERM; its exit status.
  int Stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

TEST(MonitorStreams, JsonAtTheAskedPace) {
  const std::string file = ScratchFile("stream");
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  {
    Running stream({"--json", "--interval", "1", "/R"}, "C=/", fd);
    std::this_thread::sleep_for(Ms(5500));
    EXPECT_EQ(stream.Stop(), 0);
  }
  close(fd);
  const auto lines = Lines(ReadFile(file));
  std::remove(file.c_str());
  // One at once, then one a second: 5.5 s hold 6, or 5 on a slow machine.
  EXPECT_GE(lines.size(), 5u);
  EXPECT_LE(lines.size(), 6u);
  for (const std::string& line : lines) EXPECT_TRUE(Json::accept(line)) << line;
}

TEST(MonitorStreams, AMetricsFileIsReplacedWholeAtEveryPassAndNeverSeenInPart) {
  char pattern[] = "/tmp/tarvole-metrics-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string file = dir + "/tarvole.prom";
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // A version is a file of its own: an inode, at its time (a freed inode
  // number comes back).
  std::set<std::pair<ino_t, std::int64_t>> versions;
  int reads = 0;
  {
    Running stream({"--metrics", file, "/R", "--interval", "0.5"}, "C=/", devNull);
    const auto until = Clock::now() + Ms(10000);
    while (Clock::now() < until) {
      std::this_thread::sleep_for(Ms(1));
      const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;  // before the first pass
      struct stat st {};
      fstat(fd, &st);
      std::string content;
      char chunk[65536];
      for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) content.append(chunk, static_cast<std::size_t>(n));
      close(fd);
      ++reads;
      versions.insert({st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec});
      // Whole: from the first family to the last sample, line end included.
      ASSERT_EQ(content.rfind("# HELP tarvole_size_bytes ", 0), 0u) << content;
      const auto last = content.rfind("\ntarvole_warning_below_bytes ");
      ASSERT_NE(last, std::string::npos) << content;
      ASSERT_EQ(content.find('\n', last + 1), content.size() - 1) << content;
    }
    EXPECT_EQ(stream.Stop(), 0);
  }
  close(devNull);
  std::cout << "[ figure ] " << reads << " reads of the metrics file, " << versions.size() << " versions in 10 s\n";
  EXPECT_GE(versions.size(), 15u) << "a new file each half second, or nearly";
  std::string left;
  RunProgram({"ls", "-A", dir}, &left);
  EXPECT_EQ(left, "tarvole.prom\n") << "no temporary file left behind";
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// The samples of a metrics document as Prometheus' own parser reads them: one
// line each, "name labels-as-JSON value"; empty when the parser refused it.
std::vector<Json> PrometheusSamples(const std::string& document, std::string* why) {
  const std::string file = ScratchFile("metrics.prom");
  { std::ofstream(file, std::ios::binary) << document; }
  std::string out;
  const int status = RunProgram(
      {"env", "-i", "PATH=/usr/bin:/bin", "python3", "-c",
       "import json, sys\n"
       "from prometheus_client.parser import text_string_to_metric_families\n"
       "for f in text_string_to_metric_families(open(sys.argv[1], encoding='utf-8').read()):\n"
       "    assert f.type == 'gauge', f.name\n"
       "    for s in f.samples:\n"
       "        print(json.dumps({'name': s.name, 'labels': s.labels, 'value': s.value}))\n",
       file},
      &out);
  std::remove(file.c_str());
  std::vector<Json> samples;
  if (status != 0) {
    *why = out;
    return samples;
  }
  for (const std::string& line : Lines(out)) samples.push_back(Json::parse(line));
  return samples;
}

std::string WhyNoPrometheusParser() {
  if (RunProgram({"env", "-i", "PATH=/usr/bin:/bin", "python3", "-c", "import prometheus_client.parser"}) != 0)
    return "no python3-prometheus-client (scripts/ensure-packages.sh test installs it)";
  return "";
}

TEST(MonitorMetrics, PrometheusOwnParserReadsThemAndTheyTellDfsFigures) {
  if (auto why = WhyNoPrometheusParser(); !why.empty()) GTEST_SKIP() << why;
  SKIP_UNLESS_OWN_MOUNTS();
  MountFixture mounts;
  const std::string label = "q\"u\\o";  // a quote and a backslash, escaped and back
  const std::string data = mounts.Ext4(label);
  const std::string ram = mounts.Tmpfs(4);
  ASSERT_FALSE(data.empty() || ram.empty()) << mounts.LastError();
  const std::string drives = "D=" + data + ";E=" + ram;
  const ShellResult r = Shell("\"$T\" --metrics", drives);
  ASSERT_EQ(r.status, 0) << r.err;
  const DfSpace df = DfSpaceOf(ram);
  std::string why;
  const std::vector<Json> samples = PrometheusSamples(r.out, &why);
  ASSERT_FALSE(samples.empty()) << why << r.out;
  std::map<std::string, double> free;
  std::map<std::string, std::string> labels;
  for (const Json& s : samples) {
    if (s["name"] != "tarvole_free_bytes") continue;
    free[s["labels"]["letter"]] = s["value"];
    labels[s["labels"]["letter"]] = s["labels"]["label"];
    if (s["labels"]["letter"] == "E") {
      EXPECT_EQ(s["labels"]["mountpoint"], ram);
    }
  }
  EXPECT_EQ(free["E"], static_cast<double>(df.avail)) << "df -B1's Avail";
  EXPECT_EQ(labels["D"], label);
}

// What df -i says of a path: inodes and free inodes.
std::pair<std::int64_t, std::int64_t> DfInodes(const std::string& path) {
  std::string out;
  RunProgram({"df", "--output=itotal,iavail", path}, &out);
  std::istringstream in(out);
  std::string header;
  std::getline(in, header);
  std::pair<std::int64_t, std::int64_t> inodes{-1, -1};
  in >> inodes.first >> inodes.second;
  return inodes;
}

TEST(MonitorJson, TheFilesystemsOwnCountsAreThoseOfDf) {
  SKIP_UNLESS_OWN_MOUNTS();
  MountFixture mounts;
  const std::string data = mounts.Ext4("DATA", 16);
  const std::string ram = mounts.Tmpfs(4);
  const std::string image = mounts.Squashfs();
  ASSERT_FALSE(data.empty() || ram.empty() || image.empty()) << mounts.LastError();
  const ShellResult r = Shell("\"$T\" --json", "D=" + data + ";E=" + ram + ";F=" + image);
  ASSERT_EQ(r.status, 0) << r.err;
  const Json doc = Json::parse(r.out);
  const struct {
    char letter;
    std::string path;
    bool readOnly;
  } cases[] = {{'D', data, false}, {'E', ram, false}, {'F', image, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Json drive;
    for (const Json& d : doc["drives"]) {
      if (d["letter"] == std::string(1, c.letter)) drive = d;
    }
    ASSERT_EQ(drive["state"], "measured") << r.out;
    EXPECT_EQ(drive["totalBytes"], DfSpaceOf(c.path).size) << "df -B1's Size";
    const auto [files, filesFree] = DfInodes(c.path);
    EXPECT_EQ(drive["files"], files) << "df -i";
    EXPECT_EQ(drive["filesFree"], filesFree) << "df -i";
    EXPECT_EQ(drive["readOnly"], c.readOnly);
  }
}

TEST(MonitorCheck, ADeadMountBesidesNormalDrivesMakesAWarningWithinADeadline) {
  if (auto why = MountFixture::WhyNoFuse(); !why.empty()) GTEST_SKIP() << why;
  SKIP_UNLESS_OWN_MOUNTS();
  MountFixture mounts;
  const std::string data = mounts.Ext4("DATA", 16);
  const std::string dead = mounts.Fuse(true);
  ASSERT_FALSE(data.empty() || dead.empty()) << mounts.LastError();
  StickServer(dead);
  const std::string drives = "D=" + data + ";E=" + dead;
  const ShellResult ok = Shell("\"$T\" --check 1", "D=" + data);
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_EQ(ok.out.rfind("TARVOLE OK - D: (" + data + ") ", 0), 0u) << ok.out;
  const ShellResult r = Shell("\"$T\" --check 1", drives);
  std::cout << "[ figure ] --check with a dead mount: " << r.elapsed.count() << " ms\n";
  EXPECT_GE(r.status, 1) << r.out;
  EXPECT_LT(r.elapsed, Ms(1200));
  EXPECT_NE(r.out.find("E: (" + dead + ") ne répond pas"), std::string::npos) << r.out;
  EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
}

}  // namespace
}  // namespace tarvole::testing::faults
