#include "export/RecordQc.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "export/FiledRecords.h"

namespace uv {
namespace {

namespace hr = header_row;

double Median(std::vector<double> values) {
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
  const double upper = values[mid];
  if (values.size() % 2 == 1) return upper;
  const double lower =
      *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
  return (lower + upper) / 2;
}

// Samples of column col on a flat top at the scan's largest value.
int FlatTopSamples(const RunRecord& r, int col) {
  const int n = r.SpectSize();
  float top = -std::numeric_limits<float>::infinity();
  for (int i = 1; i <= n; ++i) top = std::max(top, r(i, col));
  if (!(static_cast<double>(top) >= kQcSaturationVolts)) return 0;
  int samples = 0, run = 0;
  for (int i = 1; i <= n + 1; ++i) {
    if (i <= n && r(i, col) == top) {
      ++run;
      continue;
    }
    if (run >= kQcFlatTopRun) samples += run;
    run = 0;
  }
  return samples;
}

// The largest std of the ranges in use of both darks.
double DarkNoise(const RunRecord& r) {
  double noise = 0;
  int previous = 0;
  for (int k = 1; k <= 4; ++k) {
    const int base = hr::kIntervalBase + hr::kIntervalRows * (k - 1);
    const int index = static_cast<int>(HeaderCell(r, base, 2));
    if (index <= previous) continue;
    previous = index;
    noise = std::max({noise, static_cast<double>(HeaderCell(r, base + 4, 1)),
                      static_cast<double>(HeaderCell(r, base + 4, 2))});
  }
  return noise;
}

}  // namespace

RunQc QualityOf(const RunRecord& r) {
  RunQc qc;
  const double first = DarkMean(r, 2), second = DarkMean(r, 1);
  const double dark = (first + second) / 2;
  // Every sample with signal in either scan counts, so a scan that lost its
  // light (a cloud, snow on the diffuser) against the other is seen; each
  // scan's excess over the dark is held at a floor so the ratio stays finite.
  // A forward-only run has no reverse scan to compare.
  std::vector<double> ratios;
  const bool forwardOnly = HeaderCell(r, hr::kFwdOnly, 3) != 0;
  for (int i = 1; i <= r.SpectSize() && !forwardOnly; ++i) {
    const double f = static_cast<double>(r(i, 1)) - dark, b = static_cast<double>(r(i, 2)) - dark;
    if (f > kQcSignalAboveDarkVolts || b > kQcSignalAboveDarkVolts) {
      ratios.push_back(std::max(f, kQcRatioFloorVolts) / std::max(b, kQcRatioFloorVolts));
    }
  }
  qc.ratioSamples = static_cast<int>(ratios.size());
  qc.forwardReverseRatio = std::numeric_limits<double>::quiet_NaN();
  if (qc.ratioSamples >= kQcFewestRatioSamples) {
    qc.forwardReverseRatio = Median(std::move(ratios));
    if (qc.forwardReverseRatio < kQcRatioLow || qc.forwardReverseRatio > kQcRatioHigh) {
      qc.flags |= kQcForwardReverseDisagree;
    }
  }
  qc.darkDrift = second - first;
  if (std::fabs(qc.darkDrift) > kQcDarkDriftVolts) qc.flags |= kQcDarkDrift;
  qc.darkNoise = DarkNoise(r);
  if (qc.darkNoise > kQcDarkNoiseVolts) qc.flags |= kQcDarkNoisy;
  qc.saturatedSamples = FlatTopSamples(r, 1) + FlatTopSamples(r, 2);
  if (qc.saturatedSamples > 0) qc.flags |= kQcSaturated;
  qc.noEHTDarkMade = HeaderCell(r, hr::kIntervalBase + 1, 2) != hr::kNoEHTDarkNotMade;
  if (!qc.noEHTDarkMade) qc.flags |= kQcNoEHTDarkNotMade;
  return qc;
}

const char* QcFlagMeanings() {
  return "fwd_rev_disagree dark_drift dark_noisy saturated no_eht_dark_not_made";
}

std::string QcFlagNames(int32_t flags) {
  std::istringstream meanings(QcFlagMeanings());
  std::string name, names;
  for (int32_t bit = 1; meanings >> name; bit <<= 1) {
    if ((flags & bit) == 0) continue;
    names += (names.empty() ? "" : " ") + name;
  }
  return names;
}

}  // namespace uv
