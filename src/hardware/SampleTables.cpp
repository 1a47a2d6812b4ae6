/*
 * Turns the settings' sample indices and conversions per sample into consecutive conversion
 * ranges, for darks and scans alike. Each interval starts one conversion after the previous one
 * ends, so the rows must be filled in order.
 */
#include "hardware/SampleTables.h"

#include "program/Program.h"

namespace uv {
namespace {

// The indices are cumulative: 100 at 4 cycles, then 150 at 2, gives conversions 0 to 399 and 400
// to 499, and a count of 49 + 100 + 1 = 150.
void BuildTable(const ModeSettings& s, const IndexedArray<int16_t, 1, 4>& indices, SampleTable& t,
                int16_t& count) {
  IndexedArray<int32_t, 1, 4> d;
  IndexedArray<int32_t, 1, 4> c;
  for (int k = 1; k <= 4; ++k) {
    d(k) = indices(k);
    c(k) = s.IntCycles(k);
  }
  if (d(1) < 1) d(1) = s.SpectSize;
  if (c(1) < 1) c(1) = s.DefaultOvSamp;
  auto countAfter = [&](int k) {
    const int32_t samples = (t(k, 2) - t(k, 1)) / t(k, 3) + t(k, 4) + 1;
    count = static_cast<int16_t>(samples);
  };
  t(1, 1) = 0;
  t(1, 2) = c(1) * d(1) - 1;
  t(1, 3) = c(1);
  t(1, 4) = 0;
  countAfter(1);
  for (int k = 2; k <= 4; ++k) {
    // The first interval without cycles ends the table; later rows are not written, and count
    // keeps the last interval's total.
    if (c(k) < 1) break;
    t(k, 1) = t(k - 1, 2) + 1;
    t(k, 2) = t(k - 1, 2) + (d(k) - d(k - 1)) * c(k);
    t(k, 3) = c(k);
    t(k, 4) = d(k - 1);
    countAfter(k);
  }
}

}  // namespace

void BuildDarkTable(Program& p, SampleTable& table, int16_t& count) {
  BuildTable(p.settings, p.settings.DarkIndex, table, count);
}

void BuildScanTable(Program& p, InterfaceState& state, SampleTable& table, int16_t& count) {
  const ModeSettings& s = p.settings;
  state.IntervalPeriod2 = s.IntCycles(2) > 0 ? state.ConversionPeriod : 0.0f;
  state.IntervalPeriod3 = s.IntCycles(3) > 0 ? state.ConversionPeriod : 0.0f;
  state.IntervalPeriod4 = s.IntCycles(4) > 0 ? state.ConversionPeriod : 0.0f;
  BuildTable(s, s.IntIndex, table, count);
}

// Works on a throwaway table, so the state's interval periods stay untouched.
int16_t ScanSampleCount(const ModeSettings& settings) {
  SampleTable table;
  int16_t count = 0;
  BuildTable(settings, settings.IntIndex, table, count);
  return count;
}

}  // namespace uv
