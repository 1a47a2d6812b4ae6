// The run scheduler: every 200 ms it places the run centre half a run ahead,
// applies the chosen criterion and raises RunDue in its shared copy of the
// state record. It and the supervisor share no fields; they exchange whole
// records only.
#pragma once

#include <string>

#include "config/InterfaceState.h"

namespace uv {

struct Program;

// "WRITE" in any letter case copies the record into the shared copy; any
// other direction copies the shared copy into the record.
void ExchangeSchedule(Program& p, const std::string& direction, InterfaceState& record);

// The body of the 200 ms timer.
void ScheduleTick(Program& p);

}  // namespace uv
