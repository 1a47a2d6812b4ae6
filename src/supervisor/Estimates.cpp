#include "supervisor/Estimates.h"

#include <cmath>
#include <cstdint>

#include "program/Program.h"

namespace uv {
namespace {

// Seconds of sampling for the index list: each interval's span of samples
// times its conversions per sample times its conversion period. The span
// times the cycle count is a whole number of conversions; it is formed in 32
// bits, because settings such as 100 samples of 400 conversions exceed the
// 16-bit range.
float SamplingSeconds(const IndexedArray<int16_t, 1, 4>& index,
                      const IndexedArray<int16_t, 1, 4>& cycles, const float (&period)[4]) {
  float milliseconds = 0.0f;
  int32_t previous = 0;
  for (int k = 1; k <= 4; ++k) {
    const int32_t span = static_cast<int32_t>(index(k)) - previous;
    previous = index(k);
    if (cycles(k) == 0) continue;
    const int32_t conversions = span * static_cast<int32_t>(cycles(k));
    milliseconds += static_cast<float>(conversions) * period[k - 1];
  }
  return milliseconds / 1000.0f;
}

}  // namespace

float EstimateRunDuration(const Program& p, const InterfaceState& state) {
  const ModeSettings& s = p.settings;
  const float period[4] = {state.ConversionPeriod, state.IntervalPeriod2, state.IntervalPeriod3,
                           state.IntervalPeriod4};
  const float scan = SamplingSeconds(s.IntIndex, s.IntCycles, period);
  const float dark = SamplingSeconds(s.DarkIndex, s.IntCycles, period);
  const float darksAndSettling = 2.0f * (s.PTime + dark);
  // Any FwdOnly other than 0 makes one forward scan, so the estimate counts
  // one, as the run does.
  if (s.FwdOnly != 0) return darksAndSettling + scan;
  return darksAndSettling + 2.0f * scan;
}

float GapDividingHour(float minutes) {
  if (!(minutes > 0.0f)) return minutes;
  const float perHour = std::floor(60.0f / minutes);
  if (perHour < 1.0f) return 60.0f;
  return 60.0f / perHour;
}

}  // namespace uv
