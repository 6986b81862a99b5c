/*
 * Answers queries about drives, labels, date and time from values a test sets beforehand. Drive
 * numbers go through Find, which gives null for a drive that does not exist, and each query turns
 * that into its own failure value. The queries that log themselves in `calls` do so before looking
 * anything up, so failed ones are listed too.
 */
#include "fakes/FakeDosServices.h"

namespace tarvole::testing {

FakeDrive& FakeDosServices::AddDrive(char letter, std::int64_t freeBytes, std::int64_t totalBytes,
                                     std::optional<Text> label) {
  FakeDrive& d = Drive(letter);
  // Replaces the whole entry, so volumeIdentity returns to 0 and has to be set afterwards.
  d = FakeDrive{true, freeBytes, totalBytes, std::move(label), 0};
  return d;
}

const FakeDrive* FakeDosServices::Find(std::uint8_t drive) const {
  if (drive < 1 || drive > 26) return nullptr;
  const FakeDrive& d = drives_[drive];
  return d.exists ? &d : nullptr;
}

std::int64_t FakeDosServices::QueryFreeBytes(std::uint8_t drive) {
  calls.push_back("QueryFreeBytes " + std::to_string(drive));
  const FakeDrive* d = Find(drive);
  // Failure is -1 because 0 is a valid answer for a full disk.
  return d ? d->freeBytes : -1;
}

std::int64_t FakeDosServices::QueryTotalBytes(std::uint8_t drive) {
  calls.push_back("QueryTotalBytes " + std::to_string(drive));
  const FakeDrive* d = Find(drive);
  return d ? d->totalBytes : -1;
}

std::uint64_t FakeDosServices::QueryVolumeIdentity(std::uint8_t drive) {
  const FakeDrive* d = Find(drive);
  return d ? d->volumeIdentity : 0;
}

void FakeDosServices::BeginSurveyPass(PassRhythm rhythm) {
  calls.push_back(rhythm == PassRhythm::Once ? "BeginSurveyPass Once" : "BeginSurveyPass Repeating");
}

void FakeDosServices::EndSurveyPass() { calls.push_back("EndSurveyPass"); }

Text FakeDosServices::SearchForm(const Text& label) {
  Text name = label.substr(0, 11);
  // Eight characters or fewer get no dot; "MUSICARCHIV" becomes "MUSICARC.HIV".
  if (name.size() > 8) name.insert(8, 1, '.');
  return name;
}

int FakeDosServices::FindFirstEntry(const Text& pattern, std::uint8_t attributes, Text& name) {
  calls.push_back("FindFirstEntry " + pattern + " " + std::to_string(attributes));
  constexpr int kNoMoreFiles = 18;
  if (pattern.size() < 2 || pattern[1] != ':' || attributes != kVolumeLabelAttribute) return kNoMoreFiles;
  // 'C' is 67 and gives 3; lower-case letters give 33 or more and find no drive.
  const int drive = static_cast<unsigned char>(pattern[0]) - 64;
  const FakeDrive* d = drive >= 1 && drive <= 26 ? Find(static_cast<std::uint8_t>(drive)) : nullptr;
  // On failure `name` keeps what the caller had in it.
  if (d == nullptr || !d->label) return kNoMoreFiles;
  name = SearchForm(*d->label);
  return 0;
}

Text FakeDosServices::QueryCurrentDrive() {
  calls.push_back("QueryCurrentDrive");
  return currentDrive;
}

ClockDate FakeDosServices::ReadClockDate() {
  calls.push_back("ReadClockDate");
  return date;
}

ClockTime FakeDosServices::ReadClockTime() {
  calls.push_back("ReadClockTime");
  return clock ? clock() : time;
}

}  // namespace tarvole::testing
