#pragma once
// SIGALRM every 20 ms for as long as the object lives, with a handler that
// restarts calls, as the terminal's window-change signals may arrive: a wait with
// a deadline must not start over at each one.
#include <signal.h>
#include <sys/time.h>

namespace tarvole::testing {

class SignalStorm {
 public:
  SignalStorm() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    action.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &action, &previous_);
    const itimerval every{{0, 20000}, {0, 20000}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~SignalStorm() { Stop(); }
  SignalStorm(const SignalStorm&) = delete;
  SignalStorm& operator=(const SignalStorm&) = delete;

  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ {};
  bool stopped_ = false;
};

}  // namespace tarvole::testing
