// The console's event handlers as one interface. The Qt window and the
// virtual station's scripted operator both deliver the operator's actions and
// the timer ticks through it, so the program cannot tell them apart.
#pragma once

#include "console/ConsoleModel.h"

namespace uv {

class ConsoleEvents {
 public:
  virtual ~ConsoleEvents() = default;
  // Window loaded: the screen size in twips, for centring the window.
  virtual void Loaded(int screenWidth, int screenHeight) = 0;
  virtual void Activated() = 0;
  // The window's outer width changed (twips).
  virtual void Resized(int width) = 0;
  // A button or menu item was clicked.
  virtual void Click(Control& control) = 0;
  virtual void DoubleClick(Control& control) = 0;
  virtual void TimerTick(Control& timer) = 0;
  // Window closing or File > Exit: ends the program at once.
  virtual void Unload() = 0;
};

// Takes every event and does nothing: for a window shown without a program
// behind it (screenshots, chart tests).
class IgnoredConsoleEvents : public ConsoleEvents {
 public:
  void Loaded(int, int) override {}
  void Activated() override {}
  void Resized(int) override {}
  void Click(Control&) override {}
  void DoubleClick(Control&) override {}
  void TimerTick(Control&) override {}
  void Unload() override {}
};

}  // namespace uv
