// The command line: options, the alert level number, help and version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/AlertLevel.h"
#include "driver/Options.h"
#include "driver/StartupExit.h"
#include "fakes/FakeDosMachine.h"
#include "fakes/FakeDosServices.h"
#include "fakes/TestConsole.h"
#include "platform/linux/CommandLine.h"
#include "support/GoldenScreen.h"

namespace tarvole::testing {
namespace {

// Letters for the flags a case expects changed from the defaults:
// D date line, A all, C clear, R live monitor, P percent, N no beep, V host info.
RunOptions OptionsWith(std::string_view changed) {
  ProgramState state{};
  SetDefaultOptions(state);
  RunOptions o = state.options;
  for (const char c : changed) {
    switch (c) {
      case 'D': o.showDateTime = true; break;
      case 'A': o.showAll = true; break;
      case 'C': o.clearScreen = true; break;
      case 'R': o.liveMonitor = true; break;
      case 'P': o.numericPercent = true; break;
      case 'N': o.beep = false; break;
      case 'V': o.showHostInfo = true; break;
      default: ADD_FAILURE() << "unknown flag letter " << c;
    }
  }
  return o;
}

std::string Describe(const RunOptions& o) {
  std::string s;
  if (o.showDateTime) s += 'D';
  if (o.showAll) s += 'A';
  if (o.clearScreen) s += 'C';
  if (o.liveMonitor) s += 'R';
  if (o.numericPercent) s += 'P';
  if (!o.beep) s += 'N';
  if (o.showHostInfo) s += 'V';
  return s.empty() ? "(defaults)" : s;
}

struct Parsed {
  bool goesOn;
  RunOptions options;
  Real48 threshold;
};

Parsed Parse(const Text& line) {
  TestConsole console;
  console.PressKeyAt(0);  // whatever the help page waits for is there at once
  ProgramState state{};
  SetDefaultOptions(state);
  const bool goesOn = ParseOptions(state, console, line);
  return {goesOn, state.options, state.alertThreshold.value};
}

constexpr bool kGoesOn = true;
constexpr bool kHelp = false;

TEST(ParseOptions, CommandLinesAndOutcomes) {
  const struct {
    Text line;
    std::string_view flags;
    int megabytes;
    bool goesOn;
  } cases[] = {
      {"", "", 5, kGoesOn},
      {"/d", "D", 5, kGoesOn},
      {"-D", "D", 5, kGoesOn},
      {"/D", "D", 5, kGoesOn},
      {"-d", "D", 5, kGoesOn},
      {"/\x85ll", "A", 5, kGoesOn},  // à
      {"-ALL", "A", 5, kGoesOn},
      {"/\x87ls", "C", 5, kGoesOn},  // ç
      {"/Nobip", "N", 5, kGoesOn},
      {"-r /p /vh", "RPV", 5, kGoesOn},
      {"10", "", 10, kGoesOn},
      {"1000", "", 999, kGoesOn},
      {"1500", "", 999, kGoesOn},
      {"70000", "", 999, kGoesOn},
      {"999", "", 999, kGoesOn},
      {"-3", "", 5, kGoesOn},
      {"10 -3", "", 5, kGoesOn},  // a negative number sets 5, it is not skipped
      {"10 0", "", 10, kGoesOn},
      {"10 -0", "", 10, kGoesOn},
      {"10 $0", "", 10, kGoesOn},
      {"+7", "", 7, kGoesOn},
      {"$1F", "", 31, kGoesOn},
      {"$fF", "", 255, kGoesOn},
      {"5x", "", 5, kGoesOn},
      {"10 5x", "", 10, kGoesOn},
      {"7 Mo", "", 7, kGoesOn},
      {"10 20", "", 20, kGoesOn},
      {"?", "", 5, kHelp},
      {"/?", "", 5, kHelp},
      {"-?", "", 5, kHelp},
      {"x?", "", 5, kHelp},
      {"/?X", "", 5, kHelp},
      {"?x", "", 5, kGoesOn},
      {"/D /?", "D", 5, kHelp},
      {"/? /D 10", "", 5, kHelp},  // nothing after the help request is looked at
      {"/D/R", "", 5, kGoesOn},
      // A word of two dashes is a Linux long option: none of ours, it is
      // refused (status 2, said on standard error), where DOS ignored it.
      {"--D", "", 5, false},
      {"/DATE", "", 5, kGoesOn},
      {"/NOBIP /NOBIP", "N", 5, kGoesOn},
      {"/R -r", "R", 5, kGoesOn},
      {"/NOBIP 10 /D", "ND", 10, kGoesOn},
      // The 32-bit edges of the number rules.
      {"10 $FFFFFFFF", "", 5, kGoesOn},  // -1
      {"$7FFFFFFF", "", 999, kGoesOn},
      {"10 2147483648", "", 10, kGoesOn},  // one past the largest: not a number
      {"2147483647", "", 999, kGoesOn},
      {"10 -2147483648", "", 5, kGoesOn},
      {"10 -2147483649", "", 10, kGoesOn},
      {"10 $100000000", "", 10, kGoesOn},
      {"-$FFFFFFFF", "", 1, kGoesOn},  // the pattern -1, negated
      {"10 + - $ +$ $-1 1e3 0x10 $G", "", 10, kGoesOn},
      {"00000000000000000000000000042", "", 42, kGoesOn},
      // Separators: every byte up to 32, in runs.
      {"\t/D\r\n\x01" "20\x1F \x7F", "D", 20, kGoesOn},
      // The Linux conventions: exact words, checked in their turn.
      {"--help", "", 5, kHelp},
      {"--HELP --Help --versio", "", 5, kHelp},  // any letter case
      {"--Version", "", 5, false},
      {"--versio /D", "", 5, false},
      {"--", "", 5, kGoesOn},
      {"/D --version /R", "D", 5, false},
      {"/? --version", "", 5, kHelp},
  };
  for (const auto& c : cases) {
    const Parsed got = Parse(c.line);
    EXPECT_EQ(got.goesOn, c.goesOn) << "line [" << c.line << "]";
    EXPECT_EQ(Describe(got.options), Describe(OptionsWith(c.flags))) << "line [" << c.line << "]";
    EXPECT_EQ(got.threshold, AlertThresholdForLevel(c.megabytes)) << "line [" << c.line << "]";
  }
}

TEST(ParseOptions, StoredThresholdsAreTheNearestReal48s) {
  EXPECT_EQ(AlertThresholdForLevel(5), kDefaultAlertThreshold);
  EXPECT_EQ(Parse("5").threshold, kDefaultAlertThreshold);
  // 0.1 and 9.99 to the 40 bits a Real48 holds.
  EXPECT_NEAR(static_cast<double>(Real48ToExtended(Parse("10").threshold)), 0.1, 0.1 / 0x1p39);
  EXPECT_NEAR(static_cast<double>(Real48ToExtended(Parse("999").threshold)), 9.99, 9.99 / 0x1p39);
}

TEST(ParseOptions, AWordOfMoreThan255CharactersIsSkippedWhole) {
  const auto padded = [](const Text& head, char fill, std::size_t length) {
    return head + Text(length - head.size(), fill);
  };
  const Text zeros255 = padded("", '0', 253) + "10";
  const Text zeros256 = padded("", '0', 254) + "10";
  ASSERT_EQ(zeros255.size(), 255u);
  ASSERT_EQ(zeros256.size(), 256u);
  EXPECT_EQ(Parse(zeros255).threshold, AlertThresholdForLevel(10));
  EXPECT_EQ(Parse(zeros256).threshold, kDefaultAlertThreshold);
  EXPECT_EQ(Parse("20 " + zeros256 + " /D").threshold, AlertThresholdForLevel(20));
  EXPECT_TRUE(Parse("20 " + zeros256 + " /D").options.showDateTime);

  EXPECT_FALSE(Parse(padded("/?", 'x', 255)).goesOn);
  EXPECT_TRUE(Parse(padded("/?", 'x', 256)).goesOn);
  EXPECT_TRUE(Parse(padded("/?", 'x', 100000)).goesOn);
}

// What the shell hands over, through the Linux command line, to the settings.
Parsed ParseArguments(std::vector<std::string> args) {
  args.insert(args.begin(), "tarvole");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return Parse(CommandLineFromArguments(static_cast<int>(args.size()), argv.data()));
}

TEST(ParseOptions, AccentsTypedInUtf8Fold) {
  const struct {
    std::vector<std::string> args;
    std::string_view flags;
  } cases[] = {
      {{"/àll"}, "A"},
      {{"/çls"}, "C"},
      {{"-NÒBIP"}, ""},  // Ò has no CP437 form
      {{"/ÀLL"}, ""},    // nor À: only the small accented letters fold
      {{"/nobìp"}, ""},  // ì is in CP437 but does not fold
      {{"/ÇLS"}, ""},
      {{"/d\xC3"}, ""},  // a cut UTF-8 sequence
      {{"-vh", "/Ù"}, "V"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(ParseArguments(c.args).options), Describe(OptionsWith(c.flags))) << c.args[0];
  }
}

TEST(ParseOptions, ArgumentsHoldingControlBytes) {
  // The shell keeps these inside one argument; DOS splits at them.
  Parsed got = ParseArguments({"/D\x01/R", "\t20\n", "\x1B[2J\x1B]0;x\x07"});
  EXPECT_EQ(Describe(got.options), "DR");
  EXPECT_EQ(got.threshold, AlertThresholdForLevel(20));
  // The same bytes in their picture form stay inside their word.
  got = ParseArguments({"/D☺/R", "20♪"});
  EXPECT_EQ(Describe(got.options), "(defaults)");
  EXPECT_EQ(got.threshold, kDefaultAlertThreshold);
}

TEST(ParseOptions, VersionWritesOneLineAndGivesTheTerminalBack) {
  TestConsole console(25, 0x1E);
  FakeDosServices dos;
  FakeDosMachine machine;
  Platform platform{console, dos, machine};
  ProgramState state{};
  EXPECT_EQ(RunProgram(state, platform, "/CLS --version"), 0);
  EXPECT_EQ(RowGlyphs(console.Screen(), 1), kVersionLine);
  EXPECT_EQ(RowColours(console.Screen(), 1, 1, 13), std::string(13, 'E'));
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(RowGlyphs(console.Screen(), row), "") << row;
  EXPECT_EQ(console.CursorRow(), 2);
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_TRUE(console.CursorVisible());
  EXPECT_EQ(console.Screen().Attribute(), 0x1E);
  EXPECT_TRUE(dos.calls.empty()) << dos.calls.front();
}

TEST(ParseOptions, HelpEndsTheRunBeforeAnythingIsDrawn) {
  TestConsole console(25, 0x07);
  console.PressKeyAt(0);
  FakeDosServices dos;
  FakeDosMachine machine;
  Platform platform{console, dos, machine};
  ProgramState state{};
  EXPECT_EQ(RunProgram(state, platform, "/? /D"), 0);
  EXPECT_FALSE(state.options.showDateTime);
  EXPECT_TRUE(dos.calls.empty()) << dos.calls.front();
}

TEST(FoldAccentsUpper, FoldsOnlyTheSmallLettersAndSixAccents) {
  Text all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const Text folded = FoldAccentsUpper(all);
  ASSERT_EQ(folded.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    int expected = b;
    if (b >= 'a' && b <= 'z') expected = b - 0x20;
    if (b == 0x82 || b == 0x88 || b == 0x8A) expected = 'E';
    if (b == 0x87) expected = 'C';
    if (b == 0x85) expected = 'A';
    if (b == 0x97) expected = 'U';
    EXPECT_EQ(static_cast<unsigned char>(folded[static_cast<std::size_t>(b)]), expected) << "byte " << b;
  }
  EXPECT_EQ(FoldAccentsUpper(""), "");
}

}  // namespace
}  // namespace tarvole::testing
