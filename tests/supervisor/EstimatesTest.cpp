/*
 * Checks the estimated length of a run and the rounding of the gap between runs by arithmetic
 * alone, without running a simulation. The fixture fills in settings and conversion periods, and
 * each test changes the few values it is about before asking for the estimate again.
 */
#include <gtest/gtest.h>

#include "supervisor/Estimates.h"
#include "support/TestProgram.h"

namespace uv {
namespace {

class EstimateTest : public ::testing::Test {
 protected:
  EstimateTest() {
    ModeSettings& s = program_.settings;
    s.IntCycles(1) = 400, s.IntCycles(2) = 200, s.IntCycles(3) = 40, s.IntCycles(4) = 0;
    // The indices are running ends, so the scan segments span 75, 50 and 700 samples.
    s.IntIndex(1) = 75, s.IntIndex(2) = 125, s.IntIndex(3) = 825, s.IntIndex(4) = 0;
    s.DarkIndex(1) = 20, s.DarkIndex(2) = 50, s.DarkIndex(3) = 100, s.DarkIndex(4) = 0;
    s.PTime = 18;
    state_.ConversionPeriod = 2;
    state_.IntervalPeriod2 = 2;
    state_.IntervalPeriod3 = 2;
  }
  testing::TestProgram t_;
  Program& program_ = t_.program;
  InterfaceState state_;
};

// A scan is 60 + 20 + 56 = 136 s and a dark 16 + 12 + 4 = 32 s. PTime counts twice: 2 * (136 + 32
// + 18) = 372. One scan fewer leaves 236.
TEST_F(EstimateTest, DefaultSettingsGiveTwoScansOf136AndTwoDarksOf32Seconds) {
  EXPECT_FLOAT_EQ(EstimateRunDuration(program_, state_), 372.0f);
  program_.settings.FwdOnly = 1;
  EXPECT_FLOAT_EQ(EstimateRunDuration(program_, state_), 236.0f);
  // The run makes one scan for any value but 0.
  program_.settings.FwdOnly = 2;
  EXPECT_FLOAT_EQ(EstimateRunDuration(program_, state_), 236.0f);
}

TEST_F(EstimateTest, ASegmentWithoutCyclesCountsNothingWhateverItsPeriod) {
  state_.IntervalPeriod4 = 1e30f;
  program_.settings.IntIndex(4) = 900;
  EXPECT_FLOAT_EQ(EstimateRunDuration(program_, state_), 372.0f);
}

TEST_F(EstimateTest, SpansTimesCyclesBeyondSixteenBitsAreStillCountedRight) {
  // 100 samples of 400 conversions are 40000 conversions: 80 s at 2 ms.
  ModeSettings& s = program_.settings;
  s.IntIndex(1) = 100, s.IntCycles(1) = 400;
  s.IntCycles(2) = 0, s.IntCycles(3) = 0;
  s.DarkIndex(1) = 100;
  s.FwdOnly = 1;
  EXPECT_FLOAT_EQ(EstimateRunDuration(program_, state_), 2 * (18 + 80) + 80);
}

// The number of gaps in an hour is cut to a whole number, at least one: 60 / 7 gives 8, hence 7.5.
// Zero and negative gaps pass unchanged.
TEST(GapDividingHour, RoundsTheGapSoThatItDividesTheHour) {
  const std::pair<float, float> cases[] = {{7, 7.5f},  {25, 30},     {45, 60},       {60, 60},
                                           {10, 10},   {0, 0},       {-5, -5},       {61, 60},
                                           {1000, 60}, {0.5f, 0.5f}, {13, 60.0f / 4}};
  for (auto [in, out] : cases) EXPECT_FLOAT_EQ(GapDividingHour(in), out) << in;
}

}  // namespace
}  // namespace uv
