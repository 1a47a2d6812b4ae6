// The console's event handlers for one program. They only set the operator
// slots, change the display, tick the timers' work, or end the program; the
// Start button's handler is the one that runs the supervisor.
#pragma once

#include "console/ConsoleEvents.h"

namespace uv {

struct Program;

class ConsoleHandlers : public ConsoleEvents {
 public:
  explicit ConsoleHandlers(Program& program) : p_(program) {}

  void Loaded(int screenWidth, int screenHeight) override;
  // Operation starts by itself: the window calls this once it is first on
  // screen after its first show or activation. Only the first call runs the
  // Start button's handler.
  void Activated() override;
  void Resized(int width) override;
  void Click(Control& control) override;
  void DoubleClick(Control& control) override;
  void TimerTick(Control& timer) override;
  // Closes the driver, stops both timers and ends the program at once.
  void Unload() override;

 private:
  Program& p_;
  bool activated_ = false;
};

}  // namespace uv
