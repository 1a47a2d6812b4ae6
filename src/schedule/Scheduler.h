// The run scheduler: every 200 ms it places the run centre half a run ahead,
// applies the chosen criterion and raises RunDue in its shared copy of the
// state record. It and the supervisor share no fields; they exchange whole
// records only.
#pragma once

#include "config/InterfaceState.h"

namespace uv {

struct Program;

// Write copies the record into the shared copy; Read copies the shared copy
// into the record.
enum class ScheduleDirection { Write, Read };

void ExchangeSchedule(Program& p, ScheduleDirection direction, InterfaceState& record);

// Places the run centre half the expected run duration ahead of now, with
// its sun angles, and shows them while no run is due.
void UpdateRunCentre(Program& p, InterfaceState& record);

// Applies the run criterion of the record: shows the summary and the next
// run's time or angle, and raises RunDue when a run should start now. A
// trigger needs two evaluations: the first after arming was cleared only
// stores the targets.
void ScheduleNextRun(Program& p, InterfaceState& record);

// The body of the 200 ms timer: the centre, then (while no run is due) the
// criterion, written back to the shared copy.
void ScheduleTick(Program& p);

}  // namespace uv
