// The two reports of the real program on real mounts (loop ext4 with labels,
// tmpfs, a bind mount, a FUSE mount, a fuseiso CD-ROM), each test in a mount
// namespace of its own: the drive map names each letter's mount as findmnt
// does, the JSON document parses and its figures are df's and the table's, a
// hostile label stays harmless, the stream of documents follows a drive that
// fills up and ends with status 0 when its reader leaves or a signal stops it,
// and a dead mount costs one deadline and shows as stuck. Needs root.

#include <nlohmann/json.hpp>

#include <csignal>
#include <map>

#include "faults/FaultSupport.h"
#include "platform/Cp437.h"
#include "screen/NumberFormat.h"
#include "support/MountFixture.h"

namespace tarvole::testing::faults {
namespace {

using Json = nlohmann::json;

// Some run the default map: the machine's mounts are taken out of the way.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

bool HasProgram(const char* name) {
  return RunProgram({"sh", "-c", std::string("command -v ") + name + " >/dev/null"}) == 0;
}

// What findmnt says of a mount point: type, source and the filesystem's root.
struct Mount {
  std::string fsType, source, fsRoot;
};

Mount Findmnt(const std::string& target) {
  std::string out;
  // -v: the source alone, without the part of a bind mount.
  RunProgram({"findmnt", "-n", "-r", "-v", "-o", "FSTYPE,SOURCE,FSROOT", "--mountpoint", target}, &out);
  std::istringstream in(out);
  Mount m;
  in >> m.fsType >> m.source >> m.fsRoot;
  return m;
}


// A document is valid for the JSON tools scripts use, when they are here.
void ExpectToolsAccept(const std::string& document) {
  // Tests run side by side, each in a process of its own.
  const std::string file = ::testing::TempDir() + "/tarvole-report-" + std::to_string(getpid()) + ".json";
  { std::ofstream(file, std::ios::binary) << document; }
  if (HasProgram("python3")) {
    EXPECT_EQ(RunProgram({"sh", "-c", "python3 -m json.tool < " + file + " >/dev/null"}), 0);
  }
  if (HasProgram("jq")) {
    EXPECT_EQ(RunProgram({"sh", "-c", "jq -e '.drives and .totals' < " + file + " >/dev/null"}), 0);
  }
  std::remove(file.c_str());
}

Json ParseDocument(const std::string& line) {
  Json doc;
  EXPECT_NO_THROW(doc = Json::parse(line)) << line;
  return doc;
}

const Json& DriveOf(const Json& doc, char letter) {
  static const Json none;
  if (!doc.contains("drives")) return none;
  for (const Json& d : doc["drives"]) {
    if (d["letter"] == std::string(1, letter)) return d;
  }
  ADD_FAILURE() << "no drive " << letter;
  return none;
}

// The drive map's line for a letter ("[D]" when it is the current drive).
std::string MapLine(const std::string& output, char letter) {
  for (const std::string& line : Lines(output)) {
    if (line.size() > 3 && line[1] == letter && (line[0] == ' ' || line[0] == '[')) return line;
  }
  return "";
}

// The cells of a map line: what stands between runs of two blanks or more.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    std::size_t end = line.find("  ", start);
    if (end == std::string::npos) end = line.size();
    cells.push_back(line.substr(start, end - start));
    at = end;
  }
  return cells;
}

bool HasCell(const std::string& line, const std::string& cell) {
  for (const std::string& c : Cells(line)) {
    if (c == cell) return true;
  }
  return false;
}

