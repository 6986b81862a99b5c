#pragma once
// The keyboard: bytes from the controlling terminal (or standard input when
// there is none), kept in a small buffer so a key can be seen without being
// taken. An escape sequence (arrows, function keys) is one key.
#include <algorithm>
#include <cstddef>
#include <string>

namespace tarvole {

class TerminalKeyboard {
 public:
  // fd: where keys come from; -1 means no keyboard at all (every test says no).
  explicit TerminalKeyboard(int fd) : fd_(fd) {}

  int Fd() const { return fd_; }
  // Reads what has arrived, waiting at most timeoutMs for the first byte.
  void Poll(int timeoutMs = 0);
  // A key waits, or the input has ended (end of a pipe or file counts as a key,
  // so a loop waiting for one never spins forever).
  bool KeyWaiting();
  // Discards every key typed so far, and the rest of a sequence under way.
  void Flush();
  // Takes the first key (a whole escape sequence); empty when none waits.
  std::string TakeKey();

  // Bytes read but not yet taken; the start-up query reads its answer from here.
  std::string& Pending() { return buffer_; }
  bool Ended() const { return ended_; }

  // Answers of the terminal to the start-up queries; they are taken out of the
  // keys whenever they arrive, even after the console stopped waiting for them.
  struct Reports {
    int cursorRow = 0;  // 0: no cursor report yet
    int cursorColumn = 0;
    int synchronizedOutput = -1;  // DECRQM answer for mode 2026; -1: none
  };
  void ExpectReports() { expectingReports_ = true; }
  const Reports& Answers() const { return reports_; }

  // Length of the first key in bytes; 0 when the buffer holds only the
  // beginning of a sequence that may still grow.
  static std::size_t KeyLength(const std::string& bytes, bool complete);

 private:
  int fd_;
  void TakeReports();

  std::string buffer_;
  bool expectingReports_ = false;
  Reports reports_;
  bool ended_ = false;
};

}  // namespace tarvole
