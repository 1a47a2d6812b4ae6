/*
 * Repairs the loaded settings in place, one checker for each group, and collects a line of text
 * for every change made. The order matters: the scan check settles how many samples a scan has,
 * and the dark and wavelength checks then measure against that number. SettingBehindFatal stands
 * apart from this and changes nothing; it matches the text of a start-up failure to the settings
 * that could explain it.
 */
#include "supervisor/SettingsCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace uv {
namespace {

constexpr int16_t kDefaultSpectSize = 825;
constexpr int16_t kDefaultOvSamp = 40;
constexpr float kDefaultWaveDark = 150.0f;
constexpr float kDefaultWaveStart = 285.0f;
constexpr float kDefaultWaveStep = 0.2f;
// The grating equation's argument, as the drive clamps it.
constexpr float kLargestSine = 0.9999f;

std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

std::string Number(int64_t value) { return std::to_string(value); }
// Needed beside the 64-bit overload: an int16_t converts equally well to float and to int64_t, so
// without it the call would be ambiguous.
std::string Number(int16_t value) { return std::to_string(value); }

// Both gratings can stand at this wavelength.
bool OnTheGratings(const ModeSettings& s, float wavelength) {
  for (const float scale : {s.GratScale1, s.GratScale2}) {
    const float x = (wavelength + s.WError) * scale;
    // NaN has to be caught by the finite test, because its size comparison is false and would let
    // it pass.
    if (!std::isfinite(x) || std::fabs(x) > kLargestSine) return false;
  }
  return true;
}

// Testing the two ends is enough because the argument is linear in the wavelength: 825 samples of
// 0.2 from 285 test 285 and 450.
bool ScanOnTheGratings(const ModeSettings& s, float start, float step, int64_t samples) {
  return OnTheGratings(s, start) && OnTheGratings(s, start + static_cast<float>(samples) * step);
}

class Notes {
 public:
  void Add(const std::string& text) { lines_.push_back(text); }
  std::vector<std::string> Take() { return std::move(lines_); }

