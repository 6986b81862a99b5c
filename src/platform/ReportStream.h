#pragma once
// Standard output taken as it is, line by line, for the reports that are not the
// drawn screen (the drive map, the survey as JSON, the check, the metrics):
// bytes pass unchanged, so the lines are UTF-8, and colour shows only where a
// colour terminal is there to show it. Or, asked for, a file that each report
// replaces whole.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvole {

class ReportStream {
 public:
  virtual ~ReportStream() = default;

  // Whether WriteInColour shows its colour.
  virtual bool ShowsColour() const = 0;
  // Pieces of the current line.
  virtual void Write(std::string_view utf8) = 0;
  // `colour` is a text colour of the table (0 ... 15); the piece is plain
  // where colour does not show.
  virtual void WriteInColour(std::uint8_t colour, std::string_view utf8) = 0;
  // Ends the line and sends it. False once the reader has gone or a write
  // has failed.
  virtual bool EndLine() = 0;
  // Ends one report: what it wrote goes out whole. False as EndLine.
  virtual bool EndReport() { return !Failed() && !StopAsked(); }

  // From now on every report replaces the file at `path` (UTF-8) whole, the
  // old one or the new one being there at every moment, instead of going to
  // standard output; a report that cannot be written leaves the old file.
  virtual void ReplaceFileEachReport(const std::string& path) = 0;

  // A write has failed (standard output or the file: a full disk, a closed
  // descriptor, no permission...), and the stream has said so on standard
  // error. A reader that leaves is no failure.
  virtual bool Failed() const = 0;

  // From now on SIGINT and SIGTERM ask the program to stop instead of ending
  // it.
  virtual void StopOnSignals() = 0;
  // Waits `milliseconds`, less when a stop is asked or the reader goes away.
  // False when the program is to stop.
  virtual bool Wait(int milliseconds) = 0;
  // A stop has been asked, the reader has gone, or a write has failed.
  virtual bool StopAsked() const = 0;
};

}  // namespace tarvole
