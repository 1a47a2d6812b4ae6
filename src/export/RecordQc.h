// Quality flags of one filed run, computed from its record alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/RunRecord.h"

namespace uv {

// Forward and reverse are compared over the samples whose signal, less the
// mean of the two darks, is above this in either scan: a quarter volt is
// hundreds of times the dark's noise (a few tenths of a millivolt), so the
// ratio there measures the scans, not the noise.
constexpr double kQcSignalAboveDarkVolts = 0.25;
// Fewer such samples than this and the agreement is not assessed (a night
// or dark run, a forward-only run).
constexpr int kQcFewestRatioSamples = 10;
// The median forward/reverse ratio outside this band flags the run: the sky
// changing by more than 10 % within the two minutes of a run (a cloud
// passing) or a scan that went wrong makes the spectrum unreliable.
constexpr double kQcRatioLow = 0.9;
constexpr double kQcRatioHigh = 1.1;
// Each scan's signal above the dark is taken as at least this in the ratio:
// a scan with no light gives a ratio of about this over the other's signal.
constexpr double kQcRatioFloorVolts = 0.001;
// |second dark - first dark| above this flags dark drift: 2 mV is about ten
// times the dark's noise, and a drift that size biases the weak UV-B end of
// the spectrum whichever dark is subtracted.
constexpr double kQcDarkDriftVolts = 0.002;
// A dark std (any range of either dark) above this flags a noisy dark: a
// healthy photomultiplier's dark varies by well under a millivolt.
constexpr double kQcDarkNoiseVolts = 0.002;
// A flat top: at least this many successive samples of a scan with the same
// value, that value the scan's largest and at least kQcSaturationVolts. The
// converter's full scale is 10 V with the default channel scale and offset;
// the program itself shows OVERFLOW from 9.7 V.
constexpr int kQcFlatTopRun = 3;
constexpr double kQcSaturationVolts = 9.7;

// The bits of RunQc::flags.
enum QcFlag : int32_t {
  kQcForwardReverseDisagree = 1,
  kQcDarkDrift = 2,
  kQcDarkNoisy = 4,
  kQcSaturated = 8,
  kQcNoEHTDarkNotMade = 16,  // informational: made only with EHTOffDark or at midnight
};
// Flags that make a run fail; the no-EHT dark's absence does not.
constexpr int32_t kQcFailingFlags =
    kQcForwardReverseDisagree | kQcDarkDrift | kQcDarkNoisy | kQcSaturated;

struct RunQc {
  double forwardReverseRatio = 0;  // median; NaN when not assessed
  int ratioSamples = 0;            // the samples the median is over
  double darkDrift = 0;            // V, second dark mean - first dark mean
  double darkNoise = 0;            // V, the largest dark std of the ranges in use
  int saturatedSamples = 0;        // forward and reverse samples on a flat top
  bool noEHTDarkMade = false;
  int32_t flags = 0;
  bool Passes() const { return (flags & kQcFailingFlags) == 0; }
};

RunQc QualityOf(const RunRecord& record);

// "fwd_rev_disagree dark_drift dark_noisy saturated no_eht_dark_not_made",
// the CF flag_meanings in bit order.
const char* QcFlagMeanings();
// The names of the flags set, blank separated ("" when none).
std::string QcFlagNames(int32_t flags);

}  // namespace uv
