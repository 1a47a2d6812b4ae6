// The readings and identities of a calibration run, entered by hand on the
// calibration panel for the lamp sources and the experimental source. The
// identities shown when the panel opens come from the settings; the boxes stay
// read-only until the operator presses "Manual", and "Accept Data" stores
// whatever they hold into the calibration fields of the state record.
#pragma once

#include <cstdint>

#include "config/InterfaceState.h"

namespace uv {

struct Program;

// How the entry ended: Accept after the values and the white-lamp flag were
// stored, LoggingMenu when the operator went back to the menu, Stop on the
// Start button reading "Stop", ReStart when mains power failed. Only Accept
// changes the state record.
enum class CalibrationResult { Accept, LoggingMenu, Stop, ReStart };

CalibrationResult CalibrationEntry(Program& p, InterfaceState& state, int16_t whiteLampFlag);

// Enables or disables the nine entry boxes of the calibration panel.
void EnableCalibrationEntry(Program& p, bool enabled);

}  // namespace uv
