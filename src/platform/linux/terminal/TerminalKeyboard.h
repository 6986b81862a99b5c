#pragma once
// The keyboard: bytes from the controlling terminal (or standard input when
// there is none), kept in a small buffer so a key can be seen without being
// taken. An escape sequence (arrows, function keys) is one key. A stream that
// is not a terminal (a pipe, a file, /dev/zero) is read once and left alone:
// what it held, or its end, is the one key it gives, so a loop waiting for a
// key never waits forever and never spins on endless input.
#include <algorithm>
#include <cstddef>
#include <string>

namespace tarvole {

class TerminalKeyboard {
 public:
  // fd: where keys come from; -1 means no keyboard at all (every test says no).
  // terminal: fd is a terminal (asked of fd when not told).
  TerminalKeyboard(int fd, bool terminal);
  explicit TerminalKeyboard(int fd);

  int Fd() const { return fd_; }
  // Reads what has arrived, waiting at most timeoutMs for the first byte.
  // True when the whole wait went by and nothing came.
  bool Poll(int timeoutMs = 0);
  // A key waits, or the input has ended.
  bool KeyWaiting();
  // The same from what has been read so far, without asking the terminal.
  bool KeyRead() const { return !buffer_.empty() || ended_; }
  // Discards every key typed so far, the rest of a sequence under way, and on
  // a terminal whatever keeps coming until it has been quiet for a moment, so
  // the tail of a long paste never reaches the shell.
  void Flush();
  // Takes the first key (a whole escape sequence); empty when none waits.
  std::string TakeKey();

  bool Ended() const { return ended_; }

  // Length of the first key in bytes; 0 when the buffer holds only the
  // beginning of a sequence that may still grow.
  static std::size_t KeyLength(const std::string& bytes, bool complete);

 private:
  int fd_;
  bool terminal_;
  // Reads what is there now, at most one buffer's worth, without waiting.
  bool ReadAvailable();

  std::string buffer_;
  bool ended_ = false;
};

}  // namespace tarvole
