#pragma once
// Register-level DOS, multiplex and driver services, as the drive classifier asks
// them. A service fails when it returns with the carry flag set; a multiplex call
// that nothing answers leaves the registers as they were.
#include <cstdint>
#include <span>
#include <string_view>

namespace tarvole {

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
  bool carry = false;

  std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(bx & 0xFF); }
  std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  std::uint8_t cl() const { return static_cast<std::uint8_t>(cx & 0xFF); }
  std::uint8_t dl() const { return static_cast<std::uint8_t>(dx & 0xFF); }
  void setAl(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  void setAh(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void setBl(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0xFF00) | v); }
  void setDl(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0xFF00) | v); }
};

// What the classifier and the machines that answer it agree on.
namespace dos {
// Error codes in AX of a failed interrupt 21h call.
inline constexpr std::uint16_t kInvalidFunction = 0x01;
inline constexpr std::uint16_t kFileNotFound = 0x02;
inline constexpr std::uint16_t kInvalidHandle = 0x06;
inline constexpr std::uint16_t kInvalidDrive = 0x0F;
// The status of a FindFirstEntry that found nothing.
inline constexpr std::uint16_t kNoMoreFiles = 0x12;
// DX bits of the IOCTL remote query (4409h).
inline constexpr std::uint16_t kSubstBit = 0x8000;
inline constexpr std::uint16_t kRemoteBit = 0x1000;
// BX of the MSCDEX drive check when MSCDEX answers.
inline constexpr std::uint16_t kMscdexSignature = 0xADAD;
// The device Diskreet answers its drive queries through.
inline constexpr std::string_view kDiskreetDeviceName = "@DSKREET";
}  // namespace dos

class DosMachine {
 public:
  virtual ~DosMachine() = default;

  // Interrupt 21h. `buffer` is the caller's memory that DS:DX points to, for the
  // calls that pass one (the zero-terminated name of an open, the request of an
  // IOCTL read or write, the block of the generic IOCTL); empty otherwise. Calls
  // that answer with a far pointer (allocation information: DS:BX to the media
  // ID byte; drive parameter block: DS:BX) set DS and BX, read with ReadFar*.
  virtual void Int21(Registers& r, std::span<std::uint8_t> buffer) = 0;
  // Interrupt 2Fh, the multiplex interrupt.
  virtual void Int2F(Registers& r) = 0;
  // Interrupt 25h in its packet form (AL = 0-based drive, CX = FFFFh). `packet`
  // is the 10-byte packet; `sectorBuffer` the memory its far pointer names. A
  // host never writes past the end of `sectorBuffer`.
  virtual void Int25(Registers& r, std::span<const std::uint8_t> packet,
                     std::span<std::uint8_t> sectorBuffer) = 0;
  // Reads of memory that a driver or DOS pointed to.
  virtual std::uint8_t ReadFarByte(std::uint16_t segment, std::uint16_t offset) = 0;
  virtual std::uint16_t ReadFarWord(std::uint16_t segment, std::uint16_t offset) = 0;
};

}  // namespace tarvole
