// The run's console texts: sampling intervals, dark results, scan statistics.
#include <gtest/gtest.h>

#include "run/RunDisplays.h"
#include "support/TestProgram.h"

namespace uv {
namespace {

// Compares the texts a run puts on the console in full, spaces and line ends included. The fixture
// holds one set of settings and interval periods; the tests build the plain strings from it and
// then call the functions that place such strings in the frames of a test console. Tests change
// the settings as they go, so the order of steps within a test matters.
class RunDisplaysTest : public ::testing::Test {
 protected:
  RunDisplaysTest() {
    s_ = testing::DefaultSettings();
    s_.WaveStart = 290.0f;
    s_.WaveStep = 0.5f;
    s_.IntIndex = {{75, 125, 825, 0}};
    s_.IntCycles = {{400, 200, 40, 0}};
    s_.DarkIndex = {{20, 50, 100, 0}};
    state_.ConversionPeriod = 2.0f;
    state_.IntervalPeriod2 = 2.0f;
    state_.IntervalPeriod3 = 2.0f;
  }
  ModeSettings s_;
  InterfaceState state_;
};

TEST_F(RunDisplaysTest, SampleTimingRowsPerIntervalInUse) {
  // A row starts one sample past the previous interval's last index: the second runs from 290 + 75
  // * 0.5 = 327.5 to 290 + 124 * 0.5 = 352.0. Its time is cycles times period, 200 * 2.0 = 400 ms.
  EXPECT_EQ(SampleTimingText(s_, state_),
            "290.0 (800) 327.0\r\n327.5 (400) 352.0\r\n352.5 (080) 702.0\r\n");
  // The fourth row, 10 * 2.5 = 25 ms padded to 025, ends without the line break the other three
  // carry.
  s_.IntIndex(4) = 900;
  s_.IntCycles(4) = 10;
  state_.IntervalPeriod4 = 2.5f;
  EXPECT_EQ(SampleTimingText(s_, state_),
            "290.0 (800) 327.0\r\n327.5 (400) 352.0\r\n352.5 (080) 702.0\r\n702.5 (025) 739.5");
  s_.IntIndex = {{825, 0, 0, 0}};
  EXPECT_EQ(SampleTimingText(s_, state_), "290.0 (800) 702.0\r\n");
}

TEST_F(RunDisplaysTest, DarkResultsAndNoEHTLine) {
  DarkStatistics d;
  d.range(1) = {0.5f, 0.25f};
  d.range(2) = {-0.0012345678f, 1.0f};
  d.range(3) = {12.0f, 0.0f};
  d.range(4) = {7.0f, 7.0f};  // DarkIndex4 is 0: not shown
  EXPECT_EQ(DarkResultsText(s_, d),
            "020  0.500000  0.250000\r\n050  -0.001235  1.000000\r\n100  12.000000  0.000000");
  // This line drops the padding, the zero before the point and trailing zeros, so a value of 0
  // leaves a lone point.
  EXPECT_EQ(NoEHTDarkLine(s_, d), "NO-EHT DARK Sig/STD = .5  .25  -.001235  1.  12.  .");
  s_.DarkIndex = {{100, 0, 0, 0}};
  EXPECT_EQ(DarkResultsText(s_, d), "100  0.500000  0.250000");
  EXPECT_EQ(NoEHTDarkLine(s_, d), "NO-EHT DARK Sig/STD = .5  .25");
}

TEST_F(RunDisplaysTest, ScanStatisticsAndTheFramesTheyGoTo) {
  ChannelStatistics c;
  c.channel(1) = {850.25f, 1.5f};
  c.channel(2) = {12.345f, 0.004f};
  c.channel(3) = {-2.5f, 123.456f};
  // Values round to two decimals, and a minus sign goes in front of the four padded digits instead
  // of replacing one.
  const std::string text =
      "EHT   : 0850.25  001.50\r\nDiode: 0012.35  000.00\r\nDeg C: -0002.50  123.46";
  EXPECT_EQ(ScanStatisticsText(c), text);

  testing::TestProgram t;
  t.program.settings = s_;
  ShowScanStatistics(t.program, -1, c);
  EXPECT_TRUE(t.console.Frame_RevStats.Visible());
  EXPECT_EQ(t.console.Label_RevStats.Caption(),
            "Reverse Scan Statistics\r\n          Mean       Std");
  EXPECT_EQ(t.console.Text_RevStats.Text(), text);
  EXPECT_EQ(t.console.Text_FwdStats.Text(), "");
  ShowScanStatistics(t.program, 1, c);
  EXPECT_EQ(t.console.Label_FwdStats.Caption(),
            "Forward Scan Statistics\r\n          Mean       Std");
  EXPECT_EQ(t.console.Text_FwdStats.Text(), text);

  DarkStatistics d;
  ShowSecondDark(t.program, d);
  EXPECT_TRUE(t.console.Frame_SecondDark.Visible());
  EXPECT_EQ(t.console.Label_SecondDark.Caption(),
            "Second Dark Results\r\nIndex    Mean         Std      ");
  // The second dark is shown before the first, so writing to the wrong frame would be caught here.
  EXPECT_FALSE(t.console.Frame_FirstDark.Visible());
  ShowFirstDark(t.program, d);
  EXPECT_EQ(t.console.Label_FirstDark.Caption(),
            "First Dark Results\r\nIndex    Mean         Std      ");
  EXPECT_EQ(t.console.Text_FirstDark.Text(),
            "020  0.000000  0.000000\r\n050  0.000000  0.000000\r\n100  0.000000  0.000000");

  ShowSampleTiming(t.program, state_);
  EXPECT_TRUE(t.console.Frame_IntSeq.Visible());
  EXPECT_EQ(t.console.Label_IntSeq.Caption(), "Sample Timing\r\nnm    (ms)    nm\r\n");
  EXPECT_EQ(t.console.Text_IntSeq.Text(), SampleTimingText(s_, state_));
}

}  // namespace
}  // namespace uv
