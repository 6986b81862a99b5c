#pragma once
// Mounts that a helper is stuck in, remembered from one run to the next. A
// helper stuck in the kernel (a dead FUSE or NFS server) cannot be killed; it
// outlives its run, and a next run that asked the same mount would leave one
// more. So a run writes the mount and the helper down as soon as a helper has
// held a question on it for a while (before it could be killed itself), and
// crosses it out if the answer comes after all; the next runs, while that
// helper is still there, take the mount for stuck at once: no wait, no new
// process. Entries whose helper has gone are dropped.
//
// The record is a small file in a private directory of the user's own: the
// first of $XDG_RUNTIME_DIR, /run/user/<uid>, and a directory "tarvole" made
// under $XDG_CACHE_HOME or ~/.cache. A directory or file that is not the
// user's, not private, or a link (a trailing slash included) is never read,
// written or followed; a cache directory others may write to is not used.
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
  // The run that wrote it down: a run does not read its own entries back.
  pid_t owner = -1;
  std::uint64_t ownerStart = 0;
};

class StuckRecord {
 public:
  // The record at `path`, in a directory that must be the user's own and
  // private; "" keeps no record.
  explicit StuckRecord(std::string path);

  // The user's record (its directory made when it is first written); "" when
  // the user has no private place for it.
  static std::string DefaultPath();
  // The user's record, its place found when it is first read or written: a
  // read opens the places in turn and vets what it opened, so that a place
  // that is not there costs one failed open; a write vets them first
  // (DefaultPath).
  static StuckRecord UsersOwn();
  // The same, for a caller that already knows its effective user id.
  static StuckRecord UsersOwn(uid_t owner);

  // The mounts whose helper is still there, written by other runs.
  std::vector<StuckMount> Load() const;
  // Writes one more down for this run (dropping those whose helper has gone);
  // false when the record cannot be had or is not the user's.
  bool Add(StuckMount mount) const;
  // Crosses out the entry of this helper: its question came back.
  bool Remove(pid_t helper) const;

  // "" when it keeps none, or, for the user's own, while its place is not
  // known yet.
  const std::string& Path() const { return path_; }

 private:
  StuckRecord() = default;
  bool Rewrite(const StuckMount* added, pid_t removed) const;
  // The user's own record found by opening its places (see UsersOwn): the
  // directory's descriptor, its place taken as the record's; -1 when none is
  // there.
  int OpenUsersPlace() const;
  void Place(std::string path) const;

  // The user's own, its place still to be found.
  mutable bool usersOwn_ = false;
  uid_t owner_ = 0;  // the user whose own it is
  mutable std::string path_;
  mutable std::string directory_, name_;
};

// When a process started (field 22 of /proc/<pid>/stat, in clock ticks since
// boot); 0 when it is not there or cannot be known, or, with `livingOnly`,
// when it has ended and waits to be reaped.
std::uint64_t ProcessStartTime(pid_t pid, bool livingOnly = false);

// The path without the slashes it ends with ("/" stays "/").
std::string WithoutTrailingSlashes(std::string path);

}  // namespace tarvole