RunSpec WithDrives(std::vector<std::string> arguments, const std::string& drives) {
  return RunSpec{.arguments = std::move(arguments),
                 .environment = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TARVOLE_DRIVES=" + drives}};
}

TEST(ReportsOnMounts, TellEachLettersMountAndTheFiguresOfDfAndTheTable) {
  SKIP_UNLESS_OWN_MOUNTS();
  // Everything on a filesystem of its own that nothing else writes to, so the
  // bind mount's space holds still between the program, df and the table.
  MountFixture quiet;
  const std::string scratch = quiet.Ext4("SCRATCH", 64);
  ASSERT_FALSE(scratch.empty()) << quiet.LastError();
  MountFixture mounts(scratch);

  struct Letter {
    char letter;
    std::string directory;
    const char* kind;   // as the map says it
    const char* label;  // nullptr: none
  };
  std::vector<Letter> letters = {
      {'D', mounts.Ext4("DATA"), "fixe", "DATA"},
      {'E', mounts.Tmpfs(4), "RAM", nullptr},
      // A directory of the scratch volume: its label.
      {'F', mounts.BindDirectory(), "sous-répertoire", "SCRATCH"},
  };
  if (MountFixture::WhyNoFuse().empty()) {
    letters.push_back({'G', mounts.Fuse(false), "fixe", nullptr});
    letters.push_back({'H', mounts.FuseIso(), "CD-ROM", nullptr});
  } else {
    std::cout << "[ skipped ] the FUSE and fuseiso letters: " << MountFixture::WhyNoFuse() << "\n";
  }
  std::string drives;
  for (const Letter& l : letters) {
    ASSERT_FALSE(l.directory.empty()) << l.letter << ": " << mounts.LastError();
    drives += std::string(drives.empty() ? "" : ";") + l.letter + "=" + l.directory;
  }
  // A letter whose directory is not there: told, as absent.
  const std::string missing = mounts.Root() + "/missing";
  drives += ";K=" + missing;

  const RunResult map = RunTarvole(WithDrives({"--drives"}, drives));
  ASSERT_EQ(map.status, 0) << map.output;
  const RunResult json = RunTarvole(WithDrives({"--json", "/NOBIP"}, drives));
  ASSERT_EQ(json.status, 0) << json.output;
  std::map<char, DfSpace> df;
  for (const Letter& l : letters) df[l.letter] = DfSpaceOf(l.directory);
  const RunResult table = RunTarvole(WithDrives({"/NOBIP"}, drives));
  ASSERT_EQ(table.status, 0) << table.output;

  ASSERT_EQ(Lines(json.output).size(), 1u) << json.output;
  ExpectToolsAccept(json.output);
  const Json doc = ParseDocument(json.output);
  ASSERT_EQ(doc["drives"].size(), letters.size() + 1) << json.output;
  EXPECT_EQ(DriveOf(doc, 'K')["state"], "absent");
  EXPECT_EQ(DriveOf(doc, 'K')["directory"], missing);
  EXPECT_TRUE(DriveOf(doc, 'K')["sizeBytes"].is_null());
  EXPECT_TRUE(HasCell(MapLine(map.output, 'K'), "TARVOLE_DRIVES, rien n'est monté ici")) << map.output;

  for (const Letter& l : letters) {
    SCOPED_TRACE(std::string("drive ") + l.letter + " " + l.directory);
    const Mount mount = Findmnt(l.directory);
    ASSERT_FALSE(mount.fsType.empty()) << "findmnt knows no mount at " << l.directory;
    // The map: letter, directory, type, source (with the part of a bind
    // mount, as findmnt writes it), kind, label, and where the letter comes from.
    const std::string line = MapLine(map.output, l.letter);
    ASSERT_FALSE(line.empty()) << map.output;
    const std::string source = mount.source + (mount.fsRoot == "/" ? "" : "[" + mount.fsRoot + "]");
    for (const std::string& cell : {l.directory, mount.fsType, source, std::string(l.kind),
                                     std::string(l.label ? l.label : "-"), std::string("TARVOLE_DRIVES")}) {
      EXPECT_TRUE(HasCell(line, cell)) << "no '" << cell << "' in: " << line;
    }

    // The document: the same facts, and df's figures to the byte. Capacity is
    // used plus available, as in the table: df's size also counts the blocks
    // kept for root.
    const Json& d = DriveOf(doc, l.letter);
    EXPECT_EQ(d["state"], "measured");
    EXPECT_EQ(d["directory"], l.directory);
    EXPECT_EQ(d["mountPoint"], l.directory);
    EXPECT_EQ(d["fsType"], mount.fsType);
    EXPECT_EQ(d["source"], mount.source);
    EXPECT_EQ(d["fsRoot"], mount.fsRoot);
    EXPECT_EQ(d["fromDrivesSetting"], true);
    EXPECT_EQ(d["label"], l.label ? Json(l.label) : Json(nullptr));
    EXPECT_EQ(d["usedBytes"], df[l.letter].used);
    EXPECT_EQ(d["freeBytes"], df[l.letter].avail);
    EXPECT_EQ(d["sizeBytes"], df[l.letter].used + df[l.letter].avail);
  }
  EXPECT_EQ(DriveOf(doc, 'E')["sizeBytes"], df['E'].size) << "tmpfs keeps nothing for root";
  EXPECT_EQ(DriveOf(doc, 'F')["duplicateOf"], nullptr) << "the bind mount shows another volume than D:";

  // The totals: the table's totals row, figure for figure.
  std::string totalsLine;
  for (const std::string& line : Lines(table.output)) {
    if (line.rfind("║  TOTAL en Octets", 0) == 0) totalsLine = line;
  }
  ASSERT_FALSE(totalsLine.empty()) << table.output;
  std::vector<std::string> fields;
  for (std::size_t at = 0, next; (next = totalsLine.find("│", at)) != std::string::npos; at = next + 3) {
    fields.push_back(Trim(totalsLine.substr(next + 3, totalsLine.find("│", next + 3) - next - 3)));
  }
  ASSERT_GE(fields.size(), 3u) << totalsLine;
  const Json& totals = doc["totals"];
  EXPECT_EQ(fields[0], Trim(Cp437ToUtf8(FormatGrouped(totals["sizeBytes"].get<std::int64_t>()))));
  EXPECT_EQ(fields[1], Trim(Cp437ToUtf8(FormatGrouped(totals["usedBytes"].get<std::int64_t>()))));
  EXPECT_EQ(fields[2], Trim(Cp437ToUtf8(FormatGrouped(totals["freeBytes"].get<std::int64_t>()))));
  std::int64_t counted = 0;
  for (const Json& d : doc["drives"]) {
    if (d["counted"] == true) counted += d["sizeBytes"].get<std::int64_t>();
  }
  EXPECT_EQ(totals["sizeBytes"], counted);
}

TEST(ReportsOnMounts, AHostileLabelGivesValidJsonAndAHarmlessMapLine) {
  SKIP_UNLESS_OWN_MOUNTS();
  MountFixture mounts;
  const std::string target = mounts.Ext4("\x1b[31m\"q\\\xff");
  ASSERT_FALSE(target.empty()) << mounts.LastError();
  const std::string drives = "D=" + target;

  const RunResult json = RunTarvole(WithDrives({"--json"}, drives));
  ASSERT_EQ(json.status, 0) << json.output;
  ExpectToolsAccept(json.output);
  for (const unsigned char c : json.output) EXPECT_TRUE(c >= 0x20 || c == '\n') << "control byte " << int(c);
  const Json doc = ParseDocument(json.output);
  EXPECT_EQ(DriveOf(doc, 'D')["label"], "\x1b[31m\"q\\\xEF\xBF\xBD") << "as stored, the stray byte as U+FFFD";
  EXPECT_EQ(DriveOf(doc, 'D')["labelShown"], "_[31m\"q\\?  ");

  const RunResult map = RunTarvole(WithDrives({"--drives"}, drives));
  ASSERT_EQ(map.status, 0) << map.output;
  for (const unsigned char c : map.output) EXPECT_TRUE(c >= 0x20 || c == '\n') << "control byte " << int(c);
  EXPECT_NE(MapLine(map.output, 'D').find("  _[31m\"q\\?"), std::string::npos) << map.output;
}


TEST(ReportsOnMounts, JsonLinesFollowADriveFillingUpAndEndWithStatusZero) {
  SKIP_UNLESS_OWN_MOUNTS();
  MountFixture mounts;
  const std::string ram = mounts.Tmpfs(8);
  ASSERT_FALSE(ram.empty()) << mounts.LastError();
  const std::string drives = "D=" + ram;

  {
    SCOPED_TRACE("the reader leaves");
    LineStream stream(WithDrives({"--json", "/R"}, drives));
    const Json first = ParseDocument(stream.ReadLine());
    const std::int64_t before = DriveOf(first, 'D')["freeBytes"].get<std::int64_t>();
    { std::ofstream(ram + "/fill", std::ios::binary) << std::string(2 << 20, 'x'); }
    // The passes go on; one of the next shows the 2 MiB gone.
    std::int64_t after = before;
    for (int pass = 0; pass < 50 && after > before - (2 << 20); ++pass) {
      const std::string line = stream.ReadLine();
      ASSERT_FALSE(line.empty()) << "the stream stopped";
      after = DriveOf(ParseDocument(line), 'D')["freeBytes"].get<std::int64_t>();
    }
    EXPECT_LE(after, before - (2 << 20));
    stream.CloseReader();
    EXPECT_EQ(stream.WaitForEnd(), 0);
  }
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    LineStream stream(WithDrives({"--json", "/R"}, drives));
    ASSERT_FALSE(stream.ReadLine().empty());
    stream.Signal(signal);
    EXPECT_EQ(stream.WaitForEnd(), 0);
  }
  {
    SCOPED_TRACE("| head -3");
    std::string out;
    const int status = RunProgram({"env", "TARVOLE_DRIVES=" + drives, "bash", "-c",
                                   "set -o pipefail; '" + kTarvole + "' --json /R | head -3"},
                                  &out);
    EXPECT_EQ(status, 0) << "pipefail: the program's own status";
    const auto lines = Lines(out);
    ASSERT_EQ(lines.size(), 3u) << out;
    for (const std::string& line : lines) EXPECT_EQ(DriveOf(ParseDocument(line), 'D')["state"], "measured");
  }
}

