// Series, dark range and channel statistics of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hardware/Statistics.h"
#include "support/TestProgram.h"

namespace uv {
namespace {

// The divisor is n, not n - 1: {1, 3} has a std of 1, where the sample formula would give 1.414.
TEST(SeriesStatistics, MeanAndPopulationStd) {
  struct Case {
    std::vector<float> x;
    float mean, std;
  };
  // In the offset case the squares are near 1e8, where a float can no longer hold the spread.
  // Shifted by the last value they are -1 and 0, so the variance is 0.5 - 0.25 and the std 0.5.
  const Case cases[] = {
      {{5.0f}, 5.0f, 0.0f},
      {{1.0f, 3.0f}, 2.0f, 1.0f},
      {{2.5f, 2.5f, 2.5f, 2.5f}, 2.5f, 0.0f},
      {{2, 4, 4, 4, 5, 5, 7, 9}, 5.0f, 2.0f},
      {{-1.0f, 1.0f, -1.0f, 1.0f}, 0.0f, 1.0f},
      // Large offset, small spread: the shifted sums keep the spread.
      {{10000.5f, 10001.5f}, 10001.0f, 0.5f},
  };
  for (const Case& c : cases) {
    float mean = -1, std = -1;
    SeriesStatistics(c.x, static_cast<int>(c.x.size()), mean, std);
    EXPECT_FLOAT_EQ(mean, c.mean) << c.x.size();
    EXPECT_NEAR(std, c.std, 1e-5) << c.x.size();
  }
  // Only the first n values count, and the shift uses x(n), not the last one.
  const std::vector<float> longer = {1.0f, 3.0f, 1000.0f};
  float mean = 0, std = 0;
  SeriesStatistics(longer, 2, mean, std);
  EXPECT_FLOAT_EQ(mean, 2.0f);
  EXPECT_FLOAT_EQ(std, 1.0f);
}

// Rounding can push the mean square less the squared mean just below zero, and its square root
// would be NaN. The std is compared exactly, so a tiny nonzero remainder fails too.
TEST(SeriesStatistics, IdenticalValuesThatRoundBadlyGiveStdZeroNotNaN) {
  const std::vector<float> x(825, 0.1f);
  float mean = 0, std = -1;
  SeriesStatistics(x, 825, mean, std);
  EXPECT_FLOAT_EQ(mean, 0.1f);
  EXPECT_EQ(std, 0.0f);
}

TEST(RangeStatistics, RangeIsLoPlusOneToHiAndZeroBelowOne) {
  const std::vector<double> buffer = {1, 3, 10, 20, 30};
  struct Case {
    int16_t lo, hi;
    float mean, std;
  };
  // Counted from 1, {2, 4} takes samples 3 and 4, 10 and 20: mean 15, std 5. With hi at 0 both
  // results are zero whatever lo is.
  const Case cases[] = {
      {0, 2, 2, 1}, {2, 4, 15, 5}, {2, 5, 20, 8.1649658f}, {0, 0, 0, 0}, {3, 0, 0, 0}};
  for (const Case& c : cases) {
    // Starting at -1 shows that the empty ranges really write their zeros.
    float mean = -1, std = -1;
    RangeStatistics(buffer, c.lo, c.hi, mean, std);
    EXPECT_FLOAT_EQ(mean, c.mean) << c.lo << ".." << c.hi;
    EXPECT_NEAR(std, c.std, 1e-5) << c.lo << ".." << c.hi;
  }
}

// Each dark index ends one range and starts the next: samples 1-20, 21-50 and 51-100, while the
// final index of 0 leaves range 4 empty.
TEST(DarkRangeStatistics, FourRangesFromTheDarkIndices) {
  ModeSettings s = testing::DefaultSettings();  // 20, 50, 100, 0
  std::vector<double> signal(825);
  for (size_t i = 0; i < signal.size(); ++i)
    signal[i] = i < 20 ? 1.0 : i < 50 ? 2.0 : 3.0 + (i % 2);
  DarkStatistics d = DarkRangeStatistics(s, signal);
  EXPECT_FLOAT_EQ(d.range(1).mean, 1.0f);
  EXPECT_FLOAT_EQ(d.range(1).std, 0.0f);
  EXPECT_FLOAT_EQ(d.range(2).mean, 2.0f);
  EXPECT_FLOAT_EQ(d.range(3).mean, 3.5f);
  EXPECT_FLOAT_EQ(d.range(3).std, 0.5f);
  EXPECT_EQ(d.range(4).mean, 0.0f);
  EXPECT_EQ(d.range(4).std, 0.0f);

  s.DarkIndex(1) = 0;  // range 1 is then empty; range 2 runs from sample 1
  d = DarkRangeStatistics(s, signal);
  EXPECT_EQ(d.range(1).mean, 0.0f);
  EXPECT_FLOAT_EQ(d.range(2).mean, (20 * 1.0f + 30 * 2.0f) / 50);
}

TEST(ScanChannelStatistics, ScalesChannelsAndFillsOnlyTheChannelsRead) {
  ModeSettings s = testing::DefaultSettings();
  s.EHTDivision = 200.0f;
  s.TempOffset = -273.0f;
  // Sample i, channel k reads k + i/10 for i = 1, 2 (and garbage beyond count).
  const AuxReader aux = [](int i, int k) { return i <= 2 ? k + i / 10.0 : 1e6; };
  for (int16_t chns : {3, 5, 8}) {
    s.AuxChns = chns;
    const ChannelStatistics c = ScanChannelStatistics(s, aux, 2);
    EXPECT_FLOAT_EQ(c.channel(1).mean, 1.15f * 200.0f);
    EXPECT_NEAR(c.channel(1).std, 0.05f * 200.0f, 1e-3);
    EXPECT_FLOAT_EQ(c.channel(2).mean, 2150.0f);
    EXPECT_NEAR(c.channel(2).std, 50.0f, 1e-3);
    // Channel 3 is scaled by 100 and then offset, 315 - 273 = 42; the offset leaves the std at 5.
    EXPECT_FLOAT_EQ(c.channel(3).mean, 315.0f - 273.0f);
    EXPECT_NEAR(c.channel(3).std, 5.0f, 1e-4);
    // Channels above AuxChns stay at zero.
    for (int k = 4; k <= 7; ++k) {
      EXPECT_FLOAT_EQ(c.channel(k).mean, k <= chns ? k + 0.15f : 0.0f) << chns << " " << k;
    }
  }
  // The dark EHT gets the same scaling as channel 1: 1.15 * 200 = 230.
  const SeriesStat eht = DarkEHTStatistics(s, aux, 2);
  EXPECT_FLOAT_EQ(eht.mean, 230.0f);
}

}  // namespace
}  // namespace uv
