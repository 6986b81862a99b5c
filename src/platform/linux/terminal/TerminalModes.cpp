#include "platform/linux/terminal/TerminalModes.h"

// The kernel's termios, not the C library's: the two headers cannot meet in
// one file, and this one needs only the kernel's.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

namespace tarvole {
namespace {

static_assert(sizeof(termios) <= sizeof(TerminalModes::bytes));

termios Unpack(const TerminalModes& modes) {
  termios t;
  std::memcpy(&t, modes.bytes, sizeof t);
  return t;
}

TerminalModes Pack(const termios& t) {
  TerminalModes modes;
  std::memcpy(modes.bytes, &t, sizeof t);
  return modes;
}

}  // namespace

bool ReadTerminalModes(int fd, TerminalModes& modes) noexcept {
  termios t{};
  if (fd < 0 || ioctl(fd, TCGETS, &t) != 0) return false;
  modes = Pack(t);
  return true;
}

bool WriteTerminalModes(int fd, const TerminalModes& modes) noexcept {
  const termios t = Unpack(modes);
  return fd >= 0 && ioctl(fd, TCSETS, &t) == 0;
}

TerminalModes RawModes(const TerminalModes& found) noexcept {
  termios raw = Unpack(found);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_lflag |= NOFLSH;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return Pack(raw);
}

}  // namespace tarvole
