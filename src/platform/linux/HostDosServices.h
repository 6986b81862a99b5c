#pragma once
// The DOS disk and clock services answered from the host: space by statfs
// behind the deadline, labels from the devices, the current drive from the
// working directory, the local time.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/DosServices.h"
#include "platform/DriveNumbers.h"
#include "platform/linux/DriveRegistry.h"
#include "platform/linux/disks/DriveProbe.h"
#include "platform/linux/disks/SpaceProbe.h"

namespace tarvole {

class HostDosServices final : public DosServices {
 public:
  explicit HostDosServices(DriveRegistry& drives) : drives_(drives) {}

  std::int64_t QueryFreeBytes(std::uint8_t drive) override;
  std::int64_t QueryTotalBytes(std::uint8_t drive) override;
  int FindFirstEntry(const Text& pattern, std::uint8_t attributes, Text& name) override;
  Text QueryCurrentDrive() override;
  ClockDate ReadClockDate() override;
  ClockTime ReadClockTime() override;
  bool TodayCanBe(std::uint16_t month, std::uint16_t day) override;
  std::uint64_t QueryVolumeIdentity(std::uint8_t drive) override;
  void BeginSurveyPass(PassRhythm rhythm) override;
  void EndSurveyPass() override;

  // The label the drive's device stores, UTF-8, as the last pass read it; ""
  // for none, nothing when it was not read (no device, or no answer). Never asks.
  std::optional<std::string> StoredLabel(std::uint8_t drive) const {
    const DriveState* state = StateOf(drive);
    if (state == nullptr || !state->answers.labelAnswered) return std::nullopt;
    return state->answers.label;
  }
  // What the drive's filesystem answered in the last pass; nothing when it did
  // not answer. Never asks.
  const std::optional<SpaceFigures>& StoredSpace(std::uint8_t drive) const {
    static const std::optional<SpaceFigures> kNone;
    const DriveState* state = StateOf(drive);
    return state != nullptr ? state->answers.space : kNone;
  }
  // A survey pass has run, and not one drive could be measured.
  bool MeasuredNothing() const { return passes_ > 0 && !measuredAny_; }
  // Whether the drive was shown as stuck by the last pass (a question out on
  // it with nothing recent to show meanwhile, or held stuck by the record);
  // nothing before the first pass.
  std::optional<bool> ShownStuck(std::uint8_t drive) const {
    if (passes_ == 0 || drive >= kDriveSlots) return std::nullopt;
    const DriveState* state = StateOf(drive);
    return state != nullptr && state->stuck;
  }

 private:
  // What a drive answered to the questions of its pass.
  struct Answers {
    std::optional<SpaceFigures> space;
    bool labelAnswered = false;
    std::string label;
  };
  // Asks every question of these drives at once, waited for as `rhythm` allows.
  void AskDrives(std::span<const std::uint8_t> drives, PassRhythm rhythm);
  // The one question of a pass to the drive: its space, and its label when
  // it has a device.
  DriveQuestion QuestionOf(std::uint8_t drive, const DriveSlot& slot) const;
  // The drive's question is out: its last answers, or the stuck look.
  void ShowMeanwhile(std::uint8_t drive, PassRhythm rhythm, bool recent);
  // Before the helpers are asked: true when the drive needs none this pass
  // (its question is out, it is blocked, or the kernel answered from memory).
  bool SettledWithoutHelper(std::uint8_t drive, PassRhythm rhythm, const DriveQuestion& q);
  // The drive's answer, taken as this pass's and as its last.
  void Take(std::uint8_t drive, DriveAnswer answer);
  // The drive's answers: the pass's, or, outside a pass, asked now.
  const Answers& AnswersOf(std::uint8_t drive);

  // The space each drive last gave when the program asked it itself, and the
  // mount table it was asked under (DriveRegistry::Generation).
  struct DirectSpace {
    std::uint64_t generation = 0;
    SpaceFigures space;
  };
  struct DriveState {
    Answers answers;
    // The last answers that had figures, shown while the next is out.
    std::optional<Answers> last;
    bool stuck = false;
    // The drive's last answer came late, or not yet: the next repeating pass
    // starts its question without waiting for it.
    bool slow = false;
    std::optional<DirectSpace> direct;
  };
  // A drive's state, made when the drive is first asked: a drive that never
  // had a letter costs nothing, not even the memory of its defaults.
  DriveState& State(std::uint8_t drive);
  const DriveState* StateOf(std::uint8_t drive) const {
    return drive < states_.size() ? &states_[drive] : nullptr;
  }

  DriveRegistry& drives_;
  bool inPass_ = false;
  std::vector<DriveState> states_;
  int passes_ = 0;
  bool measuredAny_ = false;
};

}  // namespace tarvole
