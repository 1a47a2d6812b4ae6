// The settings check on its own: which settings are brought into range and
// to what, which are used as given, and which stop the start-up.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "config/ModeFile.h"
#include "supervisor/SettingsCheck.h"

namespace uv {
namespace {

// The settings of these Mode.Dat lines, every other key at its default.
ModeSettings Read(const std::string& lines) {
  std::string text = ModeTextFromBytes(lines);
  ModeSettings s;
  ApplyModeText(text, s);
  return s;
}

TEST(SettingsCheck, BringsIntoRangeOnlyWhatTheProgramCannotUseAsGiven) {
  const std::string identity237(237, 'I');
  struct Case {
    std::string lines;
    std::vector<std::string> notes;
    std::function<void(const ModeSettings&)> check;
  };
  const Case cases[] = {
      {"", {}, nullptr},
      // Above the grating equation's range the drive clamps the sine: the
      // wavelengths are used as given.
      {"WaveDark=900\r\n", {}, [](const ModeSettings& s) { EXPECT_EQ(s.WaveDark, 900.0f); }},
      {"WaveStep=0.7\r\n", {}, [](const ModeSettings& s) { EXPECT_EQ(s.WaveStep, 0.7f); }},
      {"WaveStart=645.4\r\n", {}, [](const ModeSettings& s) { EXPECT_EQ(s.WaveStart, 645.4f); }},
      {"WaveStart=1e30\r\n", {}, [](const ModeSettings& s) { EXPECT_EQ(s.WaveStart, 1e30f); }},
      // Below it the drive has no target; a sum beyond the float range none either.
      {"WaveDark=-1e6\r\n",
       {"WaveDark=-1e+06 is beyond the gratings' range: 150 used"},
       [](const ModeSettings& s) { EXPECT_EQ(s.WaveDark, 150.0f); }},
      {"WaveDark=-811\r\n", {"WaveDark=-811 is beyond the gratings' range: 150 used"}, nullptr},
      {"WaveDark=-810\r\n", {}, nullptr},
      // Either grating: at a sine of -1 exactly it still has its angle.
      {"GratScale2=0.002\r\nWaveDark=-500\r\n", {}, nullptr},
      {"GratScale2=0.002\r\nWaveDark=-501\r\n",
       {"WaveDark=-501 is beyond the gratings' range: 150 used"},
       nullptr},
      {"WaveStart=-1e30\r\n",
       {"WaveStart=-1e+30 and WaveStep=0.2 take the scan beyond the gratings' range: 285 and 0.2 "
        "used"},
       [](const ModeSettings& s) { EXPECT_EQ(s.WaveStart, 285.0f); }},
      {"WaveStart=3e38\r\nWaveStep=1e37\r\n",
       {"WaveStart=3e+38 and WaveStep=1e+37 take the scan beyond the gratings' range: 285 and 0.2 "
        "used"},
       nullptr},
      // Coil values may go below 0, within the 16-bit signed range.
      {"MotorOffset=1000\r\nMotorAmplitude=1500\r\n",
       {},
       [](const ModeSettings& s) { EXPECT_EQ(s.MotorAmplitude, 1500.0f); }},
      {"MotorAmplitude=30719\r\n", {}, nullptr},
      {"MotorAmplitude=30720\r\n",
       {"MotorAmplitude=30720 takes the coil values outside -32768..32767: 30719 used"},
       [](const ModeSettings& s) { EXPECT_EQ(s.MotorAmplitude, 30719.0f); }},
      {"MotorAmplitude=-1e30\r\n",
       {"MotorAmplitude=-1e+30 takes the coil values outside -32768..32767: -30719 used"},
       nullptr},
      {"MotorOffset=-30000\r\nMotorAmplitude=2769\r\n",
       {"MotorAmplitude=2769 takes the coil values outside -32768..32767: 2768 used"},
       nullptr},
      // The longest name: <Identity>26DEC.FPN.tail-999, 255 bytes at most.
      {"Identity=" + identity237 + "\r\n",
       {},
       [&](const ModeSettings& s) { EXPECT_EQ(s.Identity, identity237); }},
      {"Identity=" + identity237 + "J\r\n",
       {"Identity of 238 bytes makes file names too long (237 at most): UVx used"},
       [](const ModeSettings& s) { EXPECT_EQ(s.Identity, "UVx"); }},
      // Wavelengths are not checked against grating constants that stop
      // the start-up anyway.
      {"GratScale1=-1\r\n", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.substr(0, 60));
    ModeSettings s = Read(c.lines);
    EXPECT_EQ(CheckSettings(s), c.notes);
    if (c.check) c.check(s);
  }
}

TEST(SettingsCheck, ASiteClockOffsetOrGratingConstantWithNoSafeStandInIsUnusable) {
  struct Case {
    const char* lines;
    std::vector<std::string> unusable;  // setting and why
  };
  const Case cases[] = {
      {"", {}},
      {"Lat=90\r\nLongt=-360\r\nGMTLead=24\r\n", {}},
      {"Lat=-90\r\nLongt=360\r\nGMTLead=-24\r\n", {}},
      {"Longt=190.3\r\nGMTLead=-12.75\r\n", {}},
      {"Lat=91\r\n", {"Lat=91 is outside -90..90 degrees"}},
      {"Lat=1e30\r\n", {"Lat=1e+30 is outside -90..90 degrees"}},
      {"Longt=-1e30\r\n", {"Longt=-1e+30 is outside -360..360 degrees"}},
      {"Longt=360.5\r\n", {"Longt=360.5 is outside -360..360 degrees"}},
      {"GMTLead=1e30\r\n", {"GMTLead=1e+30 is outside -24..24 hours"}},
      {"GMTLead=-1e9\r\n", {"GMTLead=-1e+09 is outside -24..24 hours"}},
      {"GratScale1=0\r\n", {"GratScale1=0 is not above 0"}},
      {"GratScale2=-0.001234\r\n", {"GratScale2=-0.001234 is not above 0"}},
      {"Alpha1=0\r\n", {"Alpha1=0 is not above 0"}},
      {"Alpha2=-1.004\r\n", {"Alpha2=-1.004 is not above 0"}},
      {"Alpha1=1e-45\r\n", {}},
      {"Lat=91\r\nAlpha2=0\r\n", {"Lat=91 is outside -90..90 degrees", "Alpha2=0 is not above 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    std::vector<std::string> found;
    for (const UnusableSetting& u : UnusableSettings(Read(c.lines))) {
      found.push_back(u.setting + " " + u.why);
    }
    EXPECT_EQ(found, c.unusable);
  }

  // Values the reader never gives, but a setting may hold.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (auto set : std::vector<std::function<void(ModeSettings&)>>{
           [&](ModeSettings& s) { s.Lat = nan; }, [&](ModeSettings& s) { s.Longt = inf; },
           [&](ModeSettings& s) { s.GMTLead = -inf; }, [&](ModeSettings& s) { s.GratScale1 = inf; },
           [&](ModeSettings& s) { s.GratScale2 = nan; }, [&](ModeSettings& s) { s.Alpha1 = nan; },
           [&](ModeSettings& s) { s.Alpha2 = inf; }}) {
    ModeSettings s = Read("");
    set(s);
    EXPECT_EQ(UnusableSettings(s).size(), 1u);
  }
}

TEST(SettingsCheck, UnusableSettingsAreWordedForTheReportTheMessageBoxAndTheInformationBox) {
  const std::vector<UnusableSetting> one = UnusableSettings(Read("Lat=91\r\n"));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(UnusableSettingNote(one[0]), "Lat=91 is outside -90..90 degrees: logging cannot start");
  EXPECT_EQ(UnusableSettingsMessage(one),
            "Fatal Error: setting Lat=91 cannot be used - Check Mode.Dat");
  EXPECT_EQ(UnusableSettingsReason(one), "Lat=91 is outside -90..90 degrees");

  const std::vector<UnusableSetting> two = UnusableSettings(Read("GMTLead=120\r\nAlpha1=0\r\n"));
  EXPECT_EQ(UnusableSettingsMessage(two),
            "Fatal Error: settings GMTLead=120, Alpha1=0 cannot be used - Check Mode.Dat");
  EXPECT_EQ(UnusableSettingsReason(two),
            "GMTLead=120 is outside -24..24 hours; Alpha1=0 is not above 0");
}

}  // namespace
}  // namespace uv
