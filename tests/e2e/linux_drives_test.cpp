// The real program on drives as Linux has them, each test in a mount namespace
// of its own that holds only its own mounts: twin disks made alike are two
// volumes, filesystems past Z: and other users' FUSE mounts are named and take
// no letter, the current drive is the working directory's filesystem, drives
// mounted while a stream of reports runs get their kind and leave the other
// letters where they were, and a user without root sees the labels root sees.
// Needs root.
#include <grp.h>
#include <sys/mount.h>

#include <nlohmann/json.hpp>

#include <map>
#include <regex>
#include <set>

#include "faults/FaultSupport.h"
#include "support/MountFixture.h"

namespace tarvole::testing::faults {
namespace {

using Json = nlohmann::json;

constexpr unsigned kNobody = 65534;

Json Parse(const std::string& text) {
  Json doc;
  EXPECT_NO_THROW(doc = Json::parse(text)) << text;
  return doc;
}

// The drive whose directory is `directory`, or null.
Json DriveAt(const Json& doc, const std::string& directory) {
  if (!doc.contains("drives")) return nullptr;
  for (const Json& d : doc["drives"]) {
    if (d["directory"] == directory) return d;
  }
  return nullptr;
}

RunSpec Spec(std::vector<std::string> arguments, const std::optional<std::string>& drives = std::nullopt) {
  RunSpec spec{.arguments = std::move(arguments)};
  if (drives) spec.environment.push_back("TARVOLE_DRIVES=" + *drives);
  return spec;
}

// The drive map's line that names `directory`.
std::string MapLineOf(const std::string& map, const std::string& directory) {
  for (const std::string& line : Lines(map)) {
    if (line.find("  " + directory + "  ") != std::string::npos) return line;
  }
  return "";
}

TEST(LinuxDrives, TwinDisksMadeAlikeAreTwoVolumesAndOneFilesystemIsOne) {
  SKIP_UNLESS_OWN_MOUNTS();
  MountFixture mounts;
  // Two data disks from the same mkfs: same size, no label; one nearly full.
  const std::string empty = mounts.Formatted({"mkfs.ext4", "-q", "-F"}, 16);
  const std::string full = mounts.Formatted({"mkfs.ext4", "-q", "-F"}, 16);
  ASSERT_FALSE(empty.empty() || full.empty()) << mounts.LastError();
  ASSERT_TRUE(FillUntil(full, 100'000));

  const RunResult run = RunTarvole(Spec({"--json", "/NOBIP"}));
  ASSERT_EQ(run.status, 0) << run.output;
  const Json doc = Parse(run.output);
  const Json a = DriveAt(doc, empty), b = DriveAt(doc, full);
  ASSERT_FALSE(a.is_null() || b.is_null()) << run.output;
  ASSERT_EQ(a["sizeBytes"], b["sizeBytes"]) << "the twins should look alike to DOS";
  for (const Json& d : {a, b}) {
    EXPECT_EQ(d["inTable"], true) << d.dump();
    EXPECT_EQ(d["counted"], true) << d.dump();
    EXPECT_TRUE(d["duplicateOf"].is_null()) << d.dump();
  }
  EXPECT_EQ(b["band"], "alert");
  EXPECT_EQ(a["band"], "normal");
  std::int64_t counted = 0;
  for (const Json& d : doc["drives"]) {
    if (d["counted"] == true) counted += d["sizeBytes"].get<std::int64_t>();
  }
  EXPECT_EQ(doc["totals"]["sizeBytes"], counted);

  // The same filesystem under two letters shows once: under the lower one.
  const std::string bound = mounts.Root() + "/bound";
  std::filesystem::create_directory(bound);
  ASSERT_EQ(mount(empty.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0);
  const RunResult twice = RunTarvole(Spec({"--json", "/NOBIP"}, "D=" + empty + ";E=" + bound + ";F=" + full));
  const Json two = Parse(twice.output);
  const Json e = DriveAt(two, bound);
  EXPECT_EQ(e["duplicateOf"], "D") << e.dump();
  EXPECT_EQ(e["inTable"], false);
  EXPECT_EQ(DriveAt(two, full)["inTable"], true);
  const RunResult map = RunTarvole(Spec({"--drives"}, "D=" + empty + ";E=" + bound + ";F=" + full));
  EXPECT_NE(MapLineOf(map.output, bound).find("même volume que D:"), std::string::npos) << map.output;
  EXPECT_EQ(MapLineOf(map.output, full).find("même volume"), std::string::npos) << map.output;
  umount2(bound.c_str(), MNT_DETACH);
}

TEST(LinuxDrives, FilesystemsPastZAreNamedInTheMapAndTheDocument) {
  SKIP_UNLESS_OWN_MOUNTS();
  MountFixture mounts;
  std::vector<std::string> ram;
  for (int i = 0; i < 30; ++i) {
    ram.push_back(mounts.Tmpfs(1));
    ASSERT_FALSE(ram.back().empty()) << mounts.LastError();
  }
  const RunResult json = RunTarvole(Spec({"--json"}));
  ASSERT_EQ(json.status, 0) << json.output;
  const Json doc = Parse(json.output);
  const RunResult map = RunTarvole(Spec({"--drives"}));
  ASSERT_EQ(map.status, 0) << map.output;
  // Every one of the thirty either has a letter or is named as having none,
  // never both; Z: is taken.
  std::set<std::string> lettered, named;
  for (const Json& d : doc["drives"]) lettered.insert(d["directory"].get<std::string>());
  for (const Json& u : doc["unlettered"]) {
    named.insert(u["directory"].get<std::string>());
    EXPECT_EQ(u["reason"], "noLetterLeft");
    EXPECT_EQ(u["fsType"], "tmpfs");
    EXPECT_EQ(u["source"], "tarvole-tmpfs");
  }
  EXPECT_EQ(doc["drives"].back()["letter"], "Z");
  EXPECT_EQ(doc["drives"].size(), 24u);
  EXPECT_FALSE(named.empty());
  for (const std::string& r : ram) {
    EXPECT_NE(lettered.count(r) + named.count(r) * 2, 0u) << r << " is nowhere";
    EXPECT_NE(lettered.count(r) + named.count(r), 2u) << r << " is lettered and named";
  }
  // The map ends with one line for each: no letter, the directory, the type,
  // the source, and why.
  const auto lines = Lines(map.output);
  ASSERT_GE(lines.size(), 1 + 24 + named.size());
  for (std::size_t i = lines.size() - named.size(); i < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_EQ(line.rfind(" - ", 0), 0u) << line;
    EXPECT_NE(line.find("tmpfs"), std::string::npos) << line;
    EXPECT_NE(line.find("tarvole-tmpfs"), std::string::npos) << line;
    EXPECT_NE(line.find("sans lettre : au-delà de Z:"), std::string::npos) << line;
    bool namesOne = false;
    for (const std::string& n : named) namesOne = namesOne || line.find("  " + n + "  ") != std::string::npos;
    EXPECT_TRUE(namesOne) << line;
  }
  // The table stays as it was: a row for each letter at most.
  const RunResult table = RunTarvole(Spec({"/NOBIP"}));
  static const std::regex row("^║ [ \\[][C-Z][ \\]] │");
  std::size_t rows = 0;
  for (const std::string& line : Lines(table.output)) rows += std::regex_search(line, row);
  EXPECT_LE(rows, 24u) << table.output;
  EXPECT_EQ(table.output.find("sans lettre"), std::string::npos);
}

TEST(LinuxDrives, OtherUsersFuseMountsNamedAfterADiskTakeNoLetterNorItsLabel) {
  if (auto why = MountFixture::WhyNoFuse(); !why.empty()) GTEST_SKIP() << why;
  SKIP_UNLESS_OWN_MOUNTS();
  MountFixture mounts;
  // A labelled disk, and a user's 23 FUSE servers that name themselves after it.
  const std::string labelled = mounts.Ext4("RACINE", 8);
  ASSERT_FALSE(labelled.empty()) << mounts.LastError();
  const std::string device = MountSource(labelled);
  std::vector<std::string> fuse;
  for (int i = 0; i < 23; ++i) {
    fuse.push_back(mounts.OtherUsersFuse(1000, device));
    ASSERT_FALSE(fuse.back().empty()) << mounts.LastError();
  }
  // Then a real disk, full.
  const std::string disk = mounts.Ext4("PLEIN", 8);
  ASSERT_FALSE(disk.empty()) << mounts.LastError();
  ASSERT_TRUE(FillUntil(disk, 0));

  const RunResult json = RunTarvole(Spec({"--json", "/NOBIP"}));
  ASSERT_EQ(json.status, 0) << json.output;
  const Json doc = Parse(json.output);
  const Json d = DriveAt(doc, disk);
  ASSERT_FALSE(d.is_null()) << json.output;
  EXPECT_EQ(d["inTable"], true);
  EXPECT_EQ(d["band"], "alert");
  EXPECT_EQ(d["label"], "PLEIN");
  std::size_t others = 0;
  for (const Json& u : doc["unlettered"]) others += u["reason"] == "otherUsersFuse";
  EXPECT_EQ(others, fuse.size());
  for (const std::string& f : fuse) EXPECT_TRUE(DriveAt(doc, f).is_null()) << f << " took a letter";
  for (const Json& drive : doc["drives"]) {
    if (drive["directory"] != labelled) {
      EXPECT_NE(drive["label"], "RACINE") << drive.dump();
    }
  }
  const RunResult map = RunTarvole(Spec({"--drives"}));
  EXPECT_NE(MapLineOf(map.output, fuse.front()).find("sans lettre : FUSE d'un autre utilisateur"), std::string::npos)
      << map.output;
  const RunResult table = RunTarvole(Spec({"/NOBIP"}));
  bool alertRow = false;
  for (const std::string& line : Lines(table.output)) {
    alertRow = alertRow || (line.find("PLEIN") != std::string::npos && line.find("»") != std::string::npos);
  }
  EXPECT_TRUE(alertRow) << table.output;

  // Lettered by hand, such a mount is measured as root sees it: nothing, no
  // row, and not the disk's label. (C: beside it, so that the run measures
  // something and ends without a word on standard error.)
  const RunResult chosen = RunTarvole(Spec({"--json"}, "C=/;D=" + fuse.front()));
  const Json f = DriveAt(Parse(chosen.output), fuse.front());
  EXPECT_TRUE(f["label"].is_null()) << f.dump();
  EXPECT_EQ(f["inTable"], false) << f.dump();
}

TEST(LinuxDrives, TheCurrentDriveIsTheWorkingDirectorysFilesystem) {
  SKIP_UNLESS_OWN_MOUNTS();
  MountFixture mounts;
  const std::string disk = mounts.Ext4("DONNEES", 8);
  const std::string ram = mounts.Tmpfs(4);
  ASSERT_FALSE(disk.empty() || ram.empty()) << mounts.LastError();
  std::filesystem::create_directories(disk + "/docs/lettres");
  // D:'s filesystem bound elsewhere, and the root disk bound into the tmpfs.
  const std::string docs = mounts.Root() + "/docs";
  const std::string rootInRam = ram + "/racine";
  std::filesystem::create_directory(docs);
  std::filesystem::create_directory(rootInRam);
  ASSERT_EQ(mount((disk + "/docs").c_str(), docs.c_str(), nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(mount("/", rootInRam.c_str(), nullptr, MS_BIND, nullptr), 0);
  // Among a dozen mounts of the disk, the working directory in the one a
  // letter would come to last.
  std::vector<std::string> binds;
  for (int i = 0; i < 12; ++i) {
    binds.push_back(mounts.Root() + "/b" + std::to_string(i));
    std::filesystem::create_directory(binds.back());
    ASSERT_EQ(mount((disk + "/docs").c_str(), binds.back().c_str(), nullptr, MS_BIND, nullptr), 0);
  }
  const std::string deep = mounts.Root() + "/a/very/long/way/down/to/the/last/mount";
  std::filesystem::create_directories(deep);
  ASSERT_EQ(mount((disk + "/docs").c_str(), deep.c_str(), nullptr, MS_BIND, nullptr), 0);
  binds.push_back(deep);
  const std::string drives = "C=/;D=" + disk + ";E=" + ram;
  const struct {
    std::string cwd;
    char current;
  } cases[] = {
      {docs + "/lettres", 'D'},
      {rootInRam + "/usr", 'C'},
      {ram, 'E'},
      {disk, 'D'},
      {deep + "/lettres", 'D'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cwd);
    RunSpec spec = Spec({"--drives"}, drives);
    const std::string cwd = c.cwd;
    spec.inChild = [cwd] { return chdir(cwd.c_str()) == 0; };
    const RunResult map = RunTarvole(spec);
    ASSERT_EQ(map.status, 0) << map.output;
    std::string brackets;
    for (const std::string& line : Lines(map.output)) {
      if (line.size() > 2 && line[0] == '[') brackets += line[1];
    }
    EXPECT_EQ(brackets, std::string(1, c.current)) << map.output;
  }
  for (const std::string& bind : binds) umount2(bind.c_str(), MNT_DETACH);
  umount2(rootInRam.c_str(), MNT_DETACH);
  umount2(docs.c_str(), MNT_DETACH);
}

// The program run as a user without root, who may read no disk device.
bool BecomeNobody() {
  return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
         setresuid(kNobody, kNobody, kNobody) == 0;
}

TEST(LinuxDrives, AUserWithoutRootSeesTheHostDrivesRootSees) {
  SKIP_UNLESS_OWN_MOUNTS();
  MountFixture mounts;
  // Only what a user may see of the test's directory: its mount points.
  ASSERT_EQ(chmod(mounts.Root().c_str(), 0755), 0);
  const std::string data = mounts.Ext4("DATA", 16);
  const std::string ext4 = mounts.Ext4("HOTE SAUV", 8);
  const std::string xfs = mounts.Formatted({"mkfs.xfs", "-q", "-f", "-L", "HOTE SAUV"}, 320);
  const std::string btrfs = mounts.Formatted({"mkfs.btrfs", "-q", "-f", "-L", "HOTE SAUV"}, 128);
  ASSERT_FALSE(data.empty() || ext4.empty() || xfs.empty() || btrfs.empty()) << mounts.LastError();
  // A runtime directory of the user's own, for its record of stuck mounts.
  const std::string runtime = mounts.Root() + "/runtime";
  std::filesystem::create_directory(runtime);
  ASSERT_EQ(chown(runtime.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);

  const std::string drives = "C=" + data + ";D=" + ext4 + ";E=" + xfs + ";F=" + btrfs;
  std::map<std::string, std::string> seen[2];
  for (const bool root : {true, false}) {
    SCOPED_TRACE(root ? "root" : "nobody");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/NOBIP"}, {"/NOBIP", "/ALL"}, {"--drives"}, {"--json"}}) {
      RunSpec spec = Spec(arguments, drives);
      spec.environment.push_back("XDG_RUNTIME_DIR=" + runtime);
      spec.inChild = root ? std::function<bool()>() : BecomeNobody;
      const RunResult run = RunTarvole(spec);
      ASSERT_EQ(run.status, 0) << run.output;
      std::string key;
      for (const std::string& a : arguments) key += a + " ";
      seen[root][key] = run.output;
    }
    // Hidden without /ALL; with it, rows of dots; never in the totals.
    const std::string& hidden = seen[root]["/NOBIP "];
    const std::string& all = seen[root]["/NOBIP /ALL "];
    for (const char letter : {'D', 'E', 'F'}) {
      EXPECT_EQ(hidden.find(std::string("║  ") + letter + "  │"), std::string::npos) << hidden;
      EXPECT_NE(all.find(std::string("║  ") + letter + "  │ HOTE SAUV  │"), std::string::npos) << all;
    }
    EXPECT_EQ(hidden.find("TOTAL"), std::string::npos) << "C: alone: no totals row\n" << hidden;
    const Json doc = Parse(seen[root]["--json "]);
    for (const std::string& dir : {ext4, xfs, btrfs}) {
      const Json d = DriveAt(doc, dir);
      EXPECT_EQ(d["label"], "HOTE SAUV") << d.dump();
      EXPECT_EQ(d["host"], true);
      EXPECT_EQ(d["counted"], false);
      EXPECT_NE(MapLineOf(seen[root]["--drives "], dir).find("  HOTE SAUV  "), std::string::npos)
          << seen[root]["--drives "];
    }
  }
  // Everything the same, to the byte, but the time of the document.
  for (const char* key : {"/NOBIP ", "/NOBIP /ALL ", "--drives "}) EXPECT_EQ(seen[0][key], seen[1][key]) << key;
}

// The next document of the stream, or null when none came in time.
Json NextDocument(LineStream& stream) {
  const std::string line = stream.ReadLine(Ms(5000));
  return line.empty() ? Json(nullptr) : Parse(line);
}

// The letter of each drive of a document, by directory.
std::map<std::string, std::string> LettersOf(const Json& doc) {
  std::map<std::string, std::string> out;
  if (!doc.contains("drives")) return out;
  for (const Json& d : doc["drives"]) out[d["directory"].get<std::string>()] = d["letter"].get<std::string>();
  return out;
}

// A stream of documents while mounts come: each new drive has its kind from
// the first document that shows it, and the drives that were there keep their
// letters.
TEST(LinuxDrives, DrivesMountedDuringTheStreamHaveTheirKindAndMoveNoLetter) {
  SKIP_UNLESS_OWN_MOUNTS();
  MountFixture mounts;
  const std::string first = mounts.Tmpfs(4);
  const std::string second = mounts.Tmpfs(2);
  ASSERT_FALSE(first.empty() || second.empty()) << mounts.LastError();
  LineStream stream({.arguments = {"--json", "/R"}, .environment = {"PATH=/usr/bin:/bin"}});
  const Json start = NextDocument(stream);
  ASSERT_FALSE(start.is_null());
  const auto before = LettersOf(start);
  ASSERT_TRUE(before.count(first) && before.count(second)) << start.dump();

  const std::string ram = mounts.Tmpfs(3);
  const std::string image = mounts.Squashfs();
  const std::string disk = mounts.Ext4("NOUVEAU", 8);
  ASSERT_FALSE(ram.empty() || image.empty() || disk.empty()) << mounts.LastError();
  // Every document that shows them shows their kinds.
  Json doc;
  for (int pass = 0; pass < 50; ++pass) {
    doc = NextDocument(stream);
    ASSERT_FALSE(doc.is_null()) << "the stream stopped";
    const Json r = DriveAt(doc, ram), i = DriveAt(doc, image), d = DriveAt(doc, disk);
    if (!r.is_null()) {
      EXPECT_EQ(r["kind"]["name"], "RamDrive");
      EXPECT_EQ(r["counted"], false);
    }
    if (!i.is_null()) {
      EXPECT_EQ(i["kind"]["name"], "CdRomDrive");
      EXPECT_EQ(i["counted"], false);
      EXPECT_NE(i["band"], "alert");
    }
    if (!d.is_null()) {
      EXPECT_EQ(d["kind"]["name"], "FixedDrive");
    }
    if (!r.is_null() && !i.is_null() && !d.is_null()) break;
  }
  const auto after = LettersOf(doc);
  ASSERT_TRUE(after.count(ram) && after.count(image) && after.count(disk)) << doc.dump();
  // A block device mounted now would come first in a fresh map: here the
  // drives already lettered keep their letters, and the new ones take free
  // letters after them.
  EXPECT_EQ(after.at(first), before.at(first));
  EXPECT_EQ(after.at(second), before.at(second));
  for (const auto& [directory, letter] : before) EXPECT_EQ(after.at(directory), letter) << directory;
  EXPECT_GT(after.at(disk), before.at(second));

  // The second goes: its letter is free again, and the next mount takes it.
  ASSERT_EQ(umount2(second.c_str(), 0), 0);
  const std::string later = mounts.Tmpfs(1);
  ASSERT_FALSE(later.empty()) << mounts.LastError();
  bool taken = false;
  for (int pass = 0; pass < 50 && !taken; ++pass) {
    const auto letters = LettersOf(NextDocument(stream));
    taken = letters.count(later) && letters.at(later) == before.at(second) && !letters.count(second);
  }
  EXPECT_TRUE(taken) << "the freed letter " << before.at(second) << " was not taken by the next mount";
}

}  // namespace
}  // namespace tarvole::testing::faults
