#pragma once
// A pseudo-terminal for the terminal console's tests: the console writes to
// and reads from the slave side; a thread collects what reaches the master
// side and answers the console's cursor query as a terminal would.
#include <pty.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace tarvole::testing {

class PtyTerminal {
 public:
  // answerRow 0: the terminal does not answer cursor queries; delayMs: how
  // long its answer takes, as over a slow link.
  // syncMode: the DECRQM answer for mode 2026 (-1: the query is not answered).
  explicit PtyTerminal(int columns = 80, int rows = 25, int answerRow = 0, int answerColumn = 1, int syncMode = -1,
                       int delayMs = 0)
      : answerRow_(answerRow), answerColumn_(answerColumn), syncMode_(syncMode), delayMs_(delayMs) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ok_ = openpty(&master_, &slave_, nullptr, nullptr, &size) == 0;
    if (ok_) reader_ = std::thread([this] { Read(); });
  }
  ~PtyTerminal() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (ok_) {
      close(master_);
      close(slave_);
    }
  }
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  bool Ok() const { return ok_; }
  int Slave() const { return slave_; }
  // Keys typed at the terminal; waits while the terminal's input is full.
  void Type(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }

  // Everything received since the last call, once the output has been quiet
  // for a moment (the console's writes have returned before this is called).
  std::string Take() {
    std::string seen;
    auto quietSince = std::chrono::steady_clock::now();
    std::size_t size = Size();
    while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(60)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const std::size_t now = Size();
      if (now != size) {
        size = now;
        quietSince = std::chrono::steady_clock::now();
      }
    }
    std::lock_guard lock(mutex_);
    seen.swap(received_);
    return seen;
  }

 private:
  std::size_t Size() {
    std::lock_guard lock(mutex_);
    return received_.size();
  }
  void Read() {
    std::string window;  // the end of the output, to spot a query split across reads
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0 || (p.revents & POLLIN) == 0) continue;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      const std::string chunk(buffer, static_cast<std::size_t>(n));
      {
        std::lock_guard lock(mutex_);
        received_ += chunk;
      }
      window += chunk;
      if (syncMode_ >= 0 && window.find("\x1b[?2026$p") != std::string::npos) {
        const std::string answer = "\x1b[?2026;" + std::to_string(syncMode_) + "$y";
        (void)!write(master_, answer.data(), answer.size());
      }
      if (answerRow_ > 0 && window.find("\x1b[6n") != std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
        const std::string answer =
            "\x1b[" + std::to_string(answerRow_) + ";" + std::to_string(answerColumn_) + "R";
        (void)!write(master_, answer.data(), answer.size());
        window.clear();
      }
      if (window.size() > 16) window.erase(0, window.size() - 16);
    }
  }

  int master_ = -1, slave_ = -1;
  bool ok_ = false;
  int answerRow_, answerColumn_, syncMode_, delayMs_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread reader_;
};

}  // namespace tarvole::testing
