#pragma once
// The keyboard terminal's modes as the kernel keeps them, read and set with
// one system call each. The C library's tcsetattr asks the modes back before
// and after it sets them; a program that only puts back what it read needs
// neither question. Safe in a signal handler: plain ioctl calls.
#include <cstdint>

namespace tarvole {

// Opaque room for the kernel's own termios record.
struct TerminalModes {
  alignas(8) std::uint8_t bytes[64]{};
};

// False when fd is no terminal.
bool ReadTerminalModes(int fd, TerminalModes& modes) noexcept;
bool WriteTerminalModes(int fd, const TerminalModes& modes) noexcept;

// The console's raw mode made from the modes found: no echo, no line editing,
// no flow control, no input translation; signals stay on (Ctrl-C, Ctrl-Z and
// Ctrl-\ keep their meaning while the program works), and a signal does not
// throw away screen output still on its way. Reads return at once.
TerminalModes RawModes(const TerminalModes& found) noexcept;

}  // namespace tarvole
