// Tells a service manager how the program fares, when one started it with a
// notification socket: ready once operation has begun, a watchdog ping at
// the scheduler's ticks (at most one a second), a one-line status, and
// stopping at the end. Without a service manager every call does nothing.
#pragma once

#include <cstdint>
#include <string>

namespace uv {

class ServiceNotifier {
 public:
  ServiceNotifier();

  // True when a service manager listens (NOTIFY_SOCKET is set).
  bool Listening() const { return listening_; }
  // The watchdog interval the manager asked for, in seconds; 0 for none.
  double WatchdogSeconds() const { return watchdogSeconds_; }

  void Ready();
  // A sign of life: sent when at least a second has passed since the last,
  // by the monotonic clock given in seconds.
  void Alive(double nowSeconds);
  // The line the manager shows for the service ("waiting for next run").
  void Status(const std::string& line);
  void Stopping();

 private:
  bool listening_ = false;
  double watchdogSeconds_ = 0;
  bool pinged_ = false;
  double lastPing_ = 0;
  std::string status_;
};

}  // namespace uv
