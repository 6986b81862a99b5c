// The Linux arguments as the one CP437 command line the program reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/Options.h"
#include "platform/linux/CommandLine.h"

namespace tarvole::testing {
namespace {

Text Line(std::vector<std::string> args) {
  args.insert(args.begin(), "tarvole");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return CommandLineFromArguments(static_cast<int>(args.size()), argv.data());
}

const Text kNone = Bytes({kNoCp437Form});

TEST(CommandLineFromArguments, JoinsWithOneBlankAndTurnsUtf8IntoCp437) {
  const struct {
    std::vector<std::string> args;
    Text line;
  } cases[] = {
      {{}, ""},
      {{"/D", "10"}, "/D 10"},
      {{"5 Mo"}, "5 Mo"},  // split again later, as DOS would
      {{"", "x", ""}, " x "},
      {{"/àll", "/çls"}, "/\x85ll /\x87ls"},
      {{"éêèçàùûâôü"}, Bytes({0x82, 0x88, 0x8A, 0x87, 0x85, 0x97, 0x96, 0x83, 0x93, 0x81})},
      {{"╔═╗»«■·∙"}, Bytes({0xC9, 0xCD, 0xBB, 0xAF, 0xAE, 0xFE, 0xFA, 0xF9})},
      {{"\xC2\xA0", "⌂"}, Bytes({0xFF, ' ', 0x7F})},
      // Control bytes pass as they are: they separate the words later.
      {{"/D\x01/R", "\t\x1B\x7F"}, "/D\x01/R \t\x1B\x7F"},
      // No CP437 form: one byte each, whatever the length of the sequence.
      {{"€", "À", "😀", "/D☺"}, kNone + " " + kNone + " " + kNone + " /D" + kNone},
      // Invalid UTF-8: one byte per invalid byte, the valid ones around kept.
      {{"\xFF", "a\xC3", "\xC3(", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"},
       kNone + " a" + kNone + " " + kNone + "( " + kNone + kNone + " " + kNone + kNone + kNone + " " + kNone +
           kNone + kNone + kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Line(c.args), c.line) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

TEST(CommandLineFromArguments, NoCp437FormIsInertInEveryTest) {
  EXPECT_GT(kNoCp437Form, 32);
  EXPECT_EQ(Text("?0123456789+-$/ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").find(static_cast<char>(kNoCp437Form)),
            Text::npos);
  EXPECT_EQ(FoldAccentsUpper(kNone), kNone);
}

TEST(CommandLineFromArguments, StopsAtAMissingArgument) {
  std::string a = "/D";
  char* argv[] = {a.data(), a.data(), nullptr, nullptr};
  EXPECT_EQ(CommandLineFromArguments(4, argv), "/D");
  EXPECT_EQ(CommandLineFromArguments(0, argv), "");
}

}  // namespace
}  // namespace tarvole::testing
