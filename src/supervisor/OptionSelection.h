// Choosing the run criterion and the light source: the operator presses one
// button of each panel (or the settings RunOption and SourceOption name them
// at the first selection after a start), the interval of a timed series is
// read from its box, the lamp and experimental sources lead into the
// calibration entry, and the choice is stored in the state record.
#pragma once

#include "config/InterfaceState.h"
#include "supervisor/Outcome.h"

namespace uv {

struct Program;

// outcome: Continue when a selection was completed, Exit on Stop, ReStart
// when mains power failed. first is cleared after a completed selection.
void SelectOptions(Program& p, InterfaceState& state, bool& first, SupervisorOutcome& outcome);

// Reads Text_SepMin into SepMinutes.
void ReadSepMinutes(Program& p, InterfaceState& state);

}  // namespace uv
