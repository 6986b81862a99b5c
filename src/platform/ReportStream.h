#pragma once
// Standard output taken as it is, line by line, for the reports that are not the
// drawn screen (the drive map, the survey as JSON): bytes pass unchanged, so the
// lines are UTF-8, and colour shows only where a colour terminal is there to
// show it.
#include <cstdint>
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
  // Ends the line and sends it. False once the reader has gone.
  virtual bool EndLine() = 0;

  // From now on SIGINT and SIGTERM ask the program to stop instead of ending
  // it.
  virtual void StopOnSignals() = 0;
  // Waits `milliseconds`, less when a stop is asked or the reader goes away.
  // False when the program is to stop.
  virtual bool Wait(int milliseconds) = 0;
  // A stop has been asked, or the reader has gone.
  virtual bool StopAsked() const = 0;
};

}  // namespace tarvole
