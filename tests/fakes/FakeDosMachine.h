#pragma once
// A DOS machine for the tests: no resident programs, no devices; every disk
// service fails. The classifier's tests script drives, drivers and disks on it.
#include "platform/DosMachine.h"

namespace tarvole::testing {

class FakeDosMachine : public DosMachine {
 public:
  void Int21(Registers& r, std::span<std::uint8_t>) override { r.carry = true; }
  void Int2F(Registers&) override {}
  void Int25(Registers& r, std::span<const std::uint8_t>, std::span<std::uint8_t>) override { r.carry = true; }
  std::uint8_t ReadFarByte(std::uint16_t, std::uint16_t) override { return 0; }
  std::uint16_t ReadFarWord(std::uint16_t, std::uint16_t) override { return 0; }
};

}  // namespace tarvole::testing
