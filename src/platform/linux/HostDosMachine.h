#pragma once
// The register-level services the drive classifier asks, answered from the drive
// map, the mount table and sysfs, so that each kind of host drive gets the code
// a user expects: tmpfs a RAM drive, a disc image a CD-ROM, a network
// filesystem a network drive, a bind mount a SUBST drive, squashfs a compressed
// volume. None of the answers looks into a mounted filesystem; the one read of a
// device (the boot sector) is taken from the kernel's memory where it is there
// and the device opens without waiting, and otherwise runs behind the deadline.
#include <array>
#include <chrono>
#include <string>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/DosMachine.h"
#include "platform/DriveNumbers.h"
#include "platform/linux/DriveRegistry.h"

namespace tarvole {

class HostDosMachine final : public DosMachine {
 public:
  explicit HostDosMachine(DriveRegistry& drives) : drives_(drives) {}

  void Int21(Registers& r, std::span<std::uint8_t> buffer) override;
  void Int2F(Registers& r) override;
  void Int25(Registers& r, std::span<const std::uint8_t> packet, std::span<std::uint8_t> sectorBuffer) override;
  std::uint8_t ReadFarByte(std::uint16_t segment, std::uint16_t offset) override;
  std::uint16_t ReadFarWord(std::uint16_t segment, std::uint16_t offset) override;

 private:
  struct Facts {
    bool present = false;
    bool disc = false, compressed = false, encrypted = false, remote = false, subst = false, ram = false,
         removable = false;
  };
  Facts FactsOf(std::uint8_t drive) const;
  std::uint8_t CurrentDrive() const;  // 1 = A:
  std::uint8_t DriveOrCurrent(std::uint8_t drive) const { return drive == 0 ? CurrentDrive() : drive; }
  template <typename Test>
  int CountDrives(Test test, std::uint8_t* first = nullptr) const;
  void Ioctl(Registers& r, std::span<std::uint8_t> buffer);

  // Sector 0 of every drive with a device, read together at the first
  // absolute read after the map was made: the classifier reads each drive's in
  // turn, and each question to a helper costs a wake-up each way.
  void ReadBootSectors();
  struct BootSectors {
    std::uint64_t generation = ~std::uint64_t{0};
    std::chrono::steady_clock::time_point at{};
    PerDrive<bool> asked{};
    PerDrive<std::string> sector{};
  };

  // What a drive is changes only with the map. The classifier asks, for each
  // drive it classifies, how many drives of each kind there are: worked out
  // once a map, not once a question.
  struct KnownFacts {
    std::uint64_t generation = ~std::uint64_t{0};
    PerDrive<std::optional<Facts>> of{};
  };
  DriveRegistry& drives_;
  mutable KnownFacts facts_;
  BootSectors boot_;
  bool diskreetOpen_ = false;
  // What the far pointers of the allocation information and the drive
  // parameter block point to.
  std::array<std::uint8_t, 64> farMemory_{};
};

}  // namespace tarvole
