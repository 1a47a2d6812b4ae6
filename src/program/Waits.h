// The program's waits: they keep the window alive by pumping events and
// measure on the time-of-day clock, across midnight and across whole days.
#pragma once

namespace uv {

struct Program;

// Spins with event pumping for the first 0.2 s, then sleeps 100 ms per pass,
// so a longer wait overshoots by up to about 100 ms. A wait of a day or more
// ends when it should (the whole days are counted on the continuous clock),
// and one of no length, a negative length or NaN ends at once.
void WaitSeconds(Program& p, float seconds);

// The same for a wait of a run whose length comes from the settings (the
// PMT settling, the EHT-off settling): it also ends as soon as the operator
// halts the run or mains power fails, so no setting can hold a run beyond
// the operator's reach.
void WaitInRun(Program& p, float seconds);

}  // namespace uv
