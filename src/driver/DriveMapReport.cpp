/*
 * Lays a finished survey out as an aligned text table: a heading, the lettered drives, then the
 * filesystems without a letter. Every cell is built before anything is written, because a column's
 * width is known only once all lines exist. Host strings pass through ShowableText and the
 * program's own accented words through Words, so the cells end up in one encoding. The drive
 * letter stays outside the cells, since it is written in colour.
 */
#include "driver/DriveMapReport.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/Cp437.h"
#include "state/DriveKinds.h"

namespace tarvole {
namespace {

// Counts code points by skipping continuation bytes (10xxxxxx): "é" is two bytes but one column,
// so padding by size() would fall one blank short.
std::size_t Width(const std::string& utf8) {
  std::size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The program's own words are code page 437, as everywhere else.
std::string Words(const Text& cp437) { return Cp437ToUtf8(cp437); }

// A part of a filesystem (a bind mount) is named as findmnt names it.
std::string Source(const std::string& source, const std::string& fsRoot) {
  // "/dev/sda1" with root "/srv" becomes "/dev/sda1[/srv]".
  if (!fsRoot.empty() && fsRoot != "/") return source + "[" + fsRoot + "]";
  return source;
}

Text WhyUnlettered(UnletteredFilesystem::Why why) {
  switch (why) {
    case UnletteredFilesystem::Why::OtherUsersFuse: return "sans lettre : FUSE d'un autre utilisateur";
    case UnletteredFilesystem::Why::NoLetterLeft: break;
  }
  // A \x escape swallows every hex digit after it, so an accent directly before 0-9 or a-f needs
  // the literal split.
  return "sans lettre : au-del\x85 de Z:";
}

std::string Remarks(const ReportedDrive& d) {
  // Notes stay in code page 437 until joined, then are converted once. No notes gives an empty
  // string, which WriteDriveMap relies on.
  std::vector<Text> notes;
  if (d.facts.fromDriveSetting) notes.push_back("TARVOLE_DRIVES");
  switch (d.state) {
    case ReportedState::Stuck: notes.push_back("ne r\x82pond pas"); break;
    case ReportedState::Absent: notes.push_back("rien n'est mont\x82 ici"); break;
    case ReportedState::Unreadable: notes.push_back("espace illisible"); break;
    default: break;
  }
  if (d.Host()) notes.push_back("h\x93te, non comptabilis\x82");
  if (const auto twin = d.DuplicateOf()) notes.push_back(Text("m\x88me volume que ") + DriveLetter(*twin) + ":");
  Text joined;
  for (const Text& note : notes) joined += (joined.empty() ? "" : ", ") + note;
  return Words(joined);
}

// The order here is also that of the brace lists filling whole lines below; kColumns must stay
// last, as it is the count.
enum Column { kDirectory, kType, kSource, kKind, kLabel, kRemarks, kColumns };

struct Line {
  const ReportedDrive* drive = nullptr;  // none: the heading, or a filesystem without a letter
  bool unlettered = false;
  std::array<std::string, kColumns> cells;
};

// Both branches fill three columns, like "Dsk" and " - ".
void WriteLetter(ReportStream& out, const ReportedDrive& d) {
  const std::string letter(1, d.Letter());
  if (d.current) {
    out.WriteInColour(kCurrentDriveBracket, "[");
    out.WriteInColour(d.table.look.letterColour, letter);
    out.WriteInColour(kCurrentDriveBracket, "]");
  } else {
    out.Write(" ");
    out.WriteInColour(d.table.look.letterColour, letter);
    out.Write(" ");
  }
}

}  // namespace

int WriteDriveMap(ReportStream& out, const SurveyReport& report) {
  std::vector<Line> lines;
  lines.push_back({nullptr, false,
                   {Words("R\x82pertoire"), "Type", "Source", "Genre", "Label", Words("Remarques")}});
  for (const ReportedDrive& d : report.drives) {
    Line line;
    // Points into the report, which outlives the lines.
    line.drive = &d;
    line.cells[kDirectory] = ShowableText(d.facts.directory);
    line.cells[kType] = ShowableText(d.facts.fsType);
    line.cells[kSource] = ShowableText(Source(d.facts.source, d.facts.fsRoot));
    line.cells[kKind] = Words(Text(KindOf(d.measured.driveType).words));
    // "-" means no label is known; a label that is known but empty leaves the cell blank.
    line.cells[kLabel] = d.facts.label ? ShowableText(*d.facts.label) : "-";
    line.cells[kRemarks] = Remarks(d);
    lines.push_back(std::move(line));
  }
  // After the letters, what got none: its directory, type, source and why.
  for (const UnletteredFilesystem& f : report.unlettered) {
    Line line;
    line.unlettered = true;
    line.cells = {ShowableText(f.directory), ShowableText(f.fsType), ShowableText(Source(f.source, f.fsRoot)),
                  "-", "-", Words(WhyUnlettered(f.why))};
    lines.push_back(std::move(line));
  }
  // Must precede the width pass: without remarks the heading's last cell is emptied too, and its
  // line ends at "Label".
  bool anyRemark = false;
  for (std::size_t i = 1; i < lines.size(); ++i) anyRemark = anyRemark || !lines[i].cells[kRemarks].empty();
  if (!anyRemark) lines.front().cells[kRemarks].clear();
  std::array<std::size_t, kColumns> widths{};
  for (const Line& line : lines) {
    for (std::size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], Width(line.cells[c]));
  }
  for (const Line& line : lines) {
    if (line.drive) {
      WriteLetter(out, *line.drive);
    } else {
      out.Write(line.unlettered ? " - " : "Dsk");
    }
    // The last column that holds anything on this line ends it: no trailing blanks.
    std::size_t last = kColumns;
    while (last > 0 && line.cells[last - 1].empty()) --last;
    for (std::size_t c = 0; c < last; ++c) {
      out.Write("  ");
      out.Write(line.cells[c]);
      // Cannot wrap below zero, as widths holds the maximum over these same cells.
      if (c + 1 < last) out.Write(std::string(widths[c] - Width(line.cells[c]), ' '));
    }
    if (!out.EndLine()) break;
  }
  return 0;
}

}  // namespace tarvole
