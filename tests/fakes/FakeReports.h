#pragma once
// The reports' side of a fake platform: drive facts set by the test, and a
// report stream that keeps every line, the colour of every coloured piece, and
// can have its reader leave or its stop come after so many lines or waits.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/DriveFacts.h"
#include "platform/Notes.h"
#include "platform/ReportStream.h"

namespace tarvole::testing {

class FakeDriveFacts : public DriveFactsSource {
 public:
  // Drive letter 'C' ... 'Z'.
  DriveFacts& Drive(char letter) { return drives_[static_cast<std::size_t>(letter - 'A' + 1)]; }
  // A mounted drive: its directory is its mount point.
  DriveFacts& Mounted(char letter, const std::string& directory, const std::string& fsType,
                      const std::string& source);

  std::string timestamp = "2026-12-22T17:02:50.000+01:00";
  int describeCalls = 0;

  DriveFacts DescribeDrive(std::uint8_t drive) override;
  std::string LocalTimestamp() override { return timestamp; }

 private:
  std::array<DriveFacts, 27> drives_{};
};

struct ColouredPiece {
  std::size_t line = 0;  // index of the line it belongs to
  int colour = 0;
  std::string text;
};

class RecordingReportStream : public ReportStream {
 public:
  bool colour = true;
  // The reader leaves after taking this many lines: the next one finds it
  // gone (0: never).
  std::size_t readerLeavesAfter = 0;
  // Writes fail once this many lines are written, as on a full disk (0: from
  // the first; none: never).
  std::optional<std::size_t> writesFailAfter;
  // Called at every wait with its length; returning false stops the run as a
  // signal would. Without it, a run stops at its 100th wait.
  std::function<bool(int milliseconds)> onWait;

  std::vector<std::string> lines;
  std::vector<ColouredPiece> coloured;
  std::vector<int> waits;
  bool stopsOnSignals = false;
  // With a file to replace: its path, and each report as it replaced it.
  std::string file;
  std::vector<std::string> files;

  bool ShowsColour() const override { return colour; }
  void Write(std::string_view utf8) override { current_.append(utf8); }
  void WriteInColour(std::uint8_t colour, std::string_view utf8) override;
  bool EndLine() override;
  bool EndReport() override;
  void ReplaceFileEachReport(const std::string& path) override { file = path; }
  bool Failed() const override { return failed_; }
  void StopOnSignals() override { stopsOnSignals = true; }
  bool Wait(int milliseconds) override;
  bool StopAsked() const override { return stopped_ || gone_ || failed_; }

 private:
  std::string current_;
  std::string report_;
  bool stopped_ = false;
  bool gone_ = false;
  bool failed_ = false;
};

// Standard error of a fake platform: every line told.
class RecordingNotes : public Notes {
 public:
  std::vector<Text> lines;
  void Tell(const Text& line) override { lines.push_back(line); }
};

}  // namespace tarvole::testing
