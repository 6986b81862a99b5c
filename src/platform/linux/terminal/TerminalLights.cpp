/*
 * Drives the PC speaker and the keyboard lights by ioctl on a Linux virtual console, and elsewhere
 * leaves the work to the caller, as a false result or as bytes to send. The constructor settles
 * once which case holds, and the tone and light calls follow that answer. A tone that was started
 * is remembered, so silence is requested only when there is something to stop.
 */
#include "platform/linux/terminal/TerminalLights.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

namespace tarvole {
namespace {

constexpr std::uint8_t kCaps = 0x40, kNum = 0x20, kScroll = 0x10;
// The clock of the PC's timer chip, which KIOCSOUND divides.
constexpr long kTimerHz = 1193180;

unsigned long LedBits(std::uint8_t flags) {
  unsigned long bits = 0;
  if (flags & kScroll) bits |= LED_SCR;
  if (flags & kNum) bits |= LED_NUM;
  if (flags & kCaps) bits |= LED_CAP;
  return bits;
}

}  // namespace

std::string LightsSequence(std::uint8_t flags) {
  std::string out = "\x1b[0";
  if (flags & kNum) out += ";1";
  if (flags & kCaps) out += ";2";
  if (flags & kScroll) out += ";3";
  return out + "q";
}

bool MayBeVirtualConsole(const std::string& term) {
  // The fourth character must be a digit: "con80x25" passes, "cons25" does not.
  const bool oldConsoleName = term.starts_with("con") && term.size() > 3 && term[3] >= '0' && term[3] <= '9';
  return term.empty() || term == "dumb" || term.starts_with("linux") || oldConsoleName;
}

TerminalLights::TerminalLights(int fd, const std::string& term) : fd_(fd) {
  int mode = 0;
  // Only the success of KDGETMODE matters, as other terminals refuse it; the mode itself goes
  // unused.
  virtualConsole_ = fd_ >= 0 && MayBeVirtualConsole(term) && ioctl(fd_, KDGETMODE, &mode) == 0;
}

TerminalLights::~TerminalLights() {
  ToneOff();
  // Lights follow the lock states again.
  if (virtualConsole_ && lightsChanged_) ioctl(fd_, KDSETLED, 0xFFUL);
}

std::uint8_t TerminalLights::InitialLockFlags() const {
  if (!virtualConsole_) return 0;
  char state = 0;
  if (ioctl(fd_, KDGKBLED, &state) != 0) return 0;
  std::uint8_t flags = 0;
  if (state & LED_SCR) flags |= kScroll;
  if (state & LED_NUM) flags |= kNum;
  if (state & LED_CAP) flags |= kCaps;
  return flags;
}

bool TerminalLights::ToneOn(int hertz) {
  if (!virtualConsole_ || !toneAllowed_ || hertz <= 0) return false;
  // The ioctl takes a divisor, not a frequency: 1000 Hz gives 1193180 / 1000 = 1193. One refusal
  // clears toneAllowed_, so later tones go straight to the caller's fallback.
  if (ioctl(fd_, KIOCSOUND, static_cast<unsigned long>(kTimerHz / hertz)) != 0) {
    toneAllowed_ = false;
    return false;
  }
  toneSounding_ = true;
  return true;
}

void TerminalLights::ToneOff() {
  if (!toneSounding_) return;
  ioctl(fd_, KIOCSOUND, 0UL);
  toneSounding_ = false;
}

std::string TerminalLights::SetLights(std::uint8_t flags) {
  if (!virtualConsole_) return LightsSequence(flags);
  char state = 0;
  if (ioctl(fd_, KDGKBLED, &state) == 0) {
    // The high nibble holds the default states; only the current ones change.
    const auto updated = static_cast<unsigned long>((state & 0xF0) | static_cast<char>(LedBits(flags)));
    ioctl(fd_, KDSKBLED, updated);
  }
  // KDSKBLED changed the lock states; the lamps are set separately, and from here they no longer
  // follow those states.
  ioctl(fd_, KDSETLED, LedBits(flags));
  lightsChanged_ = true;
  return {};
}

}  // namespace tarvole
