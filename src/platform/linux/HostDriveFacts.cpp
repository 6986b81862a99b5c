#include "platform/linux/HostDriveFacts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/linux/disks/DriveMap.h"
#include "platform/linux/disks/VolumeLabel.h"

namespace tarvole {
namespace {

// Reads the label in the helper process, as the device stores it: "" for none.
long RawLabelWork(const char* node, char* out, std::size_t capacity) {
  const auto label = ReadDeviceLabel(node);
  if (!label) return 0;
  const std::size_t n = label->size() < capacity ? label->size() : capacity;
  std::memcpy(out, label->data(), n);
  return static_cast<long>(n);
}

}  // namespace

HostDriveFacts::HostDriveFacts(HostDrives& drives, const HostDisksOptions& options)
    : drives_(drives), fromSetting_(options.drives.has_value()), labelProbe_(drives.Helpers(), options.deadline) {
  // Letters the setting names but whose directory is missing have no slot in
  // the map: they are told as absent.
  if (options.drives) {
    for (const auto& [letter, directory] : ParseDriveSetting(*options.drives)) {
      directories_[static_cast<std::size_t>(letter - 'A' + 1)] = directory;
    }
  }
}

bool HostDriveFacts::Stuck(std::uint8_t drive, const DriveSlot& slot) {
  // Neither test waits: a question left behind is only looked at.
  return drives_.SpaceProbe().IsStuck(drive) || drives_.DirectoryStuck(slot.directory);
}

void HostDriveFacts::AskLabels() {
  labels_ = {};
  std::vector<GuardedQuestion> questions;
  for (std::uint8_t d = 3; d <= 26; ++d) {
    const DriveSlot* slot = drives_.Find(d);
    if (slot == nullptr || Stuck(d, *slot) || !drives_.Device(d).known) continue;
    GuardedQuestion& q = questions.emplace_back();
    q.probe = &labelProbe_;
    q.slot = d;
    q.path = drives_.Device(d).node;
    q.work = RawLabelWork;
    q.group = d;
  }
  RunGuardedBatch(*drives_.Helpers(), questions);
  for (const GuardedQuestion& q : questions) {
    labels_[static_cast<std::size_t>(q.slot)] = {true, q.outcome, q.answer};
  }
}

DriveFacts HostDriveFacts::DescribeDrive(std::uint8_t drive) {
  DriveFacts facts;
  if (drive < 3 || drive > 26) return facts;
  // A round of descriptions goes up the letters; going back down starts the next.
  if (drive <= lastDescribed_) AskLabels();
  lastDescribed_ = drive;
  // What the last survey saw: the map is not read again here, so the facts and
  // the figures describe the same mounts.
  const DriveSlot* slot = drives_.Find(drive);
  if (slot != nullptr) directories_[drive] = slot->directory;
  facts.directory = directories_[drive];
  facts.fromDriveSetting = fromSetting_ && !facts.directory.empty();
  if (slot == nullptr) {
    facts.state = facts.directory.empty() ? DriveState::NoLetter : DriveState::Absent;
    return facts;
  }
  facts.mountPoint = slot->mount.target;
  facts.fsType = slot->mount.fsType;
  facts.source = slot->mount.source;
  facts.fsRoot = slot->mount.root;
  facts.state = Stuck(drive, *slot) ? DriveState::Stuck : DriveState::Present;
  const LabelAnswer& answer = labels_[drive];
  if (facts.state == DriveState::Stuck || !answer.asked) return facts;
  switch (answer.outcome) {
    case GuardedProbe::Outcome::Answered:
      if (!answer.label.empty()) facts.label = answer.label;
      break;
    case GuardedProbe::Outcome::Failed:
      break;
    case GuardedProbe::Outcome::NoAnswer:
    case GuardedProbe::Outcome::StillStuck:
      // The device itself has stopped answering.
      facts.state = DriveState::Stuck;
      break;
  }
  return facts;
}

std::string HostDriveFacts::LocalTimestamp() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm t{};
  localtime_r(&now.tv_sec, &t);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &t);
  const long offset = t.tm_gmtoff;
  const long magnitude = std::labs(offset);
  char out[96];
  std::snprintf(out, sizeof out, "%s.%03ld%c%02ld:%02ld", date, now.tv_nsec / 1000000, offset < 0 ? '-' : '+',
                magnitude / 3600, magnitude % 3600 / 60);
  return out;
}

}  // namespace tarvole
