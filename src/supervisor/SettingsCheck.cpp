/*
 * Brings a settings record into the range a run can use, and puts into words the settings that
 * cannot be mended. CheckSettings changes the record in place and gathers a note for each
 * replacement; its interval check must come before the dark-index and wavelength checks, which
 * both work from the sample count it returns. UnusableSettings changes nothing: it lists position,
 * time and grating values that have no substitute here, and three small functions word that list
 * as a note, a fatal message or a reason. SettingBehindFatal works the other way, from a fatal
 * message back to a setting that explains it.
 */
#include "supervisor/SettingsCheck.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "filing/DataFiles.h"
#include "hardware/GratingDrive.h"

namespace uv {
namespace {

constexpr int16_t kDefaultSpectSize = 825;
constexpr int16_t kDefaultOvSamp = 40;
constexpr float kDefaultWaveDark = 150.0f;
constexpr float kDefaultWaveStart = 285.0f;
constexpr float kDefaultWaveStep = 0.2f;
constexpr const char* kDefaultIdentity = "UVx";

// The shortest text that reads back as the same float ("91", "1e+30").
std::string Number(float value) {
  char text[32];
  // to_chars writes no terminating zero, so the string is built up to result.ptr.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string Number(int64_t value) { return std::to_string(value); }
std::string Number(int16_t value) { return std::to_string(value); }

// Both gratings can be driven to this wavelength: a finite one whose sine
// the drive takes (above the grating equation's range it clamps).
bool OnTheGratings(const ModeSettings& s, float wavelength) {
  // The finite test comes first, so GratingReaches is not asked about a NaN or an infinity.
  return std::isfinite(wavelength) && GratingReaches(s, 1, wavelength) &&
         GratingReaches(s, 2, wavelength);
}

// Only the two ends are tested, since the other wavelengths lie between them. The defaults with
// 825 samples run from 285 to 285 + 825 * 0.2 = 450.
bool ScanOnTheGratings(const ModeSettings& s, float start, float step, int64_t samples) {
  return OnTheGratings(s, start) && OnTheGratings(s, start + static_cast<float>(samples) * step);
}

class Notes {
 public:
  void Add(const std::string& text) { lines_.push_back(text); }
  // Moves the lines out, so it is called once, after the last Add.
  std::vector<std::string> Take() { return std::move(lines_); }

 private:
  std::vector<std::string> lines_;
};

void CheckChannels(ModeSettings& s, Notes& notes) {
  if (s.AuxChns >= 3 && s.AuxChns <= 7) return;
  // The nearer bound is taken: 2 becomes 3 and 9 becomes 7.
  const int16_t used = s.AuxChns < 3 ? 3 : 7;
  notes.Add("AuxChns=" + Number(s.AuxChns) + " is outside 3..7: " + Number(used) + " used");
  s.AuxChns = used;
}

// The scan's sampling intervals; returns the samples of a scan (what
// SpectSize becomes at start-up).
int64_t CheckScanIntervals(ModeSettings& s, Notes& notes) {
  // SpectSize counts only while IntIndex1 is below 1, so a bad one is otherwise left alone. This
  // and the next correction leave both the sample count and the conversions per sample at 1 or
  // more for the sums below.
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
  // Index of the scan's last conversion, counted from 0: 825 samples of 40 conversions give 32999.
  // The sum is formed in 64 bits, so it can be compared with the 32-bit limit without overflowing.
  int64_t lastConversion = first * previous - 1;
  for (int k = 2; k <= 4; ++k) {
    // The first unused interval ends the list, and the samples returned are those up to the
    // interval before it.
    if (s.IntCycles(k) < 1) break;
    const std::string index = "IntIndex" + std::to_string(k) + "=" + Number(s.IntIndex(k));
    std::string why;
    // The indices are running sample totals, so one that does not rise would leave its interval
    // empty or negative.
    if (s.IntIndex(k) <= previous) {
      why = index + " is not above the samples before it (" + Number(previous) + ")";
    } else {
      // With 825 samples before it, IntIndex2=1000 at 10 conversions adds 175 * 10 and moves the
      // last conversion from 32999 to 34749.
      lastConversion += (s.IntIndex(k) - previous) * s.IntCycles(k);
      if (lastConversion >= std::numeric_limits<int32_t>::max()) {
        why = index + " with IntCycles" + std::to_string(k) + "=" + Number(s.IntCycles(k)) +
              " makes more conversions than a scan can count";
      }
    }
    if (!why.empty()) {
      notes.Add(why + ": sampling intervals " + std::to_string(k) + " to 4 not used");
      // Later intervals start where this one ends, so they are dropped with it. previous is not
      // advanced, which keeps the dropped samples out of the result.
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
    // The cast cannot overflow: samples is below the 16-bit index it replaces.
    s.DarkIndex(k) = static_cast<int16_t>(samples);
  }
}

void CheckWavelengths(ModeSettings& s, int64_t samples, Notes& notes) {
  // The default is used only if the gratings reach it themselves; otherwise the setting stays as
  // it is, without a note.
  if (!OnTheGratings(s, s.WaveDark) && OnTheGratings(s, kDefaultWaveDark)) {
    notes.Add("WaveDark=" + Number(s.WaveDark) +
              " is beyond the gratings' range: " + Number(kDefaultWaveDark) + " used");
    s.WaveDark = kDefaultWaveDark;
  }
  // Start and step are replaced together, because the end of the scan depends on both.
  if (!ScanOnTheGratings(s, s.WaveStart, s.WaveStep, samples) &&
      ScanOnTheGratings(s, kDefaultWaveStart, kDefaultWaveStep, samples)) {
    notes.Add("WaveStart=" + Number(s.WaveStart) + " and WaveStep=" + Number(s.WaveStep) +
              " take the scan beyond the gratings' range: " + Number(kDefaultWaveStart) + " and " +
              Number(kDefaultWaveStep) + " used");
    s.WaveStart = kDefaultWaveStart;
    s.WaveStep = kDefaultWaveStep;
  }
}

// Coil values are 16-bit signed and go to the box's coil registers as a low
// and a high byte (two's complement), so they must stay within
// -32768..32767 around MotorOffset.
void CheckMotorAmplitude(ModeSettings& s, Notes& notes) {
  const int offset = s.MotorOffset;
  // The smaller distance from the offset to either limit: an offset of 2000 leaves min(30767,
  // 34768) = 30767, one of -1000 leaves 31768.
  const auto largest = static_cast<float>(std::min(32767 - offset, offset + 32768));
  // A NaN fails this comparison and is replaced as well.
  if (std::fabs(s.MotorAmplitude) <= largest) return;
  // The sign is kept: -40000 around offset 0 becomes -32767.
  const float used = std::copysign(largest, s.MotorAmplitude);
  notes.Add("MotorAmplitude=" + Number(s.MotorAmplitude) +
            " takes the coil values outside -32768..32767: " + Number(used) + " used");
  s.MotorAmplitude = used;
}

// Every data file's name starts with the identity; one too long for a file
// name would make every filing fail.
void CheckIdentity(ModeSettings& s, Notes& notes) {
  const size_t longest = LongestDataFileName(s);
  if (longest <= kLongestFileName) return;
  // Takes the excess off the identity's own length: 20 bytes with a name 3 bytes too long leave
  // 17.
  const size_t fits = s.Identity.size() - (longest - kLongestFileName);
  notes.Add("Identity of " + std::to_string(s.Identity.size()) +
            " bytes makes file names too long (" + std::to_string(fits) +
            " at most): " + kDefaultIdentity + " used");
  s.Identity = kDefaultIdentity;
}

// Both bounds are allowed; a NaN is never within.
bool Within(float value, float low, float high) { return value >= low && value <= high; }

// A grating constant the grating equation can turn wavelengths into angles
// by: the angle grows with the wavelength, forward from the home flag.
bool SoundGratingConstant(float value) { return std::isfinite(value) && value > 0; }

bool SoundGratingConstants(const ModeSettings& s) {
  return SoundGratingConstant(s.GratScale1) && SoundGratingConstant(s.GratScale2) &&
         SoundGratingConstant(s.Alpha1) && SoundGratingConstant(s.Alpha2);
}

}  // namespace

std::vector<UnusableSetting> UnusableSettings(const ModeSettings& s) {
  std::vector<UnusableSetting> unusable;
  auto range = [&](const char* key, float value, float bound, const char* unit) {
    if (Within(value, -bound, bound)) return;
    unusable.push_back({std::string(key) + "=" + Number(value),
                        "is outside " + Number(-bound) + ".." + Number(bound) + " " + unit});
  };
  range("Lat", s.Lat, 90, "degrees");
  range("Longt", s.Longt, 360, "degrees");
  range("GMTLead", s.GMTLead, 24, "hours");
  auto constant = [&](const char* key, float value) {
    if (SoundGratingConstant(value)) return;
    unusable.push_back({std::string(key) + "=" + Number(value), "is not above 0"});
  };
  constant("GratScale1", s.GratScale1);
  constant("GratScale2", s.GratScale2);
  constant("Alpha1", s.Alpha1);
  constant("Alpha2", s.Alpha2);
  return unusable;
}

std::string UnusableSettingNote(const UnusableSetting& u) {
  return u.setting + " " + u.why + ": logging cannot start";
}

// Expects at least one entry. Two give "Fatal Error: settings Lat=91, Alpha1=0 cannot be used -
// Check Mode.Dat".
std::string UnusableSettingsMessage(const std::vector<UnusableSetting>& unusable) {
  std::string names;
  for (const UnusableSetting& u : unusable) names += (names.empty() ? "" : ", ") + u.setting;
  return std::string("Fatal Error: setting") + (unusable.size() > 1 ? "s " : " ") + names +
         " cannot be used - Check Mode.Dat";
}

std::string UnusableSettingsReason(const std::vector<UnusableSetting>& unusable) {
  std::string reason;
  for (const UnusableSetting& u : unusable) {
    reason += (reason.empty() ? "" : "; ") + u.setting + " " + u.why;
  }
  return reason;
}

// Recognises the failure by a piece of the message's text, so a change to that wording must be
// made here too. The result is empty when no piece matches or the setting concerned is in range.
std::string SettingBehindFatal(const ModeSettings& s, const std::string& fatalMessage) {
  if (fatalMessage.find("setting ADS1210 chips") != std::string::npos) {
    // The decimation ratio the converters take: 19 to 8191 in 13 bits.
    const double ratio = std::nearbyint(static_cast<double>(s.IntTimeAds) * 312.5);
    // Written as a negated range so that a NaN counts as out of range; 10 ms gives a ratio of 3125
    // and passes.
    if (!(ratio >= 19 && ratio <= 8191)) {
      return "IntTimeAds=" + Number(s.IntTimeAds) +
             " is beyond what the converters take (0.0608 to 26.2 ms)";
    }
  }
  if (fatalMessage.find("Parking or Setting Gratings") != std::string::npos) {
    const float cycles = s.GearRatio * s.MotorCyclesPerRev;
    // The product is tested too, as two finite factors can still overflow to infinity.
    if (!(s.MotorCyclesPerRev >= 1 && s.GearRatio > 0 && std::isfinite(cycles))) {
      return "MotorCyclesPerRev=" + Number(s.MotorCyclesPerRev) +
             " with GearRatio=" + Number(s.GearRatio) +
             " gives the gratings no whole motor cycles to turn by";
    }
  }
  return "";
}

// The notes come back in the order of the checks, and the list is empty when nothing was replaced.
std::vector<std::string> CheckSettings(ModeSettings& settings) {
  Notes notes;
  CheckChannels(settings, notes);
  const int64_t samples = CheckScanIntervals(settings, notes);
  CheckDarkIndices(settings, samples, notes);
  // Grating constants that cannot be used stop the start-up; what the
  // wavelengths would give with them is beside the point.
  if (SoundGratingConstants(settings)) CheckWavelengths(settings, samples, notes);
  CheckMotorAmplitude(settings, notes);
  CheckIdentity(settings, notes);
  return notes.Take();
}

}  // namespace uv
