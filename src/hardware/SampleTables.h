// The sampling tables of a dark or a scan: up to four intervals, each
// integrating a fixed number of converter conversions per sample.
#pragma once

#include <cstdint>

#include "config/InterfaceState.h"
#include "config/ModeSettings.h"

namespace uv {

struct Program;

// T(k, f), interval k = 1..4, field f = 1..4: first conversion, last
// conversion, conversions per sample, samples before the interval.
struct SampleTable {
  IndexedArray<int32_t, 1, 16> cells;
  int32_t& operator()(int k, int f) { return cells((k - 1) * 4 + f); }
  int32_t operator()(int k, int f) const { return cells((k - 1) * 4 + f); }
};

// count receives the number of samples the table describes.
void BuildDarkTable(Program& p, SampleTable& table, int16_t& count);
// Also sets IntervalPeriod2..IntervalPeriod4 of the state.
void BuildScanTable(Program& p, InterfaceState& state, SampleTable& table, int16_t& count);
// The samples of a scan at these settings, the count BuildScanTable gives
// (what SpectSize becomes at start-up, once the settings are checked).
int16_t ScanSampleCount(const ModeSettings& settings);

}  // namespace uv