TEST(ReportsOnMounts, ADeadMountCostsOneDeadlineAndShowsAsStuck) {
  if (auto why = MountFixture::WhyNoFuse(); !why.empty()) GTEST_SKIP() << why;
  SKIP_UNLESS_OWN_MOUNTS();
  MountFixture mounts;
  const std::string dead = mounts.Fuse(true);
  const std::string ram = mounts.Tmpfs(4);
  ASSERT_FALSE(dead.empty() || ram.empty()) << mounts.LastError();
  StickServer(dead);

  const struct {
    const char* name;
    std::vector<std::string> environment;
  } cases[] = {
      {"lettered by TARVOLE_DRIVES", {"PATH=/usr/bin:/bin", "TARVOLE_DRIVES=D=" + dead + ";E=" + ram}},
      {"default map", {"PATH=/usr/bin:/bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult json = RunTarvole({.arguments = {"--json"}, .environment = c.environment});
    ASSERT_EQ(json.status, 0) << json.output;
    std::cout << "[ figure ] --json with a dead mount, " << c.name << ": " << json.elapsed.count() << " ms\n";
    // Not a speed claim: the bound tells one deadline (1 s) from two.
    EXPECT_LT(json.elapsed, Ms(1800));
    const Json doc = ParseDocument(json.output);
    bool sawDead = false, sawRam = false;
    for (const Json& d : doc["drives"]) {
      if (d["directory"] == dead) {
        sawDead = true;
        EXPECT_EQ(d["state"], "stuck");
        EXPECT_TRUE(d["sizeBytes"].is_null() && d["freeBytes"].is_null()) << d.dump();
        EXPECT_EQ(d["inTable"], false);
      }
      if (d["directory"] == ram) {
        sawRam = true;
        EXPECT_EQ(d["state"], "measured");
        EXPECT_EQ(d["sizeBytes"], 4 << 20);
      }
    }
    EXPECT_TRUE(sawDead && sawRam) << json.output;

    const RunResult map = RunTarvole({.arguments = {"--drives"}, .environment = c.environment});
    ASSERT_EQ(map.status, 0) << map.output;
    EXPECT_LT(map.elapsed, Ms(1800));
    bool said = false;
    for (const std::string& line : Lines(map.output)) said = said || (HasCell(line, dead) && line.find("ne répond pas") != std::string::npos);
    EXPECT_TRUE(said) << map.output;
  }
}

TEST(ReportsOnMounts, TheMapsLettersAreColouredOnAColourTerminalOnly) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  const struct {
    const char* name;
    std::vector<std::string> environment;
    const char* pipe;
    bool coloured;
  } cases[] = {
      {"colour terminal", {}, "", true},
      {"NO_COLOR", {"NO_COLOR=1"}, "", false},
      {"into a pipe", {}, " | cat", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxOptions options;
    options.columns = 160;
    options.environment = c.environment;
    options.environment.push_back("TARVOLE_DRIVES=C=/;D=/tmp");
    TmuxSession tmux(options);
    ASSERT_TRUE(tmux.Started()) << tmux.Error();
    tmux.Run(kTarvole + " --drives" + c.pipe);
    ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
    EXPECT_EQ(tmux.ExitStatus(), 0);
    // D:'s line (the pane's directory is below /tmp: the current drive) as
    // the pane holds it, with the colours as SGR.
    std::string line;
    for (const std::string& l : Lines(tmux.Capture(true))) {
      if (l.find("  /tmp ") != std::string::npos && l.find("TARVOLE_DRIVES") != std::string::npos) line = l;
    }
    ASSERT_FALSE(line.empty()) << tmux.Capture();
    EXPECT_EQ(line.find("\x1b[") != std::string::npos, c.coloured) << line;
    ExpectTerminalGivenBackAtPrompt(tmux);
  }
}

}  // namespace
}  // namespace tarvole::testing::faults
