/*
 * Reduces sample series to a mean and a population standard deviation. Auxiliary channels are
 * scaled into a temporary float series and dark ranges are copied out as slices, and both end in
 * SeriesStatistics. Nothing is kept between calls, and unusable input gives zeros rather than an
 * error.
 */
#include "hardware/Statistics.h"

#include <cmath>
#include <vector>

namespace uv {
namespace {

SeriesStat StatOf(const std::vector<float>& series) {
  SeriesStat s;
  SeriesStatistics(series, static_cast<int>(series.size()), s.mean, s.std);
  return s;
}

std::vector<float> ChannelSeries(const AuxReader& aux, int16_t count, int channel, double scale,
                                 double offset) {
  // A negative count is taken as 0, and the empty series then gives zeros.
  std::vector<float> series(static_cast<size_t>(count > 0 ? count : 0));
  for (int i = 1; i <= count; ++i) {
    series[static_cast<size_t>(i - 1)] = static_cast<float>(aux(i, channel) * scale + offset);
  }
  return series;
}

}  // namespace

void SeriesStatistics(std::span<const float> series, int n, float& mean, float& std) {
  mean = 0.0f;
  std = 0.0f;
  if (n < 1 || static_cast<size_t>(n) > series.size()) return;
  // The variance is the mean square about the shift, less the squared distance from shift to mean.
  // For 1, 2, 6 the shift is 3.5 and the mean 3: 14.75 / 3 - 0.25 = 4.667.
  const double shift = (static_cast<double>(series[0]) + series[static_cast<size_t>(n - 1)]) / 2;
  double sum = 0.0;
  double sumSq = 0.0;
  for (int i = 0; i < n; ++i) {
    const double x = series[static_cast<size_t>(i)];
    sum += x;
    sumSq += (x - shift) * (x - shift);
  }
  mean = static_cast<float>(sum / n);
  const double d = shift - mean;
  const float variance = static_cast<float>(sumSq / n - d * d);
  // Rounding can leave a nearly constant series with a slightly negative variance, which must not
  // reach the square root.
  std = variance > 0.0f ? std::sqrt(variance) : 0.0f;
}

void RangeStatistics(std::span<const double> buffer, int16_t lo, int16_t hi, float& mean,
                     float& std) {
  mean = 0.0f;
  std = 0.0f;
  if (hi < 1 || hi <= lo || lo < 0 || static_cast<size_t>(hi) > buffer.size()) return;
  std::vector<float> series;
  series.reserve(static_cast<size_t>(hi - lo));
  for (int i = lo + 1; i <= hi; ++i)
    series.push_back(static_cast<float>(buffer[static_cast<size_t>(i - 1)]));
  SeriesStatistics(series, hi - lo, mean, std);
}

DarkStatistics DarkRangeStatistics(const ModeSettings& settings, std::span<const double> signal) {
  DarkStatistics d;
  int16_t lo = 0;
  for (int k = 1; k <= 4; ++k) {
    const int16_t hi = settings.DarkIndex(k);
    RangeStatistics(signal, lo, hi, d.range(k).mean, d.range(k).std);
    // Taken even from an empty range: indices 10, 20, 0, 30 give 1..10, 11..20, zeros, then 1..30.
    lo = hi;
  }
  return d;
}

ChannelStatistics ScanChannelStatistics(const ModeSettings& settings, const AuxReader& aux,
                                        int16_t count) {
  ChannelStatistics c;
  c.channel(1) = StatOf(ChannelSeries(aux, count, 1, settings.EHTDivision, 0.0));
  c.channel(2) = StatOf(ChannelSeries(aux, count, 2, 1000.0, 0.0));
  c.channel(3) = StatOf(ChannelSeries(aux, count, 3, 100.0, settings.TempOffset));
  // Slots beyond AuxChns keep their zeros.
  for (int k = 4; k <= settings.AuxChns && k <= 7; ++k) {
    c.channel(k) = StatOf(ChannelSeries(aux, count, k, 1.0, 0.0));
  }
  return c;
}

SeriesStat DarkEHTStatistics(const ModeSettings& settings, const AuxReader& aux, int16_t count) {
  return StatOf(ChannelSeries(aux, count, 1, settings.EHTDivision, 0.0));
}

}  // namespace uv
