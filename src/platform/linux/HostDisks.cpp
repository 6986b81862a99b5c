#include "platform/linux/HostDisks.h"

#include <sys/statvfs.h>

#include <ctime>

namespace tarvole {
namespace {

// Stand-in until the drive map lands: C: is the root filesystem.
class RootOnlyServices final : public DosServices, public DosMachine {
 public:
  std::int64_t QueryFreeBytes(std::uint8_t drive) override {
    struct statvfs s{};
    if (drive != 3 || statvfs("/", &s) != 0) return -1;
    return static_cast<std::int64_t>(s.f_bavail * s.f_frsize);
  }
  std::int64_t QueryTotalBytes(std::uint8_t drive) override {
    struct statvfs s{};
    if (drive != 3 || statvfs("/", &s) != 0) return -1;
    return static_cast<std::int64_t>((s.f_blocks - s.f_bfree + s.f_bavail) * s.f_frsize);
  }
  int FindFirstEntry(const Text&, std::uint8_t, Text&) override { return 18; }
  Text QueryCurrentDrive() override { return "C"; }
  ClockDate ReadClockDate() override {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return ClockDate{static_cast<std::uint16_t>(t.tm_year + 1900), static_cast<std::uint16_t>(t.tm_mon + 1),
                     static_cast<std::uint16_t>(t.tm_mday), static_cast<std::uint16_t>(t.tm_wday)};
  }
  ClockTime ReadClockTime() override {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return ClockTime{static_cast<std::uint16_t>(t.tm_hour), static_cast<std::uint16_t>(t.tm_min),
                     static_cast<std::uint16_t>(t.tm_sec), 0};
  }
  void Int21(Registers& r, std::span<std::uint8_t>) override { r.carry = true; }
  void Int2F(Registers&) override {}
  void Int25(Registers& r, std::span<const std::uint8_t>, std::span<std::uint8_t>) override { r.carry = true; }
  std::uint8_t ReadFarByte(std::uint16_t, std::uint16_t) override { return 0; }
  std::uint16_t ReadFarWord(std::uint16_t, std::uint16_t) override { return 0; }
};

class RootOnlyDisks final : public HostDisks {
 public:
  DosServices& Services() override { return services_; }
  DosMachine& Machine() override { return services_; }

 private:
  RootOnlyServices services_;
};

}  // namespace

std::unique_ptr<HostDisks> OpenHostDisks() { return std::make_unique<RootOnlyDisks>(); }

}  // namespace tarvole
