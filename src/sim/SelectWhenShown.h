// The operator's choice of run option and source, made every time the option
// panels show, after a restart too: the panels are watched until they go,
// then until they come again. uvsim's --select and the planner's measuring
// runs press the same buttons.
#pragma once

#include <string>

#include "sim/VirtualStation.h"

namespace uv {

class SelectWhenShown {
 public:
  SelectWhenShown(VirtualStation& station, int run, int source)
      : station_(station), run_(run), source_(source) {
    Arm();
  }
  SelectWhenShown(const SelectWhenShown&) = delete;
  SelectWhenShown& operator=(const SelectWhenShown&) = delete;

 private:
  void Arm() {
    station_.When(VirtualStation::Visible("Frame_RunOption"), [this](ScriptedOperator& op) {
      op.Click("Command_Source(" + std::to_string(source_) + ")");
      op.Click("Command_RunOption(" + std::to_string(run_) + ")");
      const auto shown = VirtualStation::Visible("Frame_RunOption");
      station_.When([shown](const ConsoleModel& c) mutable { return !shown(c); },
                    [this](ScriptedOperator&) { Arm(); });
    });
  }

  VirtualStation& station_;
  const int run_;
  const int source_;
};

}  // namespace uv
