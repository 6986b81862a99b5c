#pragma once
// The DOS disk and clock services the program asks: space, volume label, current
// drive, date and time. Drives are DOS drive numbers, 1 = A: ... 26 = Z:.
#include <cstddef>
#include <cstdint>

#include "platform/Text.h"

namespace tarvole {

struct ClockDate {
  std::uint16_t year = 1980;
  std::uint16_t month = 1;    // 1 ... 12
  std::uint16_t day = 1;      // 1 ... 31
  std::uint16_t weekday = 2;  // 0 = Sunday ... 6 = Saturday
};

struct ClockTime {
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t hundredths = 0;
};

// FindFirstEntry attribute for the volume label.
inline constexpr std::uint8_t kVolumeLabelAttribute = 0x08;
// A volume label's characters, the dot of the 8.3 form left out.
inline constexpr std::size_t kLabelLength = 11;

// Whether another survey pass follows the one that begins, a moment later.
enum class PassRhythm {
  Once,       // the only pass: every drive is waited for, up to the deadline
  Repeating,  // the live monitor's: a drive slow to answer is shown at a later pass
};

class DosServices {
 public:
  virtual ~DosServices() = default;

  // Bytes available to an ordinary user; -1 for a drive that does not exist or
  // does not answer.
  virtual std::int64_t QueryFreeBytes(std::uint8_t drive) = 0;
  // Capacity in bytes; -1 likewise.
  virtual std::int64_t QueryTotalBytes(std::uint8_t drive) = 0;
  // Status 0 when an entry was found, its name (at most 12 characters, 8.3 form)
  // in `name`; otherwise a DOS error code.
  virtual int FindFirstEntry(const Text& pattern, std::uint8_t attributes, Text& name) = 0;
  // The current drive's letter, upper case; empty when no drive holds the
  // working directory.
  virtual Text QueryCurrentDrive() = 0;
  virtual ClockDate ReadClockDate() = 0;
  virtual ClockTime ReadClockTime() = 0;
  // Whether today can be that day (month 1 ... 12, day 1 ... 31): false only
  // when it surely is not, told more cheaply than ReadClockDate where the host
  // can; the date itself is ReadClockDate's.
  virtual bool TodayCanBe(std::uint16_t month, std::uint16_t day) {
    (void)month;
    (void)day;
    return true;
  }
  // Which filesystem answers for the drive, as a number the host gives it: two
  // drives show one volume exactly when their numbers are equal, and a drive's
  // number changes when another filesystem comes to stand behind it. 0 when no
  // filesystem answers there, or when the host cannot tell, as DOS could not:
  // its only identity of a volume was its label and capacity.
  virtual std::uint64_t QueryVolumeIdentity(std::uint8_t drive) {
    (void)drive;
    return 0;
  }

  // Said around each survey pass and the drawing of its table, as the console
  // is told when to show what it has: between the two, the services may
  // answer every drive from questions asked of all of them at once when the
  // pass began. Outside a pass each question is asked on its own.
  virtual void BeginSurveyPass(PassRhythm rhythm) { (void)rhythm; }
  virtual void EndSurveyPass() {}
};

}  // namespace tarvole
