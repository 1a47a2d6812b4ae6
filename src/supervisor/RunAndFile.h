// A due run from its measurement to its filing: the one place where the
// measurement run and the data files meet. Called by the supervisor's
// waiting loop.
#pragma once

#include "config/InterfaceState.h"

namespace uv {

struct Program;

// Measures the due run into a new, zero-filled record, files it and reports
// it; leaves the run's result code in LastResultCode.
void RunAndFile(Program& p, InterfaceState& state);

}  // namespace uv
