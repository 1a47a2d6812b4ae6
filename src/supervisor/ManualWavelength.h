// Run option 6: no runs; the operator drives both gratings to a typed
// wavelength, always approached from below, while the signal monitor keeps
// showing the detector signal.
#pragma once

#include "config/InterfaceState.h"
#include "supervisor/Outcome.h"

namespace uv {

struct Program;

// outcome: Continue back to the option selection, Exit on Stop, ReStart
// when mains power failed.
void ManualWavelength(Program& p, InterfaceState& state, SupervisorOutcome& outcome);

}  // namespace uv
