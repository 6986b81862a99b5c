#pragma once
// A scripted DOS machine for the tests. Bare, it has no resident programs and no
// devices, and every disk service fails; a test loads drivers, adds disks, and
// reads back the calls made, in their order. Like DOS, it takes drive 0 of the
// drive services as the current drive, and leaves the registers of a multiplex
// call that nothing answers as they were. It writes only inside the buffers it is
// handed, whatever it would have to say.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/DosMachine.h"

namespace tarvole::testing {

struct FarPointer {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// The disk behind one letter, as the drive services see it.
struct FakeDisk {
  // Without it every drive service fails for the letter.
  bool exists = false;
  // The remote query's DX: bit 12, bit 15, and any other device bits.
  bool remote = false;
  bool subst = false;
  std::uint16_t otherAttributeBits = 0;
  bool removable = false;
  // The removable query fails though the remote query answers.
  bool removableQueryFails = false;
  // Byte 6 of the generic IOCTL's device parameters; none: the IOCTL fails.
  std::optional<std::uint8_t> mediaType = 0x00;
  // Logical sector 0 as long as the disk's sector is; empty: the read fails.
  std::vector<std::uint8_t> bootSector;
  // Allocation information's media ID; none: the call fails.
  std::optional<std::uint8_t> mediaId = 0xF8;
  // Byte 0Bh of the drive parameter block; none: the call fails.
  std::optional<std::uint8_t> dpbByte0B = 0x21;
};

struct FakeDiskreet {
  // What the resident check leaves in AL; none: nothing answers it.
  std::optional<std::uint8_t> residentAl;
  // Its device "@DSKREET" can be opened.
  bool device = false;
  // Drives (1 = A:) it answers for with a non-zero word.
  std::vector<std::uint8_t> encryptedDrives;
  // It answers in bytes 9 and 10 rather than 7 and 8.
  bool answersInSecondWord = false;
  // The IOCTL write returns with carry set, after writing its answer.
  bool ioctlFails = false;
};

struct FakeMscdex {
  bool installed = false;
  // CD-ROM drives (1 = A:); their count is the installation check's answer.
  std::vector<std::uint8_t> drives;
  // What the drive check leaves in BX.
  std::uint16_t signature = dos::kMscdexSignature;
};

struct FakeDoubleSpace {
  bool installed = false;
  // AX of its answer to the mapping call.
  std::uint16_t status = 0;
  // BL for a drive (1 = A:); a drive not listed maps to itself.
  std::map<std::uint8_t, std::uint8_t> mapping;
};

struct FakeStacker {
  bool installed = false;
  // Drives (1 = A:) whose IOCTL read the driver answers.
  std::vector<std::uint8_t> drives;
  // The words it writes into bytes 0-1 and 2-3 of the request.
  std::uint16_t status = 0;
  std::uint16_t version = 0x0201;
  // Where its data lies: the far pointer it gives in bytes 4-7.
  FarPointer data{0x9000, 0x0010};
};

// One call as the machine received it.
struct FakeCall {
  enum class Kind { Int21, Int2F, Int25, FarByte, FarWord };
  Kind kind = Kind::Int21;
  Registers registers;                // on entry
  std::vector<std::uint8_t> buffer;   // on entry; Int25: the packet
  std::size_t sectorBufferSize = 0;   // Int25 only
  FarPointer address;                 // far reads only
  // "RemoteQuery 4", "MscdexDrive 3", "FarByte 9000:0034": the service, and the
  // value of its drive register as given.
  std::string Name() const;
};

class FakeDosMachine : public DosMachine {
 public:
  // 1 = A: ... 26 = Z:; other numbers have no disk.
  FakeDisk& Disk(std::uint8_t drive);
  // An ordinary local fixed disk.
  FakeDisk& AddDisk(std::uint8_t drive);

  std::uint8_t currentDrive = 3;
  std::uint8_t dosMajor = 6;
  std::uint8_t dosMinor = 22;

  FakeDiskreet diskreet;
  FakeMscdex mscdex;
  FakeDoubleSpace doubleSpace;
  FakeStacker stacker;

  // Memory that the far reads see; unset bytes read as 0.
  void PokeByte(FarPointer at, std::uint8_t value);
  void PokeWord(FarPointer at, std::uint16_t value);
  void PokeFarPointer(FarPointer at, FarPointer value);
  // Lays out the Stacker driver's data at stacker.data: the flags word at 5Dh,
  // the unit byte at 24h, and at `pointerAt` a far pointer to a second unit byte.
  void SetStackerData(std::uint16_t flags, std::uint8_t unitAt24h, std::uint8_t pointerAt,
                      std::uint8_t unitViaPointer);

  std::vector<FakeCall> calls;
  std::vector<std::string> CallNames(bool withMemoryReads = false) const;
  std::size_t OpenHandleCount() const { return openHandles_.size(); }

  void Int21(Registers& r, std::span<std::uint8_t> buffer) override;
  void Int2F(Registers& r) override;
  void Int25(Registers& r, std::span<const std::uint8_t> packet,
             std::span<std::uint8_t> sectorBuffer) override;
  std::uint8_t ReadFarByte(std::uint16_t segment, std::uint16_t offset) override;
  std::uint16_t ReadFarWord(std::uint16_t segment, std::uint16_t offset) override;

 private:
  const FakeDisk* Find(std::uint8_t drive) const;
  std::uint8_t Peek(std::uint16_t segment, std::uint16_t offset) const;
  void IoctlWrite(Registers& r, std::span<std::uint8_t> buffer);
  void IoctlRead(Registers& r, std::span<std::uint8_t> buffer);
  void GenericIoctl(Registers& r, std::span<std::uint8_t> buffer);

  std::array<FakeDisk, 27> disks_{};
  std::map<std::uint32_t, std::uint8_t> memory_;
  std::vector<std::uint16_t> openHandles_;
  std::uint16_t diskreetHandle_ = 0;
  std::uint16_t nextHandle_ = 5;
};

}  // namespace tarvole::testing
