// The console's own terminfo reader against the terminfo library itself, on
// every entry installed and on entries of the test's own (32-bit numbers,
// extended capabilities, padding, cancelled strings), and on files cut short.
#include <curses.h>
#include <term.h>
#undef bell
#undef lines
#undef columns

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/terminal/TerminalCapabilities.h"
#include "platform/linux/terminal/TerminfoEntry.h"
#include "platform/linux/terminal/TerminfoFormat.h"

namespace tarvole {
namespace {

// Reads each entry along two paths and expects the same answer: LoadTerminalCapabilities on one
// side, setupterm with DescribeTerminal over a LibrarySource on the other. CompareEntry joins
// them, first on the described fields, then on sequences with numbers put in. The library side
// depends on process-wide state: LibrarySource answers for whatever entry cur_term holds, and
// tputs hands its bytes to a callback without a context argument, so Sent and Collect share this
// pointer. The damaged-file test stands apart and exercises TerminfoEntry alone.
std::string* g_collected = nullptr;
int Collect(int c) {
  g_collected->push_back(static_cast<char>(c));
  return c;
}

// Runs the string through tputs, which interprets `$<...>` padding marks instead of copying them,
// so `\E[K$<3.5>` is not compared with its mark in. The pointer refers to a local and is cleared
// before returning, hence calls cannot nest. A null capability gives an empty string.
std::string Sent(const char* raw) {
  if (raw == nullptr) return {};
  std::string out;
  g_collected = &out;
  tputs(raw, 1, Collect);
  g_collected = nullptr;
  return out;
}

// The library's answers for the entry set up as the current one.
class LibrarySource final : public CapabilitySource {
 public:
  const char* Raw(const char* name) const override {
    // tigetstr has two ways to say no: -1 as a pointer for a name that is no string capability,
    // null for one absent or cancelled. Both become null here.
    char* value = tigetstr(name);
    return value == reinterpret_cast<char*>(-1) ? nullptr : value;
  }
  // tigetflag gives -1 for a name that is no flag and 0 for an absent one, so only a positive
  // answer counts.
  bool Flag(const char* name) const override { return tigetflag(name) > 0; }
  int Number(const char* name) const override { return tigetnum(name); }
  std::string Sent(const char* raw) const override { return tarvole::Sent(raw); }
  std::string WithParameter(const char* cap, int value) const override {
    // A null capability must not reach tiparm, so it becomes empty text first.
    return cap != nullptr ? tarvole::Sent(tiparm(cap, value)) : "";
  }
};

// The library's description, or nothing where setupterm refuses the entry
// (then `missing` as the console tells it: no entry, or a generic one).
std::optional<TerminalCapabilities> LibraryDescription(const std::string& term, bool* missing) {
  *missing = false;
  int error = 0;
  TERMINAL* previous = cur_term;
  // Passing &error makes setupterm return on failure instead of printing a message and ending the
  // process. It leaves 1 for a hardcopy terminal, so tarvole-paper is refused but not missing; 0
  // or -1 counts as missing.
  if (setupterm(term.c_str(), -1, &error) != OK) {
    *missing = error <= 0;
    return std::nullopt;
  }
  TERMINAL* entry = cur_term;
  // Must run while the new entry is still current, since LibrarySource looks names up through
  // cur_term.
  TerminalCapabilities caps = DescribeTerminal(LibrarySource(), term);
  // The previous entry becomes current again before this one is freed, so cur_term never points at
  // released memory.
  set_curterm(previous);
  del_curterm(entry);
  // An entry the library accepts but that has no cursor addressing also counts as no description,
  // with `missing` left false.
  if (caps.cursorAddress.empty()) return std::nullopt;
  return caps;
}

void ExpectSame(const TerminalCapabilities& a, const TerminalCapabilities& b) {
  EXPECT_EQ(a.colours, b.colours);
  EXPECT_EQ(a.autowrap, b.autowrap);
  EXPECT_EQ(a.eatsNewline, b.eatsNewline);
  EXPECT_EQ(a.directColour, b.directColour);
  EXPECT_EQ(a.foreground, b.foreground);
  EXPECT_EQ(a.background, b.background);
  EXPECT_EQ(a.lineDrawing, b.lineDrawing);
  // A string capability added to TerminalCapabilities is compared only once it is listed here.
  const std::string TerminalCapabilities::*fields[] = {
      &TerminalCapabilities::resetAttributes,  &TerminalCapabilities::blink,
      &TerminalCapabilities::hideCursor,       &TerminalCapabilities::showCursor,
      &TerminalCapabilities::enterAlternate,   &TerminalCapabilities::leaveAlternate,
      &TerminalCapabilities::autowrapOff,      &TerminalCapabilities::autowrapOn,
      &TerminalCapabilities::clearScreen,      &TerminalCapabilities::clearToLineEnd,
      &TerminalCapabilities::saveCursor,       &TerminalCapabilities::restoreCursor,
      &TerminalCapabilities::upBy,             &TerminalCapabilities::downBy,
      &TerminalCapabilities::rightBy,          &TerminalCapabilities::carriageReturn,
      &TerminalCapabilities::leftBy,           &TerminalCapabilities::columnAddress,
      &TerminalCapabilities::bell,             &TerminalCapabilities::syncBegin,
      &TerminalCapabilities::syncEnd,          &TerminalCapabilities::enterLineDrawing,
      &TerminalCapabilities::leaveLineDrawing, &TerminalCapabilities::enableLineDrawing,
      &TerminalCapabilities::cursorAddress,    &TerminalCapabilities::setForeground,
      &TerminalCapabilities::setBackground,
  };
  for (const auto field : fields) EXPECT_EQ(a.*field, b.*field);
}

// The moves and colours with their numbers in, as the library formats them.
void ExpectSameFormatting(const TerminalCapabilities& caps) {
  for (const int row : {1, 2, 10, 25, 99, 200}) {
    for (const int column : {1, 9, 16, 80, 132}) {
      // MoveTo counts from 1 and tiparm's arguments from 0: row 10, column 80 goes in as 9 and 79,
      // and `%i` in a cup such as tarvole-padded's brings back `10;80`. In tarvole-old, row 200
      // becomes the single byte 199 + 32 = 231, beyond ASCII.
      EXPECT_EQ(caps.MoveTo(row, column), Sent(tiparm(caps.cursorAddress.c_str(), row - 1, column - 1)))
          << row << "," << column;
    }
  }
  for (const std::string* cap : {&caps.upBy, &caps.downBy, &caps.rightBy, &caps.leftBy, &caps.columnAddress,
                                 &caps.setForeground, &caps.setBackground}) {
    if (cap->empty()) continue;
    // 7 and 8 fall on either side of the `%{8}%<` test in tarvole-direct: setaf gives `37`, then
    // `38:2::0:0:8`. 0xAA5500 fills the wider fields differently, as `170:85:0`.
    for (const int value : {0, 1, 7, 8, 15, 16, 63, 231, 255, 1000, 0xAA5500}) {
      EXPECT_EQ(caps.WithParameter(*cap, value), Sent(tiparm(cap->c_str(), value))) << *cap << " " << value;
    }
  }
}

void CompareEntry(const std::string& term) {
  SCOPED_TRACE(term);
  bool missing = false, libraryMissing = false;
  const auto ours = LoadTerminalCapabilities(term, &missing);
  const auto library = LibraryDescription(term, &libraryMissing);
  // A failed assertion leaves only this function, so the caller's loop goes on to the next name.
  // Past it, `ours` being set means `library` is too.
  ASSERT_EQ(ours.has_value(), library.has_value());
  // The console asks nothing for no name, or "dumb".
  if (!term.empty() && term != "dumb") {
    EXPECT_EQ(missing, libraryMissing);
  }
  if (!ours) return;
  ExpectSame(*ours, *library);
  ExpectSameFormatting(*ours);
}

std::set<std::string> InstalledEntries() {
  std::set<std::string> names;
  for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    std::error_code error;
    // With the error code, a directory that does not exist yields an empty walk instead of an
    // exception. The set keeps a name found in several directories from being compared twice.
    for (const auto& file : std::filesystem::recursive_directory_iterator(dir, error)) {
      if (file.is_regular_file()) names.insert(file.path().filename().string());
    }
  }
  return names;
}

TEST(TerminfoEntry, EveryInstalledEntryReadsAsTheTerminfoLibraryReadsIt) {
  const std::set<std::string> names = InstalledEntries();
  if (names.empty()) GTEST_SKIP() << "no terminfo entry installed";
  for (const std::string& name : names) CompareEntry(name);
  // Names that are no entry, or no name at all.
  for (const char* name : {"no-such-terminal", "", "../x/xterm", "dumb"}) CompareEntry(name);
}

// Entries of the test's own, compiled by tic: 32-bit numbers and direct
// colour, extended strings and flags, padding that must never be sent,
// cancelled capabilities, a generic entry and a hardcopy one.
TEST(TerminfoEntry, EntriesOfEveryFormReadAsTheTerminfoLibraryReadsThem) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char pattern[] = "/tmp/tarvole-terminfo-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  std::ofstream(dir + "/own.src")
      << "tarvole-direct|direct colour,\n"
      << "\tuse=xterm-256color, colors#0x1000000, RGB,\n"
      << "\tsetaf=\\E[%?%p1%{8}%<%t3%p1%d%e38:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m,\n"
      << "\tsetab=\\E[%?%p1%{8}%<%t4%p1%d%e48:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m,\n"
      << "tarvole-padded|padding and cancels,\n"
      << "\tam, cols#80, lines#24, colors#8,\n"
      << "\tcup=\\E[%i%p1%d;%p2%dH$<5*/>, cuu=\\E[%p1%dA$<2>, cud=\\E[%p1%dB, cuf=\\E[%p1%dC, cr=\\r,\n"
      << "\tclear=\\E[H\\E[J$<50>, el=\\E[K$<3.5>, sgr0=\\E[m\\017$<2>, blink=\\E[5m,\n"
      << "\tsetaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, smcup@, rmcup@, Sync=\\E[?2026%?%p1%{1}%-%tl%eh%;,\n"
      << "tarvole-old|an old addressing style,\n"
      << "\tam, cols#80, lines#24,\n"
      << "\tcup=\\E=%p1%' '%+%c%p2%' '%+%c, cr=^M, cuu=\\E[%dA, cud=\\E[%dB, cuf=\\E[%p1%02dC, hpa=\\E[%i%p1%3dG,\n"
      << "tarvole-generic|generic,\n"
      << "\tgn, am, cols#80, bel=^G, cr=^M,\n"
      << "tarvole-paper|hardcopy,\n"
      << "\thc, am, cols#132, cup=\\E[%i%p1%d;%p2%dH, cr=^M,\n";
  // -x makes tic keep names outside the standard set, such as RGB and Sync.
  const std::string tic = "tic -x -o " + dir + " " + dir + "/own.src >/dev/null 2>&1";
  if (std::system(tic.c_str()) != 0) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "tic could not build the test's entries";
  }
  // Set before the comparisons so that the library's lookup finds the entries just compiled in
  // this directory.
  setenv("TERMINFO", dir.c_str(), 1);
  for (const char* name : {"tarvole-direct", "tarvole-padded", "tarvole-old", "tarvole-generic", "tarvole-paper"}) {
    CompareEntry(name);
  }
  unsetenv("TERMINFO");
  std::filesystem::remove_all(dir);
}

