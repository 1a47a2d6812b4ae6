// SIGINT and SIGTERM as a request to end, for a program that must end
// cleanly when a person interrupts it or a service manager stops it. The
// signals are blocked in every thread and taken by one thread of their own,
// which sets the flag and calls the handler there (not in a signal
// context); a second signal ends the process at once, for a program that
// did not end after the first. Make it first in main, before any other thread starts, so that
// every thread inherits the blocked signals.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace uv {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Called on the signal thread when the first stop signal arrives; it must
  // not wait on this object. Once OnStop returns, the handler before is not
  // running and will not run.
  void OnStop(std::function<void(int signal)> handler);
  bool Requested() const { return requested_.load(); }
  // The signal that asked to stop; 0 while none has.
  int Signal() const { return signal_.load(); }
  // Blocks until a stop signal has arrived.
  void Wait();

 private:
  void Take();

  std::atomic<bool> requested_{false};
  std::atomic<int> signal_{0};
  std::atomic<bool> closing_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::function<void(int)> handler_;
  std::thread thread_;
};

}  // namespace uv
