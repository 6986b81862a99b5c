#include "platform/linux/terminal/TerminalKeyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace tarvole {
namespace {

// The buffer is only a look-ahead: a flood of typed bytes is not kept.
constexpr std::size_t kMaxBuffered = 4096;
// How long the keyboard must stay quiet before a flush is over, and the
// longest a flush may take when keys never stop coming. A paste arrives in
// bursts a few milliseconds apart; a command typed after the key that ended
// the program comes later and is the shell's.
constexpr int kQuietMs = 30;
constexpr auto kFlushAtMost = std::chrono::milliseconds(2000);

bool IsFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd, bool terminal) : fd_(fd), terminal_(fd >= 0 && terminal) {}
TerminalKeyboard::TerminalKeyboard(int fd) : TerminalKeyboard(fd, fd >= 0 && isatty(fd) != 0) {}

bool TerminalKeyboard::Poll(int timeoutMs) {
  if (fd_ < 0 || ended_) return false;
  // Whatever the typist sent in one go, up to the look-ahead's size: a flood
  // is not followed to its end here.
  bool first = true;
  do {
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, timeoutMs);
    if (ready <= 0) return first && ready == 0 && timeoutMs > 0;
    first = false;
    timeoutMs = 0;
    if (p.revents & POLLNVAL) {
      // A closed standard input: no key will ever come, which counts as one.
      ended_ = true;
      return false;
    }
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
    const bool read = ReadAvailable();
    // Anything but a terminal has given its key, or its end: it is not read again.
    if (!terminal_) ended_ = true;
    if (!read) return false;
  } while (!ended_ && buffer_.size() < kMaxBuffered);
  return false;
}

bool TerminalKeyboard::ReadAvailable() {
  char chunk[256];
  const ssize_t n = read(fd_, chunk, sizeof chunk);
  if (n < 0) {
    if (errno != EINTR && errno != EAGAIN) ended_ = true;
    return false;
  }
  if (n == 0) {
    // Poll said readable: a terminal has hung up, a pipe or file has ended.
    ended_ = true;
    return false;
  }
  if (buffer_.size() < kMaxBuffered) buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

bool TerminalKeyboard::KeyWaiting() {
  Poll(0);
  return !buffer_.empty() || ended_;
}

void TerminalKeyboard::Flush() {
  if (terminal_) {
    // A paste goes on arriving for a while after its first byte: what the
    // terminal holds is thrown away until nothing more has come for a moment.
    const auto deadline = std::chrono::steady_clock::now() + kFlushAtMost;
    do {
      tcflush(fd_, TCIFLUSH);
      buffer_.clear();
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, kQuietMs) <= 0 || (p.revents & POLLIN) == 0) break;
      if (!ReadAvailable()) break;
    } while (std::chrono::steady_clock::now() < deadline);
  }
  buffer_.clear();
}

std::string TerminalKeyboard::TakeKey() {
  Poll(0);
  std::size_t n = KeyLength(buffer_, false);
  if (n == 0 && !buffer_.empty()) {
    Poll(30);
    n = KeyLength(buffer_, true);
  }
  std::string key = buffer_.substr(0, n);
  buffer_.erase(0, n);
  return key;
}

std::size_t TerminalKeyboard::KeyLength(const std::string& bytes, bool complete) {
  if (bytes.empty()) return 0;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (at(0) != 0x1B) {
    // One UTF-8 character from a terminal that sends them.
    const unsigned char lead = at(0);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t i = 1;
    while (i < length && i < bytes.size() && (at(i) & 0xC0) == 0x80) ++i;
    if (i < length && i == bytes.size() && !complete) return 0;
    return i;
  }
  if (bytes.size() == 1) return complete ? 1 : 0;
  const unsigned char second = at(1);
  if (second == '[') {
    // CSI: parameters and intermediates, then one final byte.
    for (std::size_t i = 2; i < bytes.size(); ++i) {
      if (IsFinal(at(i)) && !(i == 2 && at(i) == '[')) return i + 1;
      if (i == 2 && at(i) == '[') {
        // The Linux console's function keys: ESC [ [ A.
        if (bytes.size() > 3) return 4;
        return complete ? bytes.size() : 0;
      }
      if (at(i) < 0x20 || at(i) > 0x3F) return i;  // not a sequence after all
    }
    return complete ? bytes.size() : 0;
  }
  if (second == 'O') {
    // SS3: one more byte (F1..F4, keypad).
    if (bytes.size() >= 3) return 3;
    return complete ? 2 : 0;
  }
  // ESC followed by a key: Alt with that key.
  return 2;
}

}  // namespace tarvole