// A file cut anywhere, or with its bytes turned, reads as an entry or as
// none, and never past its end.
TEST(TerminfoEntry, DamagedFilesNeverReadPastTheirEnd) {
  std::string whole;
  for (const char* path : {"/lib/terminfo/x/xterm-256color", "/usr/share/terminfo/x/xterm-256color"}) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      break;
    }
  }
  if (whole.empty()) GTEST_SKIP() << "no xterm-256color entry";
  // The intact file has to parse, or the loops below could pass with every input refused.
  ASSERT_TRUE(TerminfoEntry::Parse(whole));
  for (std::size_t length = 0; length < whole.size(); ++length) {
    const auto cut = TerminfoEntry::Parse(whole.substr(0, length));
    // No result is expected of a cut file; the lookups are there so that reads made after a
    // successful parse are exercised too.
    if (cut) (void)cut->String("Sync"), (void)cut->String("setaf"), (void)cut->Number("colors");
  }
  // The odd step lands on even and odd offsets alike, so both low and high bytes of 16-bit values
  // get turned.
  for (std::size_t at = 0; at < whole.size(); at += 7) {
    std::string turned = whole;
    // Inverting all eight bits makes a 0x00 high byte 0xFF, which turns a small 16-bit count or
    // offset into a negative or very large one.
    turned[at] = static_cast<char>(~turned[at]);
    const auto entry = TerminfoEntry::Parse(turned);
    if (entry) (void)entry->String("Sync"), (void)entry->Flag("RGB"), (void)entry->String("cup");
  }
}

}  // namespace
}  // namespace tarvole
