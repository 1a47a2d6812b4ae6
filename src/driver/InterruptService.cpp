#include "driver/InterruptService.h"

#include <cstddef>
#include <limits>

namespace uv {
namespace {

int32_t Wrapped(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace

InterruptService::InterruptService(PortAccess& port) : port_(port) {
  (void)port_;  // the counting service below does no port traffic
}

void InterruptService::Attach(int32_t ringLength) {
  n_ = ringLength > 0 ? ringLength : 0;
  shared_.assign(static_cast<size_t>(13) * static_cast<size_t>(n_), 0);
  counters_ = ServiceCounters{};
}

int32_t InterruptService::RingLength() const { return n_; }

int32_t* InterruptService::Shared() { return shared_.data(); }

const int32_t* InterruptService::Shared() const { return shared_.data(); }

void InterruptService::TableWritten(int32_t first, int32_t last) {
  if (first <= 8 && last >= 8) {
    counters_.ringPointer = 0;
    counters_.intOverlap = 0;
  }
}

// Counts only: the port traffic of a conversion is the service's own work.
void InterruptService::Serve(int32_t raised) {
  if (raised < 1) return;
  counters_.hwCounter = Wrapped(int64_t{counters_.hwCounter} + raised);
  if (shared_.size() < 18 || shared_[7] == 0) return;
  counters_.intOverlap = Wrapped(int64_t{counters_.intOverlap} + raised - 1);
  counters_.intCount = Wrapped(int64_t{counters_.intCount} + 1);
  counters_.ringPointer = Wrapped(int64_t{counters_.ringPointer} + 1);
  shared_[12] = Wrapped(int64_t{shared_[12]} + 1);
  const int32_t remaining = shared_[7];
  shared_[7] = remaining == std::numeric_limits<int32_t>::min() ? -1 : remaining - 1;
}

ServiceCounters InterruptService::Counters() const {
  ServiceCounters c = counters_;
  const int32_t remaining = shared_.size() > 7 ? shared_[7] : 0;
  c.intEnable = remaining > 0 ? remaining : (remaining < 0 ? -1 : 0);
  return c;
}

}  // namespace uv
