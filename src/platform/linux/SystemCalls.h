#pragma once
// The few loops every system call of the host needs, written once: a call that a
// signal interrupted is made again, and a write goes on until every byte is out.
// Safe in a signal handler and in a helper process: no allocation, no locks.
#include <cerrno>
#include <cstddef>

#include <poll.h>
#include <unistd.h>

namespace tarvole {

// Makes the call again for as long as it fails with EINTR; returns its last result.
template <typename Call>
auto RetryOnInterrupt(Call call) noexcept -> decltype(call()) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// Every byte to fd, waiting where a non-blocking fd is full. False once the
// other end is gone or refuses, with errno saying why.
inline bool WriteAll(int fd, const char* bytes, std::size_t length) noexcept {
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace tarvole
