#pragma once
// Drive numbers as DOS counts them, 1 = A: ... 26 = Z:, and their letters. The
// program works on C: to Z:. An array kept per drive is indexed by the number
// itself: its slot 0 stands for no drive.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarvole {

using DriveNumber = std::uint8_t;

inline constexpr DriveNumber kFirstDrive = 3;   // C:, the first drive the program looks at
inline constexpr DriveNumber kLastDrive = 26;   // Z:
inline constexpr int kDriveCount = kLastDrive - kFirstDrive + 1;
inline constexpr std::size_t kDriveSlots = kLastDrive + 1;

template <typename T>
using PerDrive = std::array<T, kDriveSlots>;

// A: to Z:.
constexpr bool IsDriveNumber(int drive) { return drive >= 1 && drive <= kLastDrive; }

// The upper-case letter of a drive (1 gives 'A').
constexpr char DriveLetter(int drive) { return static_cast<char>('A' - 1 + drive); }

// The drive of an upper-case letter; nothing for any other byte.
constexpr std::optional<DriveNumber> DriveOfLetter(char letter) {
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return static_cast<DriveNumber>(letter - 'A' + 1);
}

// A drive number counted from 0 (0 = A:, as DOS services give it in a register)
// made the usual one; nothing past Z:.
constexpr std::optional<DriveNumber> DriveFromZeroBased(int drive0) {
  if (drive0 < 0 || drive0 >= kLastDrive) return std::nullopt;
  return static_cast<DriveNumber>(drive0 + 1);
}

}  // namespace tarvole
