/*
 * Sends state messages through sd_notify, with the environment read once at construction to decide
 * whether the other methods send anything.
 */
#include "service/ServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

namespace uv {

ServiceNotifier::ServiceNotifier() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  listening_ = socket != nullptr && *socket != '\0';
  uint64_t usec = 0;
  // The interval comes in microseconds: 30000000 becomes 30 seconds.
  if (listening_ && sd_watchdog_enabled(0, &usec) > 0) {
    watchdogSeconds_ = static_cast<double>(usec) * 1e-6;
  }
}

void ServiceNotifier::Ready() {
  if (listening_) sd_notify(0, "READY=1");
}

void ServiceNotifier::Alive(double nowSeconds) {
  // pinged_ lets the first ping through whatever the clock reads.
  if (!listening_ || (pinged_ && nowSeconds - lastPing_ < 1.0)) return;
  pinged_ = true;
  lastPing_ = nowSeconds;
  sd_notify(0, "WATCHDOG=1");
}

void ServiceNotifier::Status(const std::string& line) {
  if (!listening_ || line == status_) return;
  // Keeps the line as given, before line breaks become spaces, so that the comparison above
  // recognises a repeat.
  status_ = line;
  // One line: the manager takes the text up to the first line break.
  std::string text = "STATUS=";
  for (const char ch : line) text += ch == '\n' || ch == '\r' ? ' ' : ch;
  sd_notify(0, text.c_str());
}

void ServiceNotifier::Stopping() {
  if (listening_) sd_notify(0, "STOPPING=1");
}

}  // namespace uv
