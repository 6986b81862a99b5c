// Hostile arguments and environment: huge arguments, control bytes and bytes
// that are not UTF-8, TARVOLE_DRIVES values of every broken kind, strange TERM
// values, no controlling terminal, standard streams closed or full. Each run
// ends with a sane table, and a terminal is given back; the exit code is 0,
// or 1 with a word on standard error when not one drive could be measured.
#include "faults/FaultSupport.h"
#include "support/MountFixture.h"

namespace tarvole::testing::faults {
namespace {

// What every run that draws a table writes into a pipe: the banner, a closed
// table, no escape byte, and no line that wraps.
void ExpectSaneTable(const RunResult& r, int status = 0) {
  ASSERT_EQ(r.status, status) << r.output.substr(0, 2000);
  const bool toldNothing = r.output.find("tarvole: aucun lecteur n'a pu être mesuré\n") != std::string::npos;
  EXPECT_EQ(toldNothing, status == 1) << r.output.substr(0, 2000);
  EXPECT_NE(r.output.find("Tarvole v"), std::string::npos) << r.output.substr(0, 2000);
  EXPECT_NE(r.output.find("╚"), std::string::npos) << r.output.substr(0, 2000);
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    std::size_t cells = 0;
    for (const char c : line) cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_LE(cells, 79u) << line.substr(0, 200);
  }
}

TEST(HostileArguments, HugeControlAndInvalidArgumentsAreSkipped) {
  const std::string huge(100000, 'A');
  const std::vector<std::vector<std::string>> cases{
      {huge},
      {huge, "/" + huge, "-" + std::string(100000, '9'), std::string(100000, '\xff')},
      {"\x01\x02\x1b[31m\x07\x7f", "/D\x1b[2J", "\t/ALL\n", std::string("\x1b]0;title\x07")},
      {"\xff\xfe/ALL", "\xc0\xaf", "/\xe9ll", "\xed\xa0\x80", "\xf4\x90\x80\x80"},
      {"$", "+", "-", "$FFFFFFFFFF", "99999999999999999999", "--", "/", ""},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.front().substr(0, 20));
    auto withQuiet = arguments;
    withQuiet.push_back("/NOBIP");
    const RunResult r = RunTarvole({.arguments = withQuiet});
    ExpectSaneTable(r);
  }
}

