// The wall between the program's handlers and Qt's event dispatch. Every
// handler call the window makes from a slot or an event override goes through
// Run(): an exception (uv::ProgramEnd above all) must not unwind through Qt,
// so it is kept here, the event loops are asked to return, and whoever pumps
// events or waits in exec() takes it back with RethrowPending().
#pragma once

#include <exception>
#include <functional>

namespace uv {

class EventBoundary {
 public:
  // Calls `call`. Its exception is held, the first one only, and the
  // application is asked to leave its event loop. While one is held, further
  // calls are skipped: the program is on its way out and runs no more handlers.
  void Run(const std::function<void()>& call) noexcept;

  bool HasPending() const { return static_cast<bool>(pending_); }
  // Rethrows the held exception and forgets it; does nothing when none is held.
  void RethrowPending();

 private:
  std::exception_ptr pending_;
};

}  // namespace uv
