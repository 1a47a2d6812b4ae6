#include "program/Waits.h"

#include <algorithm>

#include "program/Program.h"

namespace uv {
namespace {

RunWaitEnd Wait(Program& p, float seconds, bool answerHaltAndMains) {
  const double start = p.station.MonotonicSeconds();
  for (;;) {
    const double elapsed = p.station.MonotonicSeconds() - start;
    if (!(seconds > elapsed)) return RunWaitEnd::Elapsed;
    if (answerHaltAndMains) {
      if (!MainsPowerOn(p)) return RunWaitEnd::MainsFailed;
      if (OperatorHalt(p)) return RunWaitEnd::Halted;
    }
    if (elapsed > 0.2) {
      p.station.Sleep(100);
      p.station.PumpEvents();
    } else {
      // The first fifth of a second is polled: sleep in the event loop
      // until an event or the end of that fifth (or of the wait).
      p.station.AwaitEvents(std::min(static_cast<double>(seconds), 0.2) - elapsed);
    }
  }
}

}  // namespace

void WaitSeconds(Program& p, float seconds) { Wait(p, seconds, false); }

RunWaitEnd WaitInRun(Program& p, float seconds) { return Wait(p, seconds, true); }

}  // namespace uv