 private:
  std::vector<std::string> lines_;
};

void CheckChannels(ModeSettings& s, Notes& notes) {
  if (s.AuxChns >= 3 && s.AuxChns <= 7) return;
  const int16_t used = s.AuxChns < 3 ? 3 : 7;
  notes.Add("AuxChns=" + Number(s.AuxChns) + " is outside 3..7: " + Number(used) + " used");
  s.AuxChns = used;
}

// The scan's sampling intervals; returns the samples of a scan (what
// SpectSize becomes at start-up).
int64_t CheckScanIntervals(ModeSettings& s, Notes& notes) {
  // SpectSize sets the scan length only while IntIndex(1) is below 1; otherwise its value is left
  // as read.
  if (s.IntIndex(1) < 1 && s.SpectSize < 1) {
    notes.Add("SpectSize=" + Number(s.SpectSize) +
              " gives a scan no samples: " + Number(kDefaultSpectSize) + " used");
    s.SpectSize = kDefaultSpectSize;
  }
  if (s.IntCycles(1) < 1 && s.DefaultOvSamp < 1) {
    notes.Add("DefaultOvSamp=" + Number(s.DefaultOvSamp) +
              " gives the first interval no conversions: " + Number(kDefaultOvSamp) + " used");
    s.DefaultOvSamp = kDefaultOvSamp;
  }
  int64_t previous = s.IntIndex(1) < 1 ? s.SpectSize : s.IntIndex(1);
  const int64_t first = s.IntCycles(1) < 1 ? s.DefaultOvSamp : s.IntCycles(1);
  // Zero-based number of the last conversion: 825 samples of 40 give 32999, and a second interval
  // up to index 900 with 10 cycles adds 75 * 10, giving 33749.
  int64_t lastConversion = first * previous - 1;
  for (int k = 2; k <= 4; ++k) {
    if (s.IntCycles(k) < 1) break;
    const std::string index = "IntIndex" + std::to_string(k) + "=" + Number(s.IntIndex(k));
    std::string why;
    if (s.IntIndex(k) <= previous) {
      why = index + " is not above the samples before it (" + Number(previous) + ")";
    } else {
      // The subtraction is 64-bit because previous is, so the total can pass the 32-bit limit and
      // still be compared with it.
      lastConversion += (s.IntIndex(k) - previous) * s.IntCycles(k);
      if (lastConversion >= std::numeric_limits<int32_t>::max()) {
        why = index + " with IntCycles" + std::to_string(k) + "=" + Number(s.IntCycles(k)) +
              " makes more conversions than a scan can count";
      }
    }
    if (!why.empty()) {
      notes.Add(why + ": sampling intervals " + std::to_string(k) + " to 4 not used");
      // An IntCycles below 1 marks the end of the intervals, as the loop's own test reads it, so
      // the indices can stay as they were.
      for (int j = k; j <= 4; ++j) s.IntCycles(j) = 0;
      break;
    }
    previous = s.IntIndex(k);
  }
  return previous;
}

void CheckDarkIndices(ModeSettings& s, int64_t samples, Notes& notes) {
  for (int k = 1; k <= 4; ++k) {
    if (s.DarkIndex(k) <= samples) continue;
    notes.Add("DarkIndex" + std::to_string(k) + "=" + Number(s.DarkIndex(k)) + " is beyond the " +
              Number(samples) + " samples of a scan: " + Number(samples) + " used");
    // Reached only when samples is the smaller of the two; samples is at least 1 after the scan
    // check.
    s.DarkIndex(k) = static_cast<int16_t>(samples);
  }
}

void CheckWavelengths(ModeSettings& s, int64_t samples, Notes& notes) {
  // The default is taken only if it fits the gratings itself; where neither fits, the setting
  // stays as read and no note is made.
  if (!OnTheGratings(s, s.WaveDark) && OnTheGratings(s, kDefaultWaveDark)) {
    notes.Add("WaveDark=" + Number(s.WaveDark) +
              " is beyond the gratings' range: " + Number(kDefaultWaveDark) + " used");
    s.WaveDark = kDefaultWaveDark;
  }
  // Start and step are replaced as a pair, even if one alone was at fault, and the default pair is
  // tried with the same sample count.
  if (!ScanOnTheGratings(s, s.WaveStart, s.WaveStep, samples) &&
      ScanOnTheGratings(s, kDefaultWaveStart, kDefaultWaveStep, samples)) {
    notes.Add("WaveStart=" + Number(s.WaveStart) + " and WaveStep=" + Number(s.WaveStep) +
              " take the scan beyond the gratings' range: " + Number(kDefaultWaveStart) + " and " +
              Number(kDefaultWaveStep) + " used");
    s.WaveStart = kDefaultWaveStart;
    s.WaveStep = kDefaultWaveStep;
  }
}

// Coil values are 16-bit and go to the box's coil registers as a low and a
// high byte, so they must stay within 0..32767 around MotorOffset.
void CheckMotorAmplitude(ModeSettings& s, Notes& notes) {
  const int offset = s.MotorOffset;
  // The room on the narrower side of the offset: 20000 leaves 20000 below and 12767 above, so
  // 12767. An offset outside 0..32767 leaves 0.
  const float largest = static_cast<float>(std::max(0, std::min(offset, 32767 - offset)));
  // NaN fails this comparison and is therefore replaced too.
  if (std::fabs(s.MotorAmplitude) <= largest) return;
  const float used = std::copysign(largest, s.MotorAmplitude);
  notes.Add("MotorAmplitude=" + Number(s.MotorAmplitude) +
            " takes the coil values outside 0..32767: " + Number(used) + " used");
  s.MotorAmplitude = used;
}

}  // namespace

// The searched fragments must stay in step with the wording of the fatal messages, or the setting
// is no longer named.
std::string SettingBehindFatal(const ModeSettings& s, const std::string& fatalMessage) {
  if (fatalMessage.find("setting ADS1210 chips") != std::string::npos) {
    // The decimation ratio the converters take: 19 to 8191 in 13 bits.
    const double ratio = std::nearbyint(static_cast<double>(s.IntTimeAds) * 312.5);
    // The negated range makes NaN count as outside. An IntTimeAds of 100 gives 31250 and is
    // blamed; 10 gives 3125 and is not.
    if (!(ratio >= 19 && ratio <= 8191)) {
      return "IntTimeAds=" + Number(s.IntTimeAds) +
             " is beyond what the converters take (0.0608 to 26.2 ms)";
    }
  }
  if (fatalMessage.find("Parking or Setting Gratings") != std::string::npos) {
    const float cycles = s.GearRatio * s.MotorCyclesPerRev;
    // Two valid factors can still overflow a float, hence the finite test on their product.
    if (!(s.MotorCyclesPerRev >= 1 && s.GearRatio > 0 && std::isfinite(cycles))) {
      return "MotorCyclesPerRev=" + Number(s.MotorCyclesPerRev) +
             " with GearRatio=" + Number(s.GearRatio) +
             " gives the gratings no whole motor cycles to turn by";
    }
  }
  return "";
}

std::vector<std::string> CheckSettings(ModeSettings& settings) {
  Notes notes;
  CheckChannels(settings, notes);
  const int64_t samples = CheckScanIntervals(settings, notes);
  CheckDarkIndices(settings, samples, notes);
  CheckWavelengths(settings, samples, notes);
  CheckMotorAmplitude(settings, notes);
  return notes.Take();
}

}  // namespace uv
