// The live readings of the analog-data panel between runs, from the last
// second of conversions in the input rings.
#pragma once

#include "config/InterfaceState.h"

namespace uv {

struct Program;

void MonitorSignal(Program& p, InterfaceState& state);

}  // namespace uv
