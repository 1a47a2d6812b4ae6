#include "hardware/SignalMonitor.h"

#include "supervisor/Program.h"

namespace uv {

void MonitorSignal(Program&, InterfaceState&) {
  // Not built yet: there are no conversions to show, so the analog labels
  // keep whatever they show (empty after ClearAnalogLabels).
}

}  // namespace uv
