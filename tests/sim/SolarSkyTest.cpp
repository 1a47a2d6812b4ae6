// The simulated clear sky: the ozone cut-off moves with the sun, the solar
// lines show, and the signal stays inside the converters' range.
#include <gtest/gtest.h>

#include <initializer_list>

#include "sim/SolarSky.h"

namespace uv {
namespace {

double Volts(double nm, double zenith) {
  const SolarSkyConfig sky;
  return SolarSkyVolts(SolarSkyAt(sky, nm), SunPathAt(zenith));
}

// The shortest wavelength (0.1 nm steps from 280 nm) where the signal
// reaches a hundredth of its value at 340 nm.
double CutOff(double zenith) {
  const double level = Volts(340, zenith) / 100;
  double nm = 280;
  while (Volts(nm, zenith) < level && nm < 340) nm += 0.1;
  return nm;
}

TEST(SolarSky, TheCutOffMovesToLongerWavelengthsAsTheSunSinks) {
  double lastRatio = 1, lastCutOff = 0;
  for (double zenith : {20.0, 40.0, 60.0, 75.0, 85.0}) {
    SCOPED_TRACE(zenith);
    const double ratio = Volts(305, zenith) / Volts(340, zenith);
    EXPECT_LT(ratio, lastRatio);
    EXPECT_GT(CutOff(zenith), lastCutOff + 0.5);
    lastRatio = ratio;
    lastCutOff = CutOff(zenith);
  }
  // From a high sun to a low one the 305/340 ratio falls more than tenfold.
  EXPECT_GT((Volts(305, 30) / Volts(340, 30)) / (Volts(305, 70) / Volts(340, 70)), 10.0);
}

TEST(SolarSky, TheStrongSolarLinesShowAsDipsOfAFewNanometres) {
  struct Line {
    double centre, clear;  // a wavelength beside it that lies clear of lines
  };
  for (const Line& l :
       {Line{393.4, 390.0}, Line{396.8, 400.0}, Line{358.1, 355.0}, Line{344.1, 346.5}}) {
    SCOPED_TRACE(l.centre);
    EXPECT_LT(Volts(l.centre, 30), 0.8 * Volts(l.clear, 30));
  }
}

TEST(SolarSky, StaysInTheConvertersRangeAndIsDarkWithoutTheSun) {
  for (double nm = 280; nm <= 500; nm += 0.5) {
    EXPECT_GE(Volts(nm, 0), 0.0) << nm;
    EXPECT_LT(Volts(nm, 0), 5.0) << nm;  // the converters read 0 to 10 V
  }
  EXPECT_NEAR(Volts(400, 0), 3.0, 0.3);
  for (double zenith : {90.0, 95.0, 180.0}) EXPECT_EQ(Volts(340, zenith), 0.0) << zenith;
}

}  // namespace
}  // namespace uv
