#pragma once
// Mounts that a helper is stuck in, remembered from one run to the next. A
// helper stuck in the kernel (a dead FUSE or NFS server) cannot be killed; it
// outlives its run, and a next run that asked the same mount would leave one
// more. So a run that leaves a helper stuck writes the mount and the helper
// down, and the next runs, while that helper is still there, take the mount
// for stuck at once: no wait, no new process. Entries whose helper has gone are
// dropped.
//
// The record is a small file of the user's own: in $XDG_RUNTIME_DIR, or in a
// directory of /tmp made for the user alone. A file or directory that is not
// the user's, not private, or a link is never read, written or followed.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvole {

struct StuckMount {
  std::uint64_t mountId = 0;  // as the mount table numbers it
  std::uint32_t major = 0, minor = 0;
  pid_t helper = -1;
  std::uint64_t helperStart = 0;  // the helper's start time, so that a pid used again is not taken for it
};

class StuckRecord {
 public:
  // The record at `path`; "" keeps no record.
  explicit StuckRecord(std::string path) : path_(std::move(path)) {}

  // $XDG_RUNTIME_DIR/tarvole-stuck when that directory is the user's and
  // private, else /tmp/tarvole-<uid>/stuck.
  static std::string DefaultPath();

  // The mounts whose helper is still there.
  std::vector<StuckMount> Load() const;
  // Writes one more down (dropping those whose helper has gone); false when
  // the record cannot be had or is not the user's.
  bool Add(const StuckMount& mount) const;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// When a process started (field 22 of /proc/<pid>/stat, in clock ticks since
// boot); 0 when it is not there or cannot be known.
std::uint64_t ProcessStartTime(pid_t pid);

}  // namespace tarvole
