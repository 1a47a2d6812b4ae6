// Two numbers the supervisor derives from the settings: the expected length
// of a whole run (which places the run centre) and a time gap rounded so that
// it divides the hour.
#pragma once

#include "config/InterfaceState.h"

namespace uv {

struct Program;

// Expected duration of a whole run in seconds: two darks and the settling
// time PTime twice, and one forward scan or a reverse and a forward scan.
float EstimateRunDuration(const Program& p, const InterfaceState& state);

// 60 / floor(60 / minutes) in 32-bit floats, so the gap divides the hour:
// 7 gives 7.5, 25 gives 30, 45 gives 60. A gap above 60 minutes gives 60 (one
// run an hour). Zero or negative gaps are returned unchanged.
float GapDividingHour(float minutes);

}  // namespace uv
