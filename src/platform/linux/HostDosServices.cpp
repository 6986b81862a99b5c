#include "platform/linux/HostDosServices.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/DosMachine.h"
#include "platform/linux/LocalDateWindow.h"
#include "platform/linux/disks/DriveProbe.h"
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

HostDosServices::DriveState& HostDosServices::State(std::uint8_t drive) {
  if (drive >= states_.size()) states_.resize(drive + std::size_t{1});
  return states_[drive];
}

DriveQuestion HostDosServices::QuestionOf(std::uint8_t drive, const DriveSlot& slot) const {
  const BlockDevice& device = drives_.Device(drive);
  if (!device.known) return AskDrive(slot.path, nullptr);
  const LabelPlaces places{drives_.Options().udevData, drives_.Options().byLabel};
  const LabelQuestion label = AskLabel(slot.mount.fsType, device, slot.path, places);
  return AskDrive(slot.path, &label);
}

void HostDosServices::ShowMeanwhile(std::uint8_t drive, PassRhythm rhythm, bool recent) {
  // Another pass follows: what the drive said last stands until its answer
  // comes, as long as the question out on it is not older than the deadline.
  DriveState& state = State(drive);
  if (rhythm == PassRhythm::Repeating && recent && state.last) {
    state.answers = *state.last;
    return;
  }
  state.stuck = true;
}

void HostDosServices::Take(std::uint8_t drive, DriveAnswer answer) {
  // The directory now leads to another filesystem than the drive's: no
  // drive, until the mount table letters it again.
  if (answer.space && !drives_.FromOwnMount(drive, answer.space->mountId)) return;
  DriveState& state = State(drive);
  Answers& a = state.answers;
  a.space = answer.space;
  a.labelAnswered = answer.labelAnswered;
  a.label = std::move(answer.label);
  if (a.space) {
    measuredAny_ = true;
    state.last = a;
  } else {
    state.last.reset();
  }
}

bool HostDosServices::SettledWithoutHelper(std::uint8_t drive, PassRhythm rhythm, const DriveQuestion& q) {
  GuardedQuestions& questions = drives_.Questions();
  // A drive with its question still out is not asked again until it
  // answers: it costs nothing meanwhile.
  if (const auto out = questions.OutFor(*q.probe, q.text)) {
    State(drive).slow = true;
    ShowMeanwhile(drive, rhythm, *out <= questions.Deadline());
    return true;
  }
  // Something else about its mount is out, or a helper of an earlier run is
  // stuck there.
  if (drives_.Blocked(drive)) {
    State(drive).stuck = true;
    return true;
  }
  // What the kernel answers from memory is asked here: no trip to a helper.
  if (!drives_.AnswersFromMemory(drive)) return false;
  const DriveSlot& slot = *drives_.Find(drive);
  std::optional<DirectSpace>& direct = State(drive).direct;
  if (direct && direct->generation != drives_.Generation()) direct.reset();
  // The map just measured it, as it found its mount point.
  const std::optional<SpaceFigures> measured = drives_.TakeSpaceOfMap(drive);
  // Asked right after the table was read, its flag looked at just before:
  // the mount on top at the drive's mount point is the table's, and is not
  // asked of the kernel. (A directory renamed from under its mount in that
  // moment gives one pass another filesystem's figures under the drive's
  // name.) Later questions ask, and keep what they learnt for the next.
  // What the map measured had its mount named by the kernel already.
  const std::uint64_t fresh = drives_.TakeFreshTableMount(drive);
  const std::uint64_t tableMount = measured ? 0 : fresh;
  auto answer = AskDriveDirectly(slot.path, drives_.Device(drive).known, direct ? &direct->space : nullptr,
                                 measured ? &*measured : nullptr, tableMount);
  if (!answer) return false;
  Take(drive, std::move(*answer));
  // Only an answer taken as the drive's own stands for its mount next time,
  // and only one the kernel named the mount of.
  if (const auto& space = State(drive).answers.space; space && tableMount == 0) {
    direct = DirectSpace{drives_.Generation(), *space};
  } else {
    direct.reset();
  }
  return true;
}

void HostDosServices::AskDrives(std::span<const std::uint8_t> drives, PassRhythm rhythm) {
  const auto patience =
      drives_.Patience(rhythm == PassRhythm::Once ? drives_.Questions().Deadline() : kRepeatingPatience);
  drives_.Refresh(patience, true);
  std::vector<GuardedQuestion> asked;
  // Where each drive's question stands in `asked`; -1: not asked.
  PerDrive<int> at{};
  at.fill(-1);
  for (const std::uint8_t d : drives) {
    if (d >= kDriveSlots) continue;
    const DriveSlot* slot = drives_.Find(d);
    if (slot == nullptr && d >= states_.size()) continue;  // nothing to forget
    DriveState& state = State(d);
    state.answers = Answers{};
    state.stuck = false;
    if (slot == nullptr) {
      state.last.reset();
      continue;
    }
    const DriveQuestion q = QuestionOf(d, *slot);
    if (SettledWithoutHelper(d, rhythm, q)) continue;
    GuardedQuestion g;
    g.probe = q.probe;
    g.text = q.text;
    g.awaited = rhythm == PassRhythm::Once || !state.slow;
    g.tag = drives_.MountTag(d);
    at[d] = static_cast<int>(asked.size());
    asked.push_back(std::move(g));
  }
  // What the map measured serves only the questions that came right after it.
  drives_.ForgetSpaceOfMap();
  std::vector<GuardedQuestions::Reply> replies(asked.size());
  drives_.Questions().Ask(asked, replies, patience);
  for (const std::uint8_t d : drives) {
    if (d >= kDriveSlots || at[d] < 0) continue;
    const GuardedQuestions::Reply& reply = replies[static_cast<std::size_t>(at[d])];
    DriveState& state = State(d);
    state.slow = reply.late || reply.outcome == GuardedQuestions::Outcome::Out;
    if (reply.outcome == GuardedQuestions::Outcome::Out) {
      ShowMeanwhile(d, rhythm, true);
    } else if (reply.outcome == GuardedQuestions::Outcome::NotAsked) {
      if (rhythm == PassRhythm::Repeating && state.last) state.answers = *state.last;
    } else {
      Take(d, DriveAnswerFrom(reply));
    }
  }
}

void HostDosServices::BeginSurveyPass(PassRhythm rhythm) {
  ++passes_;
  // Under the live monitor a mount held stuck by an earlier run's helper is
  // looked at again, so that it shows within a pass or two of coming back.
  if (passes_ > 1) drives_.LookAgainAtStuckRecord();
  std::vector<std::uint8_t> all;
  for (std::uint8_t d = 1; d < kDriveSlots; ++d) all.push_back(d);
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
  if (drive >= kDriveSlots) return kNone;
  if (!inPass_) AskDrives(std::span<const std::uint8_t>(&drive, 1), PassRhythm::Once);
  const DriveState* state = StateOf(drive);
  return state != nullptr ? state->answers : kNone;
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

bool HostDosServices::TodayCanBe(std::uint16_t month, std::uint16_t day) {
  return LocalDateCanBe(std::chrono::system_clock::now(), month, day);
}

ClockTime HostDosServices::ReadClockTime() {
  long nanoseconds = 0;
  const std::tm t = LocalNow(&nanoseconds);
  return ClockTime{static_cast<std::uint16_t>(t.tm_hour), static_cast<std::uint16_t>(t.tm_min),
                   static_cast<std::uint16_t>(t.tm_sec > 59 ? 59 : t.tm_sec),
                   static_cast<std::uint16_t>(nanoseconds / 10000000)};
}

}  // namespace tarvole
