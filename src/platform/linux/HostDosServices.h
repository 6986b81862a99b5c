#pragma once
// The DOS disk and clock services answered from the host: space by statvfs
// behind a deadline, labels from the devices, the current drive from the
// working directory, the local time.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/DosServices.h"
#include "platform/linux/HostDrives.h"
#include "platform/linux/disks/SpaceQuery.h"

namespace tarvole {

class HostDosServices final : public DosServices {
 public:
  explicit HostDosServices(HostDrives& drives, std::chrono::milliseconds deadline = std::chrono::seconds(1))
      : drives_(drives), labelProbe_(drives.Helpers(), deadline) {}

  std::int64_t QueryFreeBytes(std::uint8_t drive) override;
  std::int64_t QueryTotalBytes(std::uint8_t drive) override;
  int FindFirstEntry(const Text& pattern, std::uint8_t attributes, Text& name) override;
  Text QueryCurrentDrive() override;
  ClockDate ReadClockDate() override;
  ClockTime ReadClockTime() override;

 private:
  std::optional<SpaceFigures> Measure(std::uint8_t drive);

  // What a pass asks of each drive, asked of the helper all at once when the
  // pass's first space question comes: each question to the helper costs a
  // wake-up each way, and a pass over many drives would pay for dozens.
  struct PassDrive {
    bool covered = false;
    std::string directory;  // what the space was asked of
    std::optional<SpaceFigures> space;
    bool spaceTaken = false;
    bool labelAsked = false;
    std::string node;  // what the label was asked of
    bool labelAnswered = false;
    std::string label;
    bool labelTaken = false;
  };
  void AskPass(std::uint8_t from);
  // Whether the pass's answers still stand for this drive: each is given
  // once, to questions going up the letters as a survey asks them, shortly
  // after they came; anything else is a new pass, or a question of its own.
  bool InPass(std::uint8_t drive) const;

  HostDrives& drives_;
  // A device that has stopped answering (a dead network block device) must
  // not hold the pass either.
  GuardedProbe labelProbe_;
  // The survey asks free bytes and then total bytes of each drive: one statvfs
  // answers both.
  std::uint8_t measuredDrive_ = 0;
  std::optional<SpaceFigures> measured_;
  std::array<PassDrive, 27> pass_{};
  bool passOpen_ = false;
  std::chrono::steady_clock::time_point passAt_{};
  std::uint8_t passReached_ = 0;  // the last drive given an answer of the pass
};

}  // namespace tarvole
