// Moving both gratings to a wavelength and holding the motors at their
// present position with endless interrupts, so the converters keep sampling.
#pragma once

#include "config/InterfaceState.h"

namespace uv {

struct Program;

void StartFreeRun(Program& p, InterfaceState& state);

}  // namespace uv
