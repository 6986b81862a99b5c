// The reports for monitors on a fake platform: --check's state, exit status,
// drives named and performance data (held to the Monitoring Plugins grammar
// and to the table's own bands); --metrics' families, samples and label
// escaping; every report ending with status 1 when its output cannot be
// written, quietly when its reader leaves; the streams at the asked pace, and
// the file a report replaces each pass.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "driver/CheckReport.h"
#include "driver/MetricsReport.h"
#include "support/ReportScene.h"

namespace tarvole::testing {
namespace {

using Scene = ReportScene;

// One item of performance data as the Monitoring Plugins guidelines write it:
// 'label'=value[UOM];[warn];[crit];[min];[max], thresholds as ranges.
struct Performance {
  std::string label;
  std::int64_t value = 0;
  // Thresholds stay as text, so an absent one is an empty string and can be told from a threshold
  // of 0. The unit is empty too when the item carries none.
  std::string unit, warn, crit;
  std::int64_t min = 0, max = 0;
};

// Items are split at white space, so a label holding a space would break into words that do not
// match. A word outside the grammar fails the test and is left out of the result, which is why
// callers also compare the number of items.
std::vector<Performance> ParsePerformance(const std::string& data) {
  // Start, end and the leading @ are all optional: "10", "~:10", "5:10" and "@5:10" match. A start
  // of ~ means no lower limit.
  static const std::regex kRange(R"((@?)((~|-?[0-9]+(\.[0-9]+)?):)?(-?[0-9]+(\.[0-9]+)?)?)");
  // Tighter than the guidelines on purpose of the parsing below: the value, minimum and maximum
  // must be present as whole numbers, since they go straight to std::stoll, and only the two
  // thresholds may be empty.
  static const std::regex kItem(
      R"('([^'=]+)'=(-?[0-9]+)(B|KB|MB|GB|TB|s|ms|us|%|c)?;([^;]*);([^;]*);(-?[0-9]+);(-?[0-9]+))");
  std::vector<Performance> items;
  std::istringstream in(data);
  for (std::string word; in >> word;) {
    std::smatch m;
    if (!std::regex_match(word, m, kItem)) {
      ADD_FAILURE() << "not performance data by the grammar: " << word;
      continue;
    }
    // The sub-matches point into word, so they are copied into strings and numbers here, before
    // the loop reads the next word over it.
    Performance p{m[1], std::stoll(m[2]), m[3], m[4], m[5], std::stoll(m[6]), std::stoll(m[7])};
    for (const std::string& range : {p.warn, p.crit}) {
      EXPECT_TRUE(range.empty() || std::regex_match(range, kRange)) << "not a range: " << range;
    }
    items.push_back(p);
  }
  return items;
}

// A threshold "N" or "~:N": a value above N is outside it.
bool Above(std::int64_t value, const std::string& range) {
  // rfind with position 0 is a "starts with" test. The range must not be empty, as std::stoll
  // throws on text without a number.
  const std::string end = range.rfind("~:", 0) == 0 ? range.substr(2) : range;
  // A plain N means 0 to N, so a negative value is outside it as well; "~:N" has no lower end.
  // That form lets the limit itself be negative: 3000000 bytes in size with an alert below 5000001
  // free puts the limit on used bytes at -2000001, and any use is above it.
  return value > std::stoll(end) || (range.rfind("~:", 0) != 0 && value < 0);
}

struct CheckResult {
  int status = -1;
  std::string text, performance;
};

// Runs --check in the given scene and splits its single line into text and performance data. The
// line count is an EXPECT because an ASSERT cannot be used in a function that returns a value; the
// early return then keeps an empty report from being indexed.
CheckResult Check(Scene& s, const std::string& options = "") {
  CheckResult r;
  r.status = s.Run("--check " + options);
  EXPECT_EQ(s.stream.lines.size(), 1u);
  if (s.stream.lines.empty()) return r;
  const std::string& line = s.stream.lines[0];
  // Without a bar, find gives npos: substr then keeps the whole line as text, and performance
  // stays empty.
  const auto bar = line.find(" | ");
  r.text = line.substr(0, bar);
  if (bar != std::string::npos) r.performance = line.substr(bar + 3);
  return r;
}

// The text names the drives of the worst band alone, then, after a semicolon, those that do not
// answer. A dead mount lifts OK to WARNING but leaves CRITICAL as it is.
TEST(CheckReport, TellsTheWorstBandOfTheTablesDrivesAsAMonitorReadsIt) {
  const struct {
    const char* name;
    std::int64_t freeD;  // C: always has room; D: sets the state
    bool deadE;
    const char* options;
    int status;
    const char* text;
  } cases[] = {
      {"all normal", 80000000, false, "", 0, "TARVOLE OK - C: (/mnt/C) 900,0 Mo libres, D: (/mnt/D) 80,0 Mo libres"},
      {"one in the warning band", 7000000, false, "", 1, "TARVOLE WARNING - D: (/mnt/D) 7,0 Mo libres"},
      {"one in alert", 4000000, false, "", 2, "TARVOLE CRITICAL - D: (/mnt/D) 4,0 Mo libres"},
      {"the level set by the number", 80000000, false, "100", 2, "TARVOLE CRITICAL - D: (/mnt/D) 80,0 Mo libres"},
      {"a dead mount besides normal drives", 80000000, true, "", 1,
       "TARVOLE WARNING - C: (/mnt/C) 900,0 Mo libres, D: (/mnt/D) 80,0 Mo libres; E: (/mnt/E) ne répond pas"},
      {"a dead mount and one in alert", 4000000, true, "", 2,
       "TARVOLE CRITICAL - D: (/mnt/D) 4,0 Mo libres; E: (/mnt/E) ne répond pas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.Disk('C', 900000000, 1000000000, "SYSTEME");
    s.Disk('D', c.freeD, 100000000, "DONNEES");
    if (c.deadE) s.Stuck('E');
    const CheckResult r = Check(s, c.options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.text, c.text);
    EXPECT_TRUE(s.notes.lines.empty());
  }
}

TEST(CheckReport, FollowsTheTablesRulesForHostRamAndCdRomDrivesAndSaysUnknownWithNothingToMeasure) {
  {
    SCOPED_TRACE("nothing measurable");
    Scene s;
    s.Stuck('C');
    const CheckResult r = Check(s);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.text, "TARVOLE UNKNOWN - aucun lecteur mesurable; C: (/mnt/C) ne répond pas");
    EXPECT_EQ(r.performance, "");
  }
  {
    SCOPED_TRACE("no drive at all");
    Scene s;
    EXPECT_EQ(Check(s).status, 3);
  }
  // The options change which rows the table shows, so the state must come out the same for all
  // three while the list of labels differs.
  for (const char* options : {"", "/ALL", "/ALL /VH"}) {
    SCOPED_TRACE(options);
    Scene s;
    s.Disk('C', 900000000, 1000000000, "SYSTEME");
    s.Disk('D', 1000, 100000000, "HOTE PLEIN");  // a host drive, full: never banded
    s.Disk('E', 1000, 4000000, "RAM");           // a RAM drive, full: never banded
    s.machine.Disk(Number('E')).mediaType = std::nullopt;
    s.Disk('F', 0, 650000000, "DISQUE CD");  // a CD-ROM drive, full as a pressed disc is
    s.machine.mscdex.installed = true;
    // F: counts as a CD-ROM drive by its number being in this list, not by its label.
    s.machine.mscdex.drives = {Number('F')};
    const CheckResult r = Check(s, options);
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(r.text, "TARVOLE OK - C: (/mnt/C) 900,0 Mo libres");
    // Labels are joined in the order read, so the comparison below checks the order of the drives
    // as well as their presence.
    std::string labels;
    for (const Performance& p : ParsePerformance(r.performance)) {
      labels += p.label + " ";
      // Only the banded drive has thresholds.
      EXPECT_EQ(p.warn.empty(), p.label != "C:") << p.label;
      EXPECT_EQ(p.crit.empty(), p.label != "C:") << p.label;
    }
    // The table's rows: the host drive only with /ALL, its figures only with /VH.
    EXPECT_EQ(labels, std::string(options) == "/ALL /VH" ? "C: D: E: F: " : "C: E: F: ");
  }
}

// The thresholds are read from --json rather than written here, so the test holds for whatever
// bands a level gives. The same scene is then reported by --check and --json and compared drive by
// drive.
TEST(CheckReport, PerformanceDataFollowTheGrammarAndTheTablesBandsToTheByte) {
  for (const char* level : {"", "50", "999"}) {
    SCOPED_TRACE(level);
    Scene probe;
    probe.Disk('C', 1, 2);
    const std::int64_t size = 2000000000;
    // Around each threshold, and a drive smaller than the bands.
    std::vector<std::int64_t> frees;
    {
      Scene json;
      json.Disk('C', 1, 2);
      ASSERT_EQ(json.Run(std::string("--json ") + level), 0);
      const auto doc = nlohmann::json::parse(json.stream.lines.at(0));
      const std::int64_t alert = doc["alertLevel"]["alertBelowBytes"];
      const std::int64_t warning = doc["alertLevel"]["warningBelowBytes"];
      // One byte either side of each limit. With limits of 5000001 and 10000001, 5000000 free is
      // in alert, 5000001 and 10000000 are in the warning band, and 10000001 is normal; the last
      // drive is entirely free.
      frees = {alert - 1, alert, warning - 1, warning, size};
    }
    Scene s;
    char letter = 'C';
    for (const std::int64_t free : frees) {
      s.Disk(letter, free, size, std::string("DISQUE ") + letter);
      ++letter;
    }
    s.Disk(letter, 1000, 3000000, "PETIT");  // 3 MB: in alert whatever it holds
    const CheckResult r = Check(s, level);
    const std::vector<Performance> items = ParsePerformance(r.performance);
    // Fatal, because the loop below uses the index of each item to pick the drive in the JSON.
    ASSERT_EQ(items.size(), frees.size() + 1) << r.performance;
    s.stream.lines.clear();
    ASSERT_EQ(s.Run(std::string("--json ") + level), 0);
    const auto doc = nlohmann::json::parse(s.stream.lines.at(0));
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Performance& p = items[i];
      const auto& d = doc["drives"][i];
      SCOPED_TRACE(p.label);
      EXPECT_EQ(p.label, d["letter"].get<std::string>() + ":");
      EXPECT_EQ(p.unit, "B");
      EXPECT_EQ(p.value, d["usedBytes"]);
      EXPECT_EQ(p.min, 0);
      EXPECT_EQ(p.max, d["sizeBytes"]);
      // Used above the critical threshold exactly when the table says alert,
      // above the warning one exactly when it bands the drive at all.
      EXPECT_EQ(Above(p.value, p.crit), d["band"] == "alert") << p.crit;
      EXPECT_EQ(Above(p.value, p.warn), d["band"] != "normal") << p.warn;
    }
  }
}

TEST(MetricsReport, OneFamilyPerGaugeAndOneSamplePerDriveWithFigures) {
  Scene s;
  DriveFacts& c = s.Disk('C', 60000000, 100000000, "SYSTEME");
  // The label shown comes from this field, not from the name given to Disk: D: is given DONNEES
  // there, leaves the field alone and is expected with an empty label.
  c.label = "SYSTEME";
  // In order: total bytes, files, free files, read-only. Used bytes do not come from the total:
  // 100000000 in size less 60000000 free gives 40000000.
  c.counts = FilesystemCounts{120000000, 6400, 6000, false};
  DriveFacts& d = s.Disk('D', 4000000, 100000000, "DONNEES");
  d.counts = FilesystemCounts{100000000, std::nullopt, std::nullopt, true};  // no inodes: vfat, say
  s.Stuck('E');
  ASSERT_EQ(s.Run("--metrics"), 0);
  std::map<std::string, std::string> samples;  // name and labels -> value
  std::vector<std::string> helped, typed;
  for (const std::string& line : s.stream.lines) {
    if (line.rfind("# HELP ", 0) == 0) {
      helped.push_back(line.substr(7, line.find(' ', 7) - 7));
    } else if (line.rfind("# TYPE ", 0) == 0) {
      // Keeps the name and the type together, to be matched with name + " gauge" below.
      typed.push_back(line.substr(7));
    } else {
      // The last space is the separator, since a label value may contain spaces itself.
      const auto space = line.rfind(' ');
      samples[line.substr(0, space)] = line.substr(space + 1);
    }
  }
  for (const std::string& name : helped) {
    EXPECT_NE(std::find(typed.begin(), typed.end(), name + " gauge"), typed.end()) << name;
  }
  const std::string cLabels = R"({letter="C",mountpoint="/mnt/C",fstype="ext4",label="SYSTEME",kind="FixedDrive"})";
  const std::string dLabels = R"({letter="D",mountpoint="/mnt/D",fstype="ext4",label="",kind="FixedDrive"})";
  const std::string eLabels = R"({letter="E",mountpoint="/mnt/E",fstype="nfs4",label="",kind="NoDrive"})";
  const std::map<std::string, std::string> expected = {
      {"tarvole_free_bytes" + cLabels, "60000000"},   {"tarvole_size_bytes" + cLabels, "100000000"},
      {"tarvole_used_bytes" + cLabels, "40000000"},   {"tarvole_total_bytes" + cLabels, "120000000"},
      {"tarvole_files" + cLabels, "6400"},            {"tarvole_files_free" + cLabels, "6000"},
      {"tarvole_read_only" + cLabels, "0"},           {"tarvole_band" + cLabels, "0"},
      {"tarvole_in_table" + cLabels, "1"},            {"tarvole_counted" + cLabels, "1"},
      {"tarvole_stuck" + cLabels, "0"},               {"tarvole_free_bytes" + dLabels, "4000000"},
      {"tarvole_size_bytes" + dLabels, "100000000"},  {"tarvole_used_bytes" + dLabels, "96000000"},
      {"tarvole_total_bytes" + dLabels, "100000000"}, {"tarvole_read_only" + dLabels, "1"},
      {"tarvole_band" + dLabels, "2"},                {"tarvole_in_table" + dLabels, "1"},
      {"tarvole_counted" + dLabels, "1"},             {"tarvole_stuck" + dLabels, "0"},
      {"tarvole_in_table" + eLabels, "0"},            {"tarvole_counted" + eLabels, "0"},
      {"tarvole_stuck" + eLabels, "1"},               {"tarvole_alert_below_bytes", "5000001"},
      {"tarvole_warning_below_bytes", "10000001"},
  };
  // Comparing whole maps also fails on a sample that should not be there, such as file counts for
  // D: or byte figures for the stuck E:.
  EXPECT_EQ(samples, expected);
}

TEST(MetricsReport, LabelValuesAreEscapedAsTheFormatWants) {
  const struct {
    // std::string rather than const char*, so that the case with a NUL inside keeps its three
    // characters.
    std::string host, value;
  } cases[] = {
      {"plain", "plain"},
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"l1\nl2", "l1\\nl2"},
      {"\\\"\n", "\\\\\\\"\\n"},
      {"été", "été"},
      {"x\xff" "y", "x\xEF\xBF\xBDy"},  // a stray byte: U+FFFD
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(LabelValue(c.host), c.value) << c.host;
}

TEST(Reports, EveryReportEndsWithStatusOneWhenItsOutputCannotBeWrittenAndQuietlyWhenItsReaderLeaves) {
  for (const char* report : {"--json", "--drives", "--check", "--metrics", "--json /R", "--metrics /R"}) {
    SCOPED_TRACE(report);
    {
      Scene s;
      s.Disk('C', 4000000, 100000000);  // in alert: --check alone would say 2
      s.stream.writesFailAfter = 0;
      EXPECT_EQ(s.Run(report), 1);
      // The reports with /R would otherwise go on pass after pass; at most one wait shows that the
      // failed write ended them.
      EXPECT_LE(s.stream.waits.size(), 1u) << "the stream ends at once";
    }
    {
      Scene s;
      s.Disk('C', 90000000, 100000000);
      s.stream.readerLeavesAfter = 1;
      EXPECT_EQ(s.Run(report), 0);
    }
  }
}

TEST(Reports, StreamsGoAtTheAskedPaceAndAFileIsReplacedWholeEachPass) {
  Scene s;
  s.Disk('C', 90000000, 100000000);
  // Called at each wait, with that wait already in the list; returning false ends the stream. The
  // passes therefore see 90000000, 89000000 and 88000000 bytes free, and the third wait is the
  // last.
  s.stream.onWait = [&s](int) {
    s.dos.Drive('C').freeBytes -= 1000000;
    return s.stream.waits.size() < 3;
  };
  EXPECT_EQ(s.Run("--metrics=/var/lib/t.prom /R --interval 60"), 0);
  // --interval is in seconds, the waits in milliseconds.
  EXPECT_EQ(s.stream.waits, (std::vector<int>{60000, 60000, 60000}));
  EXPECT_EQ(s.stream.file, "/var/lib/t.prom");
  ASSERT_EQ(s.stream.files.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The closing line break makes the whole number match, not just its first digits.
    const std::string free = "tarvole_free_bytes{letter=\"C\",mountpoint=\"/mnt/C\",fstype=\"ext4\",label=\"\","
                             "kind=\"FixedDrive\"} " + std::to_string(90000000 - 1000000 * static_cast<int>(i)) + "\n";
    EXPECT_NE(s.stream.files[i].find(free), std::string::npos) << s.stream.files[i];
  }
  // Not a stream: one report, whatever /R and --interval say.
  Scene once;
  once.Disk('C', 90000000, 100000000);
  EXPECT_EQ(once.Run("--check /R --interval 5"), 0);
  EXPECT_TRUE(once.stream.waits.empty());
}

}  // namespace
}  // namespace tarvole::testing
