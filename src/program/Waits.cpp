#include "program/Waits.h"

#include <algorithm>
#include <cmath>

#include "program/Program.h"

namespace uv {
namespace {

void Wait(Program& p, float seconds, bool answerHaltAndMains) {
  const float start = static_cast<float>(p.station.ReadClock().secondsSinceMidnight);
  const double startContinuous = p.station.MonotonicSeconds();
  for (;;) {
    float elapsed = static_cast<float>(p.station.ReadClock().secondsSinceMidnight) - start;
    if (elapsed < 0) elapsed += 86400.0f;
    // The time of day shows less than a day: whole days come from the
    // continuous clock, which agrees with it on the rest.
    const double continuous = p.station.MonotonicSeconds() - startContinuous;
    const double total =
        elapsed + 86400.0 * std::nearbyint((continuous - static_cast<double>(elapsed)) / 86400.0);
    if (!(seconds > total)) return;
    if (answerHaltAndMains && (OperatorHalt(p) || !MainsPowerOn(p))) return;
    if (total > 0.2f) {
      p.station.Sleep(100);
      p.station.PumpEvents();
    } else {
      // The first fifth of a second is polled: sleep in the event loop
      // until an event or the end of that fifth (or of the wait).
      p.station.AwaitEvents(std::min(static_cast<double>(seconds), 0.2) - total);
    }
  }
}

}  // namespace

void WaitSeconds(Program& p, float seconds) { Wait(p, seconds, false); }

void WaitInRun(Program& p, float seconds) { Wait(p, seconds, true); }

}  // namespace uv
