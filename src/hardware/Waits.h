// The program's wait: it keeps the window alive by pumping events and
// measures on the time-of-day clock, across midnight too.
#pragma once

namespace uv {

struct Program;

// Spins with event pumping for the first 0.2 s, then sleeps 100 ms per pass,
// so a longer wait overshoots by up to about 100 ms.
void WaitSeconds(Program& p, float seconds);

}  // namespace uv
