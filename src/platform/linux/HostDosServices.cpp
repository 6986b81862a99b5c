#include "platform/linux/HostDosServices.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/DosMachine.h"
#include "platform/linux/disks/LabelProbe.h"
#include "platform/linux/disks/VolumeLabel.h"

namespace tarvole {
namespace {

// How long a pass of the live monitor waits for its drives: a key must end
// the monitor within a quarter of a second, and a pass follows 200 ms later,
// when whatever came meanwhile is shown.
constexpr std::chrono::milliseconds kRepeatingPatience(40);

std::tm LocalNow(long* nanoseconds = nullptr) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm t{};
  localtime_r(&now.tv_sec, &t);
  if (nanoseconds) *nanoseconds = now.tv_nsec;
  return t;
}

}  // namespace

void HostDosServices::AskDrives(std::span<const std::uint8_t> drives, PassRhythm rhythm) {
  const auto patience =
      drives_.Patience(rhythm == PassRhythm::Once ? drives_.Questions().Deadline() : kRepeatingPatience);
  drives_.Refresh(patience);
  GuardedQuestions& questions = drives_.Questions();
  const LabelPlaces labelPlaces{drives_.Options().udevData, drives_.Options().byLabel};
  std::vector<GuardedQuestion> asked;
  // Where each drive's questions stand in `asked`; -1: not asked.
  PerDrive<int> space{}, label{};
  space.fill(-1);
  label.fill(-1);
  for (const std::uint8_t d : drives) {
    if (d >= answers_.size()) continue;
    answers_[d] = Answers{};
    const DriveSlot* slot = drives_.Find(d);
    // A drive with a question still out is not asked again until it answers:
    // it shows as a drive that does not answer, and costs nothing.
    if (slot == nullptr || drives_.Blocked(d)) continue;
    const BlockDevice& device = drives_.Device(d);
    const LabelQuestion labelQuestion = AskLabel(slot->mount.fsType, device, slot->path, labelPlaces);
    if (questions.IsOut(kSpaceProbe, slot->path) ||
        (device.known && questions.IsOut(*labelQuestion.probe, labelQuestion.text))) {
      slow_[d] = true;
      continue;
    }
    GuardedQuestion q;
    q.probe = &kSpaceProbe;
    q.text = slot->path;
    q.awaited = rhythm == PassRhythm::Once || !slow_[d];
    q.tag = drives_.MountTag(d);
    space[d] = static_cast<int>(asked.size());
    asked.push_back(q);
    if (device.known) {
      // After the space, by the same helper: a drive that does not answer
      // holds one helper, not two, and is not asked its label in vain.
      q.probe = labelQuestion.probe;
      q.text = labelQuestion.text;
      q.after = space[d];
      q.awaited = true;
      label[d] = static_cast<int>(asked.size());
      asked.push_back(q);
    }
  }
  std::vector<GuardedQuestions::Reply> replies(asked.size());
  questions.Ask(asked, replies, patience);
  for (const std::uint8_t d : drives) {
    if (d >= answers_.size() || space[d] < 0) continue;
    const GuardedQuestions::Reply& reply = replies[static_cast<std::size_t>(space[d])];
    slow_[d] = reply.late || reply.outcome == GuardedQuestions::Outcome::Out;
    auto figures = SpaceFrom(reply);
    // The directory now leads to another filesystem than the drive's: no
    // drive, until the mount table letters it again.
    if (figures && !drives_.FromOwnMount(d, figures->mountId)) continue;
    Answers& a = answers_[d];
    a.space = figures;
    if (label[d] >= 0) {
      const GuardedQuestions::Reply& l = replies[static_cast<std::size_t>(label[d])];
      a.labelAnswered = l.outcome == GuardedQuestions::Outcome::Answered;
      a.label = LabelFrom(l);
    }
    if (figures) measuredAny_ = true;
  }
}

void HostDosServices::BeginSurveyPass(PassRhythm rhythm) {
  ++passes_;
  std::vector<std::uint8_t> all;
  for (std::uint8_t d = 1; d < answers_.size(); ++d) all.push_back(d);
  AskDrives(all, rhythm);
  inPass_ = true;
  drives_.Hold(true);
}

void HostDosServices::EndSurveyPass() {
  inPass_ = false;
  drives_.Hold(false);
  drives_.StartIsOver();
}

const HostDosServices::Answers& HostDosServices::AnswersOf(std::uint8_t drive) {
  static const Answers kNone;
  if (drive >= answers_.size()) return kNone;
  if (!inPass_) AskDrives(std::span<const std::uint8_t>(&drive, 1), PassRhythm::Once);
  return answers_[drive];
}

std::int64_t HostDosServices::QueryFreeBytes(std::uint8_t drive) {
  const auto& space = AnswersOf(drive).space;
  return space ? space->freeBytes : -1;
}

std::int64_t HostDosServices::QueryTotalBytes(std::uint8_t drive) {
  const auto& space = AnswersOf(drive).space;
  return space ? space->totalBytes : -1;
}

int HostDosServices::FindFirstEntry(const Text& pattern, std::uint8_t attributes, Text& name) {
  if (pattern.size() < 2 || pattern[1] != ':') return dos::kInvalidDrive;
  const auto found = DriveOfLetter(static_cast<char>(pattern[0] & 0xDF));  // either case
  if (!found) return dos::kInvalidDrive;
  const DriveNumber drive = *found;
  if (!inPass_) drives_.Refresh();
  if (drives_.Find(drive) == nullptr) return dos::kInvalidDrive;
  // Only the volume label is ever looked for; files are not listed.
  if ((attributes & kVolumeLabelAttribute) == 0) return dos::kNoMoreFiles;
  const Answers& a = AnswersOf(drive);
  if (drives_.Find(drive) == nullptr) return dos::kInvalidDrive;
  if (!a.labelAnswered) return dos::kNoMoreFiles;
  const Text cp437 = LabelToCp437(a.label);
  if (cp437.empty()) return dos::kNoMoreFiles;
  name = LabelSearchForm(cp437);
  return 0;
}

Text HostDosServices::QueryCurrentDrive() {
  if (!inPass_) drives_.Refresh();
  const auto drive = drives_.CurrentDrive();
  return drive ? Text(1, DriveLetter(*drive)) : Text();
}

std::uint64_t HostDosServices::QueryVolumeIdentity(std::uint8_t drive) {
  if (!inPass_) drives_.Refresh();
  return drives_.VolumeIdentity(drive);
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
