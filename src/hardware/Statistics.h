// The statistics of a run: mean and population standard deviation of a
// series, of the four sample ranges of a dark, and of the auxiliary channels
// of a scan.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "config/InterfaceState.h"
#include "config/ModeSettings.h"

namespace uv {

// One series' mean and population standard deviation.
struct SeriesStat {
  float mean = 0.0f;
  float std = 0.0f;
};

// The four ranges of a dark: 1..DarkIndex1, DarkIndex1+1..DarkIndex2, ...
struct DarkStatistics {
  IndexedArray<SeriesStat, 1, 4> range;
};

// Channel 1 EHT, 2 diode, 3 temperature (all scaled), 4..7 plain inputs.
// Channels above 7 have no slot.
struct ChannelStatistics {
  IndexedArray<SeriesStat, 1, 7> channel;
};

// AuxBuffer(sample, channel), both counted from 1.
using AuxReader = std::function<double(int sample, int channel)>;

// series[0..n-1] holds x(1)..x(n), n >= 1. The sums run around the mid-value
// of the end points to keep them small; a non-positive variance gives std 0.
void SeriesStatistics(std::span<const float> series, int n, float& mean, float& std);

// Statistics of buffer(lo+1)..buffer(hi), where buffer[0] holds index 1;
// mean and std are 0 when hi < 1.
void RangeStatistics(std::span<const double> buffer, int16_t lo, int16_t hi, float& mean,
                     float& std);

// The dark's four ranges, with the DarkIndex settings as they stand (a range
// whose index is 0 gives 0 and 0).
DarkStatistics DarkRangeStatistics(const ModeSettings& settings, std::span<const double> signal);

// The channel statistics of a scan over samples 1..count: EHT x EHTDivision,
// diode x 1000, temperature x 100 + TempOffset, channels 4..AuxChns as read.
ChannelStatistics ScanChannelStatistics(const ModeSettings& settings, const AuxReader& aux,
                                        int16_t count);

// The EHT monitor during the no-EHT dark: channel 1 x EHTDivision over
// samples 1..count.
SeriesStat DarkEHTStatistics(const ModeSettings& settings, const AuxReader& aux, int16_t count);

}  // namespace uv
