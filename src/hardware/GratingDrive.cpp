#include "hardware/GratingDrive.h"

#include "supervisor/Program.h"

namespace uv {

void StartFreeRun(Program&, InterfaceState&) {
  // Not built yet: the interrupt engine does not exist, so no interrupts are
  // started and the converters are not sampled.
}

}  // namespace uv
