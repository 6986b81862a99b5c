#pragma once
// Speaker and keyboard lights. On a Linux virtual console the real ones (tone
// ioctl, lock states and LEDs); elsewhere the terminal bell and the DECLL
// sequence for the lights of a terminal emulator.
#include <cstdint>
#include <string>

namespace tarvole {

class TerminalLights {
 public:
  // fd: the controlling terminal, or -1. term: TERM; a terminal that names
  // itself as anything but the Linux console is not asked whether it is one.
  TerminalLights(int fd, const std::string& term);
  ~TerminalLights();
  TerminalLights(const TerminalLights&) = delete;
  TerminalLights& operator=(const TerminalLights&) = delete;

  bool OnVirtualConsole() const { return virtualConsole_; }
  // The lock flags byte (40h Caps, 20h Num, 10h Scroll) as the console finds it;
  // 0 where the terminal cannot tell.
  std::uint8_t InitialLockFlags() const;

  // True when a real tone sounds; false means the caller rings the bell.
  bool ToneOn(int hertz);
  void ToneOff();
  // Sets the lock states and lights on a virtual console; returns the DECLL
  // bytes to send otherwise (empty on a virtual console).
  std::string SetLights(std::uint8_t flags);

 private:
  int fd_;
  bool virtualConsole_ = false;
  bool toneAllowed_ = true;
  bool toneSounding_ = false;
  bool lightsChanged_ = false;
};

// Whether a terminal of this TERM may be a Linux virtual console: "linux" and
// its variants, the old "con" names, or no name at all.
bool MayBeVirtualConsole(const std::string& term);

// DECLL for a lock flags byte: all lights off, then those lit.
std::string LightsSequence(std::uint8_t flags);

}  // namespace tarvole
