// The program's waits: they keep the window alive by pumping events and
// count elapsed time on the station's continuous clock, so neither midnight
// nor a step of the time of day (daylight saving, a clock set by hand)
// lengthens or shortens them.
#pragma once

namespace uv {

struct Program;

// Spins with event pumping for the first 0.2 s, then sleeps 100 ms per pass,
// so a longer wait overshoots by up to about 100 ms. One of no length, a
// negative length or NaN ends at once.
void WaitSeconds(Program& p, float seconds);

// How a wait of a run ended.
enum class RunWaitEnd {
  Elapsed,      // the time asked for has passed
  Halted,       // the operator halted the run
  MainsFailed,  // the UPS reports that mains power is lost
};

// The same for a wait of a run whose length comes from the settings (the
// PMT settling, the EHT-off settling): it also ends as soon as mains power
// fails or the operator halts the run, so no setting can hold a run beyond
// the operator's reach or measure through a power failure. Mains is looked
// at first.
[[nodiscard]] RunWaitEnd WaitInRun(Program& p, float seconds);

}  // namespace uv
