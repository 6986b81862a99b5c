#pragma once
// What the host can tell of the filesystem behind a drive letter beyond what the
// DOS services ask: where it is, what it is, where it comes from, its label as
// the filesystem holds it, and whether it has stopped answering. For the drive
// map and the machine-readable survey. Strings here are the host's own bytes
// (UTF-8 as a rule, though nothing guarantees it), never code page 437.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvole {

enum class DriveState {
  NoLetter,  // no directory stands behind the letter
  Absent,    // the letter has a directory, but no filesystem answers there now
  Present,   // a mounted filesystem holds the letter's directory
  Stuck,     // present, but a question to it has not come back within the deadline
};

struct FilesystemCounts {
  std::int64_t totalBytes = 0;  // every block, reserved ones included: df's Size
  // Inodes, all and free, as df -i counts them; none where the filesystem
  // keeps no count of them.
  std::optional<std::uint64_t> files;
  std::optional<std::uint64_t> filesFree;
  bool readOnly = false;  // mounted read-only
};

struct DriveFacts {
  DriveState state = DriveState::NoLetter;
  bool fromDriveSetting = false;  // lettered by TARVOLE_DRIVES
  std::string directory;          // the letter's directory
  std::string mountPoint;         // where the filesystem that holds it is mounted
  std::string fsType;             // "ext4", "tmpfs", "fuse.sshfs", ...
  std::string source;             // "/dev/sda1", "server:/export", "tmpfs", ...
  std::string fsRoot;             // the directory of the filesystem mounted there, "/" for all of it
  // The volume label as stored; none when there is none, or it could not be read.
  std::optional<std::string> label;
  // What the filesystem said of itself when the survey measured it; none when
  // it did not answer.
  std::optional<FilesystemCounts> counts;
};

// A filesystem that could have had a letter and has none.
struct UnletteredFilesystem {
  enum class Why {
    NoLetterLeft,   // the letters up to Z: were all taken
    OtherUsersFuse, // a FUSE filesystem that answers only the user who mounted it
  };
  std::string directory;  // where it is mounted
  std::string fsType;
  std::string source;
  std::string fsRoot;
  Why why = Why::NoLetterLeft;
};

class DriveFactsSource {
 public:
  virtual ~DriveFactsSource() = default;
  // What stands behind a drive (1 = A:) as the last survey found it. Asks a
  // drive already stuck nothing, and no other question for longer than the
  // deadline.
  virtual DriveFacts DescribeDrive(std::uint8_t drive) = 0;
  // The filesystems the last survey's map could have lettered and did not, in
  // the order they would have had their letters. None with TARVOLE_DRIVES,
  // where the letters are the user's choice.
  virtual std::vector<UnletteredFilesystem> Unlettered() { return {}; }
  // Now, in local time, ISO 8601 with milliseconds and the offset from UTC:
  // "2026-12-22T17:02:50.125+01:00".
  virtual std::string LocalTimestamp() = 0;
};

}  // namespace tarvole
