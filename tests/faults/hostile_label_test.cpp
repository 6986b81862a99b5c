// ext4 volumes whose labels hold terminal sequences, a bell, a line feed and
// bytes that are not UTF-8: the table keeps its 79-cell rows, and no byte of a
// label reaches the terminal as a control.
#include "faults/FaultSupport.h"
#include "support/MountFixture.h"

namespace tarvole::testing::faults {
namespace {

struct HostileLabel {
  const char* name;
  std::string label;  // as stored on the volume (16 bytes at most)
  std::string shown;  // the row's label cells, as UTF-8
};

const HostileLabel kLabels[] = {
    {"erase and colour", "\x1b[2J\x1b[31mX", "_[2J_[31mX"},
    {"bells", "A\x07" "B\x07" "C", "A_B_C"},
    {"line feed", "NEW\nLINE", "NEW_LINE"},
    {"window title", "\x1b]0;pwn\x07", "_]0;pwn_"},
    {"not UTF-8", "\xff\xfe\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82\xc3\x28\xbf", "???????????"},
};

std::size_t CodePoints(const std::string& utf8) {
  std::size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool IsTableLine(const std::string& line) {
  for (const char* edge : {"╔", "║", "╟", "╠", "╚"}) {
    if (line.rfind(edge, 0) == 0) return true;
  }
  return false;
}

class HostileLabels : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = MountFixture::WhyUnusable(); !why.empty()) GTEST_SKIP() << why;
    if (auto why = EnterPrivateMountNamespace(); !why.empty()) GTEST_SKIP() << why;
    char letter = 'D';
    for (const HostileLabel& l : kLabels) {
      const std::string target = mounts_.Ext4(l.label);
      ASSERT_FALSE(target.empty()) << l.name << ": " << mounts_.LastError();
      drives_ += std::string(drives_.empty() ? "" : ";") + letter++ + "=" + target;
    }
  }

  // Each label shows in its drive's row as harmless cells.
  void ExpectRows(const std::vector<std::string>& lines) {
    char letter = 'D';
    for (const HostileLabel& l : kLabels) {
      SCOPED_TRACE(l.name);
      const std::string start = std::string("║  ") + letter++ + "  │ ";
      bool found = false;
      for (const std::string& line : lines) {
        if (line.rfind(start, 0) != 0) continue;
        found = true;
        EXPECT_EQ(line.substr(start.size(), l.shown.size()), l.shown) << line;
      }
      EXPECT_TRUE(found) << "no row for " << letter;
    }
    int tableLines = 0;
    for (const std::string& line : lines) {
      if (!IsTableLine(line)) continue;
      ++tableLines;
      EXPECT_EQ(CodePoints(line), 79u) << line;
    }
    EXPECT_GE(tableLines, 5 + static_cast<int>(std::size(kLabels)));
  }

  MountFixture mounts_;
  std::string drives_;
};

TEST_F(HostileLabels, OnATerminalTheRowsStayWholeAndNoLabelByteActs) {
  TARVOLE_SKIP_WITHOUT_TMUX();
  TmuxSession tmux;
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  const std::string raw = tmux.Directory() + "/raw";
  tmux.Tmux({"pipe-pane", "-t", "t", "-o", "cat > " + raw});
  tmux.Run("TARVOLE_DRIVES='" + drives_ + "' " + kTarvole + " /NOBIP /ALL");
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
  EXPECT_EQ(tmux.ExitStatus(), 0);
  tmux.Tmux({"pipe-pane", "-t", "t"});
  ExpectRows(tmux.Lines());

  // Every byte the pane received: no bell at all (the clicks are off), and
  // none of the labels' sequences.
  std::string bytes;
  WaitUntil([&] { return (bytes = ReadFile(raw)).find("Octets") != std::string::npos; }, Ms(3000));
  ASSERT_NE(bytes.find("Octets"), std::string::npos) << "pipe-pane caught nothing";
  EXPECT_EQ(bytes.find('\x07'), std::string::npos);
  for (const char* sequence : {"\x1b[2J", "\x1b[31mX", "\x1b]0;", "NEW\n"}) {
    EXPECT_EQ(bytes.find(sequence), std::string::npos) << "a label's bytes reached the terminal";
  }
  for (const unsigned char c : bytes) {
    // SI comes with the terminal's own reset of the pen (screen's sgr0).
    const bool allowed = c >= 0x20 || c == 0x1b || c == '\r' || c == '\n' || c == '\b' || c == 0x0f;
    EXPECT_TRUE(allowed) << "control byte " << static_cast<int>(c);
  }
  ExpectTerminalGivenBackAtPrompt(tmux);
}

TEST_F(HostileLabels, IntoAPipeTheRowsStayWholeAndHoldNoControlByte) {
  const RunResult r = RunTarvole({.arguments = {"/NOBIP", "/ALL"},
                                  .environment = {"PATH=/usr/bin:/bin", "TARVOLE_DRIVES=" + drives_}});
  ASSERT_EQ(r.status, 0) << r.output;
  ExpectRows(Lines(r.output));
  for (const unsigned char c : r.output) EXPECT_TRUE(c >= 0x20 || c == '\n') << "control byte " << static_cast<int>(c);
}

}  // namespace
}  // namespace tarvole::testing::faults
