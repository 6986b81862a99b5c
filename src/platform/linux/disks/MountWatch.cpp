#include "platform/linux/disks/MountWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/disks/MountTable.h"

namespace tarvole {

MountWatch::MountWatch() : fd_(open(kLiveMountTable, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
  // Something else put in the table's place (a FIFO) is not watched.
  struct stat st {};
  if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd_);
    fd_ = -1;
  }
}

MountWatch::~MountWatch() {
  if (fd_ >= 0) close(fd_);
}

bool MountWatch::Changed() {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLPRI, 0};
  // The kernel clears the flag as it reports it, so each change is seen once.
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0;
}

}  // namespace tarvole
