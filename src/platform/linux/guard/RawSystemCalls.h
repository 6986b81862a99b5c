#pragma once
// System calls made straight to the kernel, for code that runs in a helper
// sharing the program's memory: such a helper must not touch errno (it is the
// program's, at the same address), allocate, or take a library lock. Each call
// returns what the kernel returns: a result, or -errno.
//
// Where the inline form is not written for the processor, or under the
// sanitizers (whose run-time wants every process to itself), helpers are
// forked instead and these go through syscall(2), which a fork may use.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#if (defined(__x86_64__) || defined(__aarch64__)) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define TARVOLE_SHARED_HELPERS 1
#else
#define TARVOLE_SHARED_HELPERS 0
#endif

namespace tarvole::raw {

// Helpers that share the program's memory can be started here.
inline constexpr bool kSharedHelpers = TARVOLE_SHARED_HELPERS != 0;

inline long Call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
#if TARVOLE_SHARED_HELPERS && defined(__x86_64__)
  long result;
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  register long r9 __asm__("r9") = f;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                   : "rcx", "r11", "memory");
  return result;
#elif TARVOLE_SHARED_HELPERS && defined(__aarch64__)
  register long x8 __asm__("x8") = number;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x3 __asm__("x3") = d;
  register long x4 __asm__("x4") = e;
  register long x5 __asm__("x5") = f;
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5) : "memory");
  return x0;
#else
  const long result = syscall(number, a, b, c, d, e, f);
  return result < 0 ? -errno : result;
#endif
}

template <typename T>
long Arg(T* pointer) {
  return reinterpret_cast<long>(pointer);
}

[[noreturn]] inline void ExitProcess(int status) {
  for (;;) Call(SYS_exit, status);
}

}  // namespace tarvole::raw
