// The whole program on real filesystems, its output piped: the rows of the mounted
// drives carry the values df gives for the same mounts, host drives stay out
// unless asked for, and the totals add up the counted rows. Needs root.
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Cp437.h"
#include "screen/NumberFormat.h"
#include "support/MountFixture.h"

namespace tarvole::testing {
namespace {

// One line of the table, column by column (1-based, as on the screen).
struct ScreenLine {
  std::u32string cells;
  std::string Columns(int first, int last) const {
    std::string out;
    for (int c = first; c <= last && c <= static_cast<int>(cells.size()); ++c) {
      const int byte = CodePointToCp437(cells[static_cast<std::size_t>(c - 1)]);
      out.push_back(static_cast<char>(byte < 0 ? '?' : byte));
    }
    return out;
  }
};

struct Table {
  std::map<char, ScreenLine> rows;  // by drive letter
  bool hasTotals = false;
  ScreenLine totals;
};

Table ParseTable(const std::string& output) {
  Table table;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    ScreenLine parsed;
    DecodeUtf8(line, [&](char32_t cp, bool) { parsed.cells.push_back(cp); });
    if (parsed.cells.size() < 79 || parsed.cells[0] != U'\u2551') continue;
    if (parsed.Columns(2, 18) == "  TOTAL en Octets") {
      table.hasTotals = true;
      table.totals = parsed;
      continue;
    }
    const char letter = parsed.Columns(4, 4)[0];
    if (letter >= 'C' && letter <= 'Z' && parsed.Columns(6, 8) == " \xB3 ") table.rows[letter] = parsed;
  }
  return table;
}


struct Pass {
  std::string output;
  std::map<char, DfSpace> df;
};

Pass RunTarvole(const std::string& drives, const std::map<char, std::string>& paths,
                const std::vector<std::string>& options) {
  Pass pass;
  std::vector<std::string> argv = {"env", "TARVOLE_DRIVES=" + drives, TARVOLE_BINARY, "/NOBIP"};
  argv.insert(argv.end(), options.begin(), options.end());
  RunProgram(argv, &pass.output);
  for (const auto& [letter, path] : paths) pass.df[letter] = DfSpaceOf(path);
  return pass;
}

void ExpectDfValues(const Table& table, char letter, const DfSpace& df) {
  SCOPED_TRACE(std::string("drive ") + letter);
  ASSERT_TRUE(table.rows.count(letter));
  const ScreenLine& row = table.rows.at(letter);
  // Capacity is what a user can fill: used and available together. df's size
  // also counts the blocks kept for root, which no one else can use.
  EXPECT_EQ(row.Columns(22, 34), FormatGrouped(df.used + df.avail));
  EXPECT_EQ(row.Columns(38, 50), FormatGrouped(df.used));
  EXPECT_EQ(row.Columns(54, 66), FormatGrouped(df.avail));
}

TEST(DriveTableOnMounts, ShowsDfValuesAndTotalsOfTheCountedRows) {
  if (auto why = MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
  // Everything lives on a filesystem of its own that nothing else writes to, so
  // the bind mount's space holds still between the program and df.
  MountFixture quiet;
  const std::string scratch = quiet.Ext4("SCRATCH", 64);
  ASSERT_FALSE(scratch.empty()) << quiet.LastError();
  MountFixture mounts(scratch);
  ASSERT_EQ(mounts.Root().rfind(scratch + "/", 0), 0u) << mounts.Root();
  const std::string data = mounts.Ext4("DATA");
  ASSERT_FALSE(data.empty()) << mounts.LastError();
  const std::string host = mounts.Ext4("HOTE DISQUE");
  ASSERT_FALSE(host.empty()) << mounts.LastError();
  const std::string bind = mounts.BindDirectory();
  ASSERT_FALSE(bind.empty()) << mounts.LastError();
  const std::string tmpfs = mounts.Tmpfs(4);
  ASSERT_FALSE(tmpfs.empty()) << mounts.LastError();
  const bool withIso = MountFixture::WhyNoFuse().empty();
  const std::string iso = withIso ? mounts.FuseIso() : "";
  if (withIso) {
    ASSERT_FALSE(iso.empty()) << mounts.LastError();
  }

  std::map<char, std::string> paths = {{'C', data}, {'D', host}, {'F', bind}, {'G', tmpfs}};
  std::string drives = "C=" + data + ";D=" + host + ";F=" + bind + ";G=" + tmpfs;
  if (withIso) {
    paths['E'] = iso;
    drives += ";E=" + iso;
  }

  enum class HostRow { Hidden, Dots, Values };
  const struct {
    std::vector<std::string> options;
    HostRow host;
  } runs[] = {{{}, HostRow::Hidden},
              {{"/ALL"}, HostRow::Dots},
              {{"/VH"}, HostRow::Hidden},
              {{"/ALL", "/VH"}, HostRow::Values}};
  const Text dots = "\xFA \xFA\xFA\xFA \xFA\xFA\xFA \xFA\xFA\xFA";
  for (const auto& run : runs) {
    std::string name;
    for (const auto& o : run.options) name += o + " ";
    SCOPED_TRACE("options: " + name);
    const Pass pass = RunTarvole(drives, paths, run.options);
    const Table table = ParseTable(pass.output);
    ASSERT_TRUE(table.hasTotals) << pass.output;

    ASSERT_TRUE(table.rows.count('C')) << pass.output;
    EXPECT_EQ(table.rows.at('C').Columns(9, 19), "DATA       ");
    ExpectDfValues(table, 'C', pass.df.at('C'));
    ExpectDfValues(table, 'F', pass.df.at('F'));
    // A tmpfs is a RAM drive: drawn with its values, not counted.
    ExpectDfValues(table, 'G', pass.df.at('G'));
    if (run.host == HostRow::Hidden) {
      EXPECT_FALSE(table.rows.count('D')) << pass.output;
    } else {
      ASSERT_TRUE(table.rows.count('D')) << pass.output;
      EXPECT_EQ(table.rows.at('D').Columns(9, 19), "HOTE DISQUE");
      if (run.host == HostRow::Dots) {
        EXPECT_EQ(table.rows.at('D').Columns(22, 34), dots);
        EXPECT_EQ(table.rows.at('D').Columns(54, 66), dots.substr(0, 13));
      } else {
        ExpectDfValues(table, 'D', pass.df.at('D'));
      }
    }
    if (withIso) {
      // A disc image answers as a CD-ROM drive: dots, never counted.
      ASSERT_TRUE(table.rows.count('E')) << pass.output;
      EXPECT_EQ(table.rows.at('E').Columns(22, 34), dots);
    }

    // Only C: and F: are counted: host, CD-ROM and RAM drives stay out.
    const DfSpace& c = pass.df.at('C');
    const DfSpace& f = pass.df.at('F');
    EXPECT_EQ(table.totals.Columns(22, 34), FormatGrouped(static_cast<double>(c.used + c.avail + f.used + f.avail)))
        << pass.output;
    EXPECT_EQ(table.totals.Columns(38, 50), FormatGrouped(static_cast<double>(c.used + f.used)));
    EXPECT_EQ(table.totals.Columns(54, 66), FormatGrouped(static_cast<double>(c.avail + f.avail)));
  }
}

}  // namespace
}  // namespace tarvole::testing
