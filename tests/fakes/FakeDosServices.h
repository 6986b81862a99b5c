#pragma once
// Drives with sizes and labels, a clock and a current drive, for the tests.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/DosServices.h"

namespace tarvole::testing {

struct FakeDrive {
  bool exists = false;
  std::int64_t freeBytes = -1;
  std::int64_t totalBytes = -1;
  // The volume label as it stands on the disk (CP437); none: the search fails.
  std::optional<Text> label;
  // The filesystem behind it, as a host names it; 0: the fake cannot tell, as
  // DOS could not.
  std::uint64_t volumeIdentity = 0;
};

class FakeDosServices : public DosServices {
 public:
  // Drive letter 'C' ... 'Z'.
  FakeDrive& Drive(char letter) { return drives_[static_cast<std::size_t>(letter - 'A' + 1)]; }
  FakeDrive& AddDrive(char letter, std::int64_t freeBytes, std::int64_t totalBytes,
                      std::optional<Text> label = std::nullopt);
  void RemoveDrive(char letter) { Drive(letter) = FakeDrive{}; }

  Text currentDrive = "C";
  ClockDate date{2026, 12, 22, 2};
  ClockTime time{12, 0, 0, 0};
  // When set, each ReadClockTime asks it instead of returning `time`.
  std::function<ClockTime()> clock;
  // TodayCanBe's answer for every day: true, as a host that cannot tell says.
  bool todayCanBe = true;

  // "QueryFreeBytes 3", "FindFirstEntry C:\*.*", ...: the calls in their order,
  // the words around a pass among them.
  std::vector<std::string> calls;

  std::int64_t QueryFreeBytes(std::uint8_t drive) override;
  std::int64_t QueryTotalBytes(std::uint8_t drive) override;
  int FindFirstEntry(const Text& pattern, std::uint8_t attributes, Text& name) override;
  Text QueryCurrentDrive() override;
  ClockDate ReadClockDate() override;
  ClockTime ReadClockTime() override;
  bool TodayCanBe(std::uint16_t, std::uint16_t) override { return todayCanBe; }
  // Not written down among the calls: a DOS program never asked it.
  std::uint64_t QueryVolumeIdentity(std::uint8_t drive) override;
  // "BeginSurveyPass Once", "BeginSurveyPass Repeating", "EndSurveyPass".
  void BeginSurveyPass(PassRhythm rhythm) override;
  void EndSurveyPass() override;

  // The 8.3 form the volume-label search gives: a dot after the eighth character.
  static Text SearchForm(const Text& label);

 private:
  const FakeDrive* Find(std::uint8_t drive) const;
  std::array<FakeDrive, 27> drives_{};
};

}  // namespace tarvole::testing
