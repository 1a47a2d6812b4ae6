// Homing the gratings: a park search backwards to the coarse flags under
// interrupts, then creeping each motor forward under program control, one
// step per 10 ms tick, past the fine flag's edge; the phase reached plus
// the whole motor cycles of ParkError1/ParkError2 gives each grating's angle.
// The start-up calls it; the interrupts are stopped when it returns.
#pragma once

#include <cstdint>

#include "config/InterfaceState.h"

namespace uv {

struct Program;

// Creep codes: more than L steps in one stage.
constexpr int16_t kCreepLimit1 = 80;
constexpr int16_t kCreepLimit2 = 90;

// code 0: both angles set and GratingsReady = -1; otherwise the park move's
// code or 80/90, with both angles 0.
void InitialiseGratings(Program& p, InterfaceState& state, int16_t& code);

// mode 1 writes the four coil values straight into the box's coil registers
// and loads them, then reads the flags; mode 0 only reads the flags.
void FindGratingFlags(Program& p, int16_t mode, int16_t portAddress, int16_t drive, int32_t sine1,
                      int32_t cosine1, int32_t sine2, int32_t cosine2, int16_t& status);

}  // namespace uv
