/*
 * Gives tests preset drive facts and keeps what a report writes. Text gathers in one unfinished
 * line, which EndLine stores or refuses, and EndReport closes the report. Once the reader leaves
 * or a write fails, every later EndLine is refused.
 */
#include "fakes/FakeReports.h"

namespace tarvole::testing {

DriveFacts& FakeDriveFacts::Mounted(char letter, const std::string& directory, const std::string& fsType,
                                    const std::string& source) {
  DriveFacts& d = Drive(letter);
  d = DriveFacts{};
  d.state = DriveState::Present;
  d.directory = directory;
  d.mountPoint = directory;
  d.fsType = fsType;
  d.source = source;
  d.fsRoot = std::string(1, '/');  // not "/": GCC 12 warns wrongly of an overlapping copy
  return d;
}

DriveFacts FakeDriveFacts::DescribeDrive(std::uint8_t drive) {
  ++describeCalls;
  return drive < drives_.size() ? drives_[drive] : DriveFacts{};
}

void RecordingReportStream::WriteInColour(std::uint8_t colourNumber, std::string_view utf8) {
  // The index is that of the unfinished line: after 3 stored lines, 3.
  if (colour) coloured.push_back({lines.size(), colourNumber, std::string(utf8)});
  current_.append(utf8);
}

bool RecordingReportStream::EndLine() {
  // Tested before storing: with 2, the third EndLine returns false and two lines remain.
  if (readerLeavesAfter != 0 && lines.size() >= readerLeavesAfter) gone_ = true;
  if (writesFailAfter && lines.size() >= *writesFailAfter) failed_ = true;
  if (gone_ || failed_) return false;
  lines.push_back(current_);
  if (!file.empty()) report_ += current_ + "\n";
  current_.clear();
  return true;
}

bool RecordingReportStream::EndReport() {
  // A reader that left does not keep the report out; a failed write does.
  if (!file.empty() && !failed_) files.push_back(report_);
  report_.clear();
  return !gone_ && !failed_;
}

bool RecordingReportStream::Wait(int milliseconds) {
  waits.push_back(milliseconds);
  const bool goOn = onWait ? onWait(milliseconds) : waits.size() < 100;
  if (!goOn) stopped_ = true;
  return !StopAsked();
}

}  // namespace tarvole::testing
