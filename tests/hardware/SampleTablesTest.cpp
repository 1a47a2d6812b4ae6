/*
 * Checks how the interval settings become the tables that drive sampling, for scans and for darks.
 * The fixture loads cumulative sample indices and conversions per sample, and each test builds a
 * table from them and compares its rows and sample count. The scan builder also sets the interval
 * periods in the state.
 */
#include <gtest/gtest.h>

#include "hardware/SampleTables.h"
#include "support/TestProgram.h"

namespace uv {
namespace {

class SampleTablesTest : public ::testing::Test {
 protected:
  SampleTablesTest() {
    ModeSettings& s = program_.settings;
    s.SpectSize = 825;
    s.DefaultOvSamp = 40;
    s.IntCycles(1) = 400, s.IntCycles(2) = 200, s.IntCycles(3) = 40, s.IntCycles(4) = 0;
    s.IntIndex(1) = 75, s.IntIndex(2) = 125, s.IntIndex(3) = 825, s.IntIndex(4) = 0;
    s.DarkIndex(1) = 20, s.DarkIndex(2) = 50, s.DarkIndex(3) = 100, s.DarkIndex(4) = 0;
    state_.ConversionPeriod = 2;
  }
  testing::TestProgram t_;
  Program& program_ = t_.program;
  InterfaceState state_;
};

TEST_F(SampleTablesTest, DefaultScanTableDescribes825SamplesInThreeIntervals) {
  SampleTable t;
  int16_t count = 0;
  BuildScanTable(program_, state_, t, count);
  EXPECT_EQ(count, 825);
  // Columns: first conversion, last conversion, conversions per sample, samples before the
  // interval. Interval 2 holds 125 - 75 = 50 samples of 200, so 10000 conversions, 30000 to 39999.
  const int32_t expected[3][4] = {
      {0, 29999, 400, 0}, {30000, 39999, 200, 75}, {40000, 67999, 40, 125}};
  for (int k = 1; k <= 3; ++k) {
    for (int f = 1; f <= 4; ++f) EXPECT_EQ(t(k, f), expected[k - 1][f - 1]) << k << "," << f;
  }
  EXPECT_FLOAT_EQ(state_.IntervalPeriod2, 2);
  EXPECT_FLOAT_EQ(state_.IntervalPeriod3, 2);
  EXPECT_FLOAT_EQ(state_.IntervalPeriod4, 0);
}

TEST_F(SampleTablesTest, DefaultDarkTableDescribes100Samples) {
  SampleTable t;
  int16_t count = 0;
  BuildDarkTable(program_, t, count);
  EXPECT_EQ(count, 100);
  // 20 samples of 400 end at conversion 7999; 30 of 200 and 50 of 40 then add 6000 and 2000.
  EXPECT_EQ(t(1, 2), 7999);
  EXPECT_EQ(t(3, 2), 7999 + 6000 + 2000);
}

TEST_F(SampleTablesTest, OnlyTheFirstIntervalWhenTheOthersHaveNoCycles) {
  ModeSettings& s = program_.settings;
  s.IntCycles(2) = 0, s.IntCycles(3) = 0;
  SampleTable t;
  int16_t count = 0;
  BuildScanTable(program_, state_, t, count);
  EXPECT_EQ(count, 75);
  EXPECT_FLOAT_EQ(state_.IntervalPeriod2, 0);
  EXPECT_FLOAT_EQ(state_.IntervalPeriod3, 0);
  // A first index below 1 stands for the whole scan, and no cycles for the
  // default oversampling; the settings themselves stay as they are.
  s.DarkIndex(1) = 0;
  s.IntCycles(1) = 0;
  BuildDarkTable(program_, t, count);
  EXPECT_EQ(count, 825);
  EXPECT_EQ(t(1, 3), 40);
  EXPECT_EQ(s.DarkIndex(1), 0);
}

}  // namespace
}  // namespace uv
