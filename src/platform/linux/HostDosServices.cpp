#include "platform/linux/HostDosServices.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/linux/disks/VolumeLabel.h"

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

bool HostDosServices::InPass(std::uint8_t drive) const {
  // A survey asks its drives one after another with nothing slow in between;
  // past this, the answers are an earlier moment's.
  constexpr auto kPassAnswersLast = std::chrono::milliseconds(100);
  return passOpen_ && drive < pass_.size() && pass_[drive].covered && drive >= passReached_ &&
         std::chrono::steady_clock::now() - passAt_ < kPassAnswersLast;
}

void HostDosServices::AskPass(std::uint8_t from) {
  passOpen_ = false;
  pass_ = {};
  std::vector<GuardedQuestion> questions;
  const auto ask = [&questions](GuardedProbe& probe, std::uint8_t drive, const std::string& path, ProbeWork work) {
    GuardedQuestion& q = questions.emplace_back();
    q.probe = &probe;
    q.slot = drive;
    q.path = path;
    q.work = work;
    q.group = drive;
  };
  for (std::uint8_t d = from; d < pass_.size(); ++d) {
    const DriveSlot* slot = drives_.Find(d);
    if (slot == nullptr) continue;
    PassDrive& p = pass_[d];
    p.covered = true;
    p.directory = slot->path;
    // Space first, as the survey asks: a drive whose space does not come back
    // is not asked its label in the same pass.
    if (!drives_.DirectoryStuck(slot->directory)) {
      ask(drives_.SpaceProbe(), d, slot->path, SpaceWork);
    }
    const BlockDevice& device = drives_.Device(d);
    if (device.known) {
      p.labelAsked = true;
      p.node = device.node;
      ask(labelProbe_, d, device.node, LabelWork);
    }
  }
  RunGuardedBatch(*drives_.Helpers(), questions);
  for (const GuardedQuestion& q : questions) {
    PassDrive& p = pass_[static_cast<std::size_t>(q.slot)];
    const bool answered = q.outcome == GuardedProbe::Outcome::Answered;
    if (q.work == SpaceWork) {
      p.space = answered ? SpaceFromAnswer(q.answer) : std::nullopt;
    } else {
      p.labelAnswered = answered;
      p.label = q.answer;
    }
  }
  passOpen_ = true;
  passAt_ = std::chrono::steady_clock::now();
  passReached_ = from;
}

std::optional<SpaceFigures> HostDosServices::Measure(std::uint8_t drive) {
  measuredDrive_ = 0;
  measured_.reset();
  const DriveSlot* slot = drives_.Find(drive);
  if (slot == nullptr) return std::nullopt;
  measuredDrive_ = drive;
  const auto inPass = [&] {
    return InPass(drive) && pass_[drive].directory == slot->path && !pass_[drive].spaceTaken;
  };
  if (!inPass()) AskPass(drive);
  if (inPass()) {
    PassDrive& p = pass_[drive];
    p.spaceTaken = true;
    passReached_ = drive;
    measured_ = p.space;
    return measured_;
  }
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
  PassDrive& p = pass_[drive];
  if (InPass(drive) && p.labelAsked && p.node == device.node && !p.labelTaken) {
    // Asked with the pass's space questions, or left unasked because the
    // drive's space did not come back.
    p.labelTaken = true;
    passReached_ = drive;
    if (!p.labelAnswered) return kNoMoreFiles;
    label = p.label;
  } else if (labelProbe_.Run(drive, device.node, LabelWork, label) != GuardedProbe::Outcome::Answered) {
    return kNoMoreFiles;
  }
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