TEST(HostileEnvironment, BrokenDriveSettingsGiveATableAndNoDriveForWhatIsNotOne) {
  std::string fifty;
  for (int i = 0; i < 50; ++i) {
    fifty += std::string(1, static_cast<char>('A' + i % 26)) + "=" + (i % 3 == 0 ? "/" : i % 3 == 1 ? "/tmp" : "/x") + ";";
  }
  // A symbolic link to itself and a named pipe, in a directory of the test's.
  char pattern[] = "/tmp/tarvole-drives-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  struct Remove {
    const std::string& dir;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } remove{dir};
  ASSERT_EQ(symlink((dir + "/loop").c_str(), (dir + "/loop").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string value;
    bool rowD;     // whether D: may show a row
    bool nothing;  // not one drive to measure: exit code 1
  };
  const Case cases[] = {
      {"garbage", "garbage", false, true},
      {"separators only", "=;=;;;  ;", false, true},
      {"letter alone", "D", false, true},
      {"no directory", "D=", false, true},
      {"relative directory", "D=relative/path", false, true},
      {"not a letter", "1=/;[=/;@=/", false, true},
      {"a file", "D=/etc/passwd", false, true},
      {"a device", "D=/dev/null", false, true},
      {"a missing path", "D=/nonexistent/tarvole/dir", false, true},
      {"/proc", "D=/proc", true, false},
      {"/proc/self/fd", "D=/proc/self/fd", true, false},
      {"/sys", "D=/sys", true, false},
      {"fifty entries", fifty, true, false},
      {"huge", "D=/" + std::string(100000, 'a'), false, true},
      {"control bytes", "D=/tmp/\x1b[2J\x07;E=/\n", true, true},
      {"not UTF-8", "D=/\xff\xfe;E=/tmp", false, false},
      {"dot dot", "D=/../../..;E=/tmp/../tmp/./", true, false},
      {"a link to itself", "D=" + dir + "/loop", false, true},
      {"a named pipe", "D=" + dir + "/fifo", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();
    const RunResult r = RunTarvole(
        {.arguments = {"/NOBIP", "/ALL"}, .environment = {"PATH=/usr/bin:/bin", "TARVOLE_DRIVES=" + c.value}});
    ExpectSaneTable(r, c.nothing ? 1 : 0);
    EXPECT_LT(Clock::now() - start, Ms(5000));
    if (!c.rowD) {
      EXPECT_EQ(r.output.find("║  D  │"), std::string::npos) << r.output;
    }
  }
}

TEST(HostileEnvironment, NoTerminalClosedStreamsAndBrokenPipes) {
  struct Case {
    const char* name;
    RunSpec spec;
    bool readsOutput;
  };
  const Case cases[] = {
      {"no controlling terminal", {.arguments = {"/NOBIP"}, .newSession = true}, true},
      {"no controlling terminal, live monitor", {.arguments = {"/R", "/NOBIP"}, .newSession = true}, true},
      {"standard input closed", {.arguments = {"/NOBIP"}, .input = Stream::Closed}, true},
      {"standard input closed, live monitor", {.arguments = {"/R", "/NOBIP"}, .input = Stream::Closed}, true},
      {"standard output closed", {.arguments = {"/NOBIP"}, .output = Stream::Closed}, false},
      {"standard output closed, live monitor", {.arguments = {"/R"}, .output = Stream::Closed}, false},
      {"standard output closed, help", {.arguments = {"/?"}, .output = Stream::Closed}, false},
      {"everything closed", {.arguments = {"/R"}, .input = Stream::Closed, .output = Stream::Closed,
                             .newSession = true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunTarvole(c.spec);
    if (c.readsOutput) {
      ExpectSaneTable(r);
    } else {
      // Output that cannot be written is an error, said on standard error.
      EXPECT_EQ(r.status, 1) << r.output;
      EXPECT_NE(r.output.find("tarvole: erreur d'écriture: "), std::string::npos) << r.output;
    }
  }

  // A reader that goes away after one line, and one that was never there: a
  // quiet success. A full disk is a failure, said once.
  struct Reader {
    const char* command;
    int status;
  };
  for (const Reader reader : {Reader{" /NOBIP | head -1", 0}, Reader{" /R | head -1", 0}, Reader{" /? | head -1", 0},
                              Reader{" /NOBIP 2>/dev/null | true", 0}, Reader{" /NOBIP >/dev/full", 1},
                              Reader{" /R /NOBIP >/dev/full", 1}}) {
    SCOPED_TRACE(reader.command);
    std::string out;
    const int shell = RunProgram(
        {"bash", "-c", kTarvole + reader.command + "; s=${PIPESTATUS[0]}; echo; echo \"status=$s\""}, &out);
    ASSERT_EQ(shell, 0) << out;
    EXPECT_NE(out.find("status=" + std::to_string(reader.status)), std::string::npos) << out;
    const std::string message = "tarvole: erreur d'écriture: Aucun espace disponible sur le périphérique\n";
    EXPECT_EQ(out.find(message) != std::string::npos, reader.status != 0) << out;
  }
}

TEST(HostileEnvironment, StrangeTermsAndNoControllingTerminalInATerminal) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  struct Case {
    const char* name;
    std::string command;
    bool waitsForKey;
    bool shows = true;  // the table reaches the pane
    int status = 0;
  };
  const Case cases[] = {
      {"TERM unset", "env -u TERM " + kTarvole + " /D /NOBIP", false},
      {"TERM unknown", "TERM=no-such-terminal-here " + kTarvole + " /D /NOBIP", false},
      {"TERM empty", "TERM= " + kTarvole + " /D /NOBIP", false},
      {"TERM dumb", "TERM=dumb " + kTarvole + " /R /NOBIP", false},
      {"TERM a path", "TERM=../../../../etc/passwd " + kTarvole + " /NOBIP", false},
      {"TERM huge", "TERM=" + std::string(5000, 'x') + " " + kTarvole + " /NOBIP", false},
      {"no controlling terminal", "setsid -w " + kTarvole + " /D /NOBIP", false},
      {"no controlling terminal, live monitor", "setsid -w " + kTarvole + " /R /NOBIP", true},
      {"standard input closed, live monitor", kTarvole + " /R /NOBIP <&-", true},
      {"a reader that takes one line", kTarvole + " /R /NOBIP | head -1", false, false},
      // Nothing to draw on: one pass into nowhere, and the end.
      {"standard output closed, live monitor", kTarvole + " /R /NOBIP >&-", true, false, 1},
      {"arguments with control bytes", kTarvole + " /NOBIP \"$(printf '\\033[2J\\007\\001')\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxSession tmux;
    ASSERT_TRUE(tmux.Started()) << tmux.Error();
    tmux.Run(c.command);
    if (c.waitsForKey) {
      // A monitor that found no keyboard would have ended by itself after one
      // pass; either way one key is enough.
      const auto ended = [&] { return tmux.ExitStatus() != -1; };
      WaitUntil([&] { return tmux.Capture().find("Total Libre") != std::string::npos || ended(); });
      if (!ended()) tmux.SendText("q");
    }
    ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
    EXPECT_EQ(tmux.ExitStatus(), c.status) << tmux.Capture();
    EXPECT_EQ(tmux.Capture().find("Octets") != std::string::npos, c.shows) << tmux.Capture();
    ExpectTerminalGivenBackAtPrompt(tmux);
  }
}

}  // namespace
}  // namespace tarvole::testing::faults
