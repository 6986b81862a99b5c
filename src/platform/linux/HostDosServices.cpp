#include "platform/linux/HostDosServices.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/linux/VolumeLabel.h"

namespace tarvole {
namespace {

constexpr int kInvalidDrive = 0x0F;
constexpr int kNoMoreFiles = 0x12;

// Reads the label in the helper process: "" for none.
long LabelWork(const char* node, char* out, std::size_t capacity) {
  const auto label = ReadDeviceLabel(node);
  if (!label) return 0;
  const std::size_t n = label->size() < capacity ? label->size() : capacity;
  std::memcpy(out, label->data(), n);
  return static_cast<long>(n);
}

std::tm LocalNow(long* nanoseconds = nullptr) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm t{};
  localtime_r(&now.tv_sec, &t);
  if (nanoseconds) *nanoseconds = now.tv_nsec;
  return t;
}

}  // namespace

std::optional<SpaceFigures> HostDosServices::Measure(std::uint8_t drive) {
  measuredDrive_ = 0;
  measured_.reset();
  const DriveSlot* slot = drives_.Find(drive);
  if (slot == nullptr) return std::nullopt;
  measuredDrive_ = drive;
  if (drives_.DirectoryStuck(slot->directory)) return std::nullopt;
  measured_ = QuerySpace(drives_.SpaceProbe(), drive, slot->path);
  return measured_;
}

std::int64_t HostDosServices::QueryFreeBytes(std::uint8_t drive) {
  drives_.Refresh();
  const auto figures = Measure(drive);
  return figures ? figures->freeBytes : -1;
}

std::int64_t HostDosServices::QueryTotalBytes(std::uint8_t drive) {
  // Right after the free bytes of the same drive: the same answer, so that the
  // two agree and a stuck drive is not waited for twice.
  std::optional<SpaceFigures> figures;
  if (measuredDrive_ == drive && drive != 0) {
    figures = measured_;
    measuredDrive_ = 0;
  } else {
    drives_.Refresh();
    figures = Measure(drive);
    measuredDrive_ = 0;
  }
  return figures ? figures->totalBytes : -1;
}

int HostDosServices::FindFirstEntry(const Text& pattern, std::uint8_t attributes, Text& name) {
  drives_.Refresh();
  measuredDrive_ = 0;
  if (pattern.size() < 2 || pattern[1] != ':') return kInvalidDrive;
  const unsigned char letter = static_cast<unsigned char>(pattern[0]) & 0xDF;  // upper case
  if (letter < 'A' || letter > 'Z') return kInvalidDrive;
  const auto drive = static_cast<std::uint8_t>(letter - 'A' + 1);
  if (drives_.Find(drive) == nullptr) return kInvalidDrive;
  // Only the volume label is ever looked for; files are not listed.
  if ((attributes & kVolumeLabelAttribute) == 0) return kNoMoreFiles;
  const BlockDevice& device = drives_.Device(drive);
  if (!device.known) return kNoMoreFiles;
  std::string label;
  if (labelProbe_.Run(drive, device.node, LabelWork, label) != GuardedProbe::Outcome::Answered) return kNoMoreFiles;
  const Text cp437 = LabelToCp437(label);
  if (cp437.empty()) return kNoMoreFiles;
  name = LabelSearchForm(cp437);
  return 0;
}

Text HostDosServices::QueryCurrentDrive() {
  drives_.Refresh();
  std::vector<char> buffer(PATH_MAX + 1);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return "";
  const auto drive = drives_.Map().DriveHolding(buffer.data());
  return drive ? Text(1, static_cast<char>('A' + *drive - 1)) : Text();
}

ClockDate HostDosServices::ReadClockDate() {
  const std::tm t = LocalNow();
  return ClockDate{static_cast<std::uint16_t>(t.tm_year + 1900), static_cast<std::uint16_t>(t.tm_mon + 1),
                   static_cast<std::uint16_t>(t.tm_mday), static_cast<std::uint16_t>(t.tm_wday)};
}

ClockTime HostDosServices::ReadClockTime() {
  long nanoseconds = 0;
  const std::tm t = LocalNow(&nanoseconds);
  return ClockTime{static_cast<std::uint16_t>(t.tm_hour), static_cast<std::uint16_t>(t.tm_min),
                   static_cast<std::uint16_t>(t.tm_sec > 59 ? 59 : t.tm_sec),
                   static_cast<std::uint16_t>(nanoseconds / 10000000)};
}

}  // namespace tarvole
