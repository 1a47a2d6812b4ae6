/*
 * Polls the station's clock and pumps events until the requested seconds have passed.
 */
#include "hardware/Waits.h"

#include "supervisor/Program.h"

namespace uv {

void WaitSeconds(Program& p, float seconds) {
  const float start = static_cast<float>(p.station.ReadClock().secondsSinceMidnight);
  for (;;) {
    float elapsed = static_cast<float>(p.station.ReadClock().secondsSinceMidnight) - start;
    // A start of 86399 and a reading of 1 give -86398, which becomes 2.
    if (elapsed < 0) elapsed += 86400.0f;
    if (elapsed >= seconds) return;
    if (elapsed > 0.2f) p.station.Sleep(100);
    p.station.PumpEvents();
  }
}

}  // namespace uv
