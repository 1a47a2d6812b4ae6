/*
 * Parks a handler's exception in pending_ until a caller outside Qt's dispatch rethrows it.
 */
#include "console/qt/EventBoundary.h"

#include <QCoreApplication>

namespace uv {

void EventBoundary::Run(const std::function<void()>& call) noexcept {
  if (pending_) return;
  try {
    call();
  } catch (...) {
    pending_ = std::current_exception();
    QCoreApplication::exit(0);
  }
}

void EventBoundary::RethrowPending() {
  if (!pending_) return;
  std::exception_ptr held = pending_;
  // Cleared before the throw, or Run() would skip every later call.
  pending_ = nullptr;
  std::rethrow_exception(held);
}

}  // namespace uv
