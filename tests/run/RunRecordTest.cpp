// The run record: shape, filed order and bytes, and the header packing.
#include <gtest/gtest.h>

#include "run/RunRecord.h"
#include "support/TestProgram.h"

namespace uv {
namespace {

// Checks the array a run is filed as, from its shape and byte order to the place of each header
// value. A record has one row per spectrum sample plus 50 header rows, in three columns, and is
// addressed from 1. FiledValues flattens it and LittleEndianBytes turns the result into the bytes.
// The header tests share a fixture of settings, state and statistics, which PackRecordHeader
// combines into the rows after the spectrum.
TEST(RunRecord, ShapeLengthAndFiledOrder) {
  RunRecord r(825);
  EXPECT_EQ(r.Rows(), 875);
  // 875 rows * 3 columns * 4 bytes; Length counts bytes, while FiledValues counts the 2625
  // numbers.
  EXPECT_EQ(r.Length(), 10500);
  EXPECT_EQ(r.FiledValues().size(), 2625u);
  for (float v : r.FiledValues()) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(LittleEndianBytes(r.FiledValues()).size(), 10500u);
  EXPECT_THROW(r(876, 1), std::out_of_range);
  EXPECT_THROW(r(1, 4), std::out_of_range);
  EXPECT_THROW(r(0, 1), std::out_of_range);

  RunRecord small(1);  // 51 rows
  small(1, 1) = 1.0f;
  small(51, 1) = 2.0f;
  small(1, 2) = 3.0f;
  small(51, 3) = -2.5f;
  // The values are filed column by column: with 51 rows, (1, 2) comes at index 51 and (51, 3) at 2
  // * 51 + 50 = 152, the last one.
  const std::vector<float> v = small.FiledValues();
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[50], 2.0f);
  EXPECT_EQ(v[51], 3.0f);
  EXPECT_EQ(v[152], -2.5f);
}

TEST(RunRecord, BytesAreLittleEndianIeeeSingles) {
  const std::vector<float> values = {1.0f, -2.5f, 826.0f};
  // 826 is 0x444E8000 as a single, so it is filed as 00 80 4E 44; its two middle bytes differ,
  // which shows up a swap that 1.0 would hide.
  const std::vector<unsigned char> expected = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00,
                                               0x20, 0xC0, 0x00, 0x80, 0x4E, 0x44};
  EXPECT_EQ(LittleEndianBytes(values), expected);
}

// Gives nearly every input a value of its own, so that a wrong number in a header cell tells which
// source it was taken from. The hundreds or thousands name the statistic and the last digit the
// channel or range: 302 is the reverse mean of channel 2, 2103 the second dark's deviation in
// range 3.
class PackRecordHeaderTest : public ::testing::Test {
 protected:
  PackRecordHeaderTest() {
    ModeSettings& s = t_.program.settings;
    s = testing::DefaultSettings();  // IntIndex 75 125 825 0, IntCycles 400 200 40 0, DarkIndex 20
                                     // 50 100 0
    s.Lat = 51.5f;
    s.Longt = -0.25f;
    s.GMTLead = 1.0f;
    s.WaveStart = 290.0f;
    s.WaveStep = 0.5f;
    s.WaveDark = 280.0f;
    s.WRevShift = 0.125f;
    s.FwdOnly = 0;
    state_.CentreDate = {2002, 9, 19};
    state_.CentreTime = {12, 5, 7, 38};
    // The scan start times are filed relative to this centre: 1010.5 gives 10.5 s after it and
    // 950.25 gives -49.75 s, before it.
    state_.CentreSerial = 1000.0;
    state_.CentreSZA = 45.3f;
    state_.SourceOptionCode = 3;
    state_.ConversionPeriod = 2.5f;
    state_.IntervalPeriod2 = 2.625f;
    state_.IntervalPeriod3 = 2.75f;
    state_.IntervalPeriod4 = 0.0f;
    state_.CalUnitID = 11;
    state_.CalPowerSupplyID = 12;
    state_.CalLampID = 15;
    state_.CalResID = 16;
    state_.CalResMv = 17.25f;
    state_.CalLampVolts = 18.25f;
    state_.CalDiodeVolts = 19.25f;
    state_.CalUnitTemp = 20.25f;
    state_.CalDvmID = 21;
    state_.WhiteCIntFlag = -1;
    for (int k = 1; k <= 7; ++k) {
      stats_.forward.channel(k) = {100.0f + k, 200.0f + k};
      stats_.reverse.channel(k) = {300.0f + k, 400.0f + k};
    }
    for (int k = 1; k <= 4; ++k) {
      stats_.firstDark.range(k) = {1000.0f + k, 1100.0f + k};
      stats_.secondDark.range(k) = {2000.0f + k, 2100.0f + k};
      stats_.noEHTDark.range(k) = {3000.0f + k, 3100.0f + k};
    }
    stats_.noEHTDarkEHT = {13.5f, 14.5f};
    stats_.forwardStart = 1010.5;
    stats_.reverseStart = 950.25;
  }
  // Spectrum rows in the small record. The last wavelength is then 290 + 5 * 0.5 = 292.5, where
  // the reverse scan starts.
  static constexpr int kN = 6;
  testing::TestProgram t_;
  InterfaceState state_;
  RunStatistics stats_;
};

TEST_F(PackRecordHeaderTest, EveryHeaderCell) {
  RunRecord r(kN);
  r(kN, 1) = 7.0f;  // spectrum rows are left alone
  PackRecordHeader(r, t_.program, state_, stats_);
  // In the scan rows column 1 is the forward scan, column 2 the reverse scan, and column 3 carries
  // unrelated single values. Channel 2 is packed ahead of channel 1, in rows 14 and 16. From row
  // 31 on, each integration range takes five rows, so range k starts at row 31 + 5 * (k - 1);
  // there the second dark stands in column 1 and the first dark in column 2.
  const float expected[50][3] = {
      {2002, 2002, 2002},        // 1 year
      {262, 262, 262},           // 2 day of year
      {12, 12, 12},              // 3 hour
      {5, 5, 5},                 // 4 minute
      {7, 7, 7},                 // 5 second
      {51.5f, 51.5f, 51.5f},     // 6 Lat
      {-0.25f, -0.25f, -0.25f},  // 7 Longt
      {45.3f, 45.3f, 45.3f},     // 8 SZA
      {0, 0, 0},                 // 9
      {3, 3, 3},                 // 10 source
      {10.5f, -49.75f, 1.0f},    // 11 start times, GMTLead
      {290.0f, 292.5f, 280.0f},  // 12 wavelengths
      {0.5f, -0.5f, 0.125f},     // 13 steps, WRevShift
      {102, 302, 11},            // 14 diode mean, CalUnitID
      {202, 402, 12},            // 15 diode std, CalPowerSupplyID
      {101, 301, 13.5f},         // 16 EHT mean, no-EHT dark EHT mean
      {201, 401, 14.5f},         // 17 EHT std
      {103, 303, 0},             // 18 temperature mean
      {203, 403, 0},             // 19 temperature std, FwdOnly
      {104, 304, 0},             // 20 channel 4
      {204, 404, 0},             // 21
      {105, 305, 0},             // 22 channel 5
      {205, 405, 0},             // 23
      {106, 306, 0},             // 24 channel 6
      {206, 406, 0},             // 25
      {107, 307, 15},            // 26 channel 7, CalLampID
      {207, 407, 16},            // 27 CalResID
      {0, 0, 17.25f},            // 28 CalResMv
      {0, 0, 18.25f},            // 29 CalLampVolts
      {0, 0, 19.25f},            // 30 CalDiodeVolts
      {75, 20, 20.25f},          // 31 IntIndex1, DarkIndex1, CalUnitTemp
      {2.5f, 3001, 0},           // 32 period 1, no-EHT mean 1
      {400, 3101, 0},            // 33 IntCycles1, no-EHT std 1
      {2001, 1001, 0},           // 34 second/first dark mean 1
      {2101, 1101, 0},           // 35 std 1
      {125, 50, 0},              // 36
      {2.625f, 3002, 21},        // 37 CalDvmID
      {200, 3102, -1},           // 38 WhiteCIntFlag
      {2002, 1002, 0},           // 39
      {2102, 1102, 0},           // 40
      {825, 100, 0},             // 41
      {2.75f, 3003, 0},          // 42
      {40, 3103, 0},             // 43
      {2003, 1003, 0},           // 44
      {2103, 1103, 0},           // 45
      {0, 0, 0},                 // 46
      {0, 3004, 0},              // 47
      {0, 3104, 0},              // 48
      {2004, 1004, 0},           // 49
      {2104, 1104, 0},           // 50
  };
  for (int row = 1; row <= 50; ++row) {
    for (int col = 1; col <= 3; ++col) {
      EXPECT_EQ(r(kN + row, col), expected[row - 1][col - 1]) << "N+" << row << " column " << col;
    }
  }
  // Row kN is the last spectrum row, the one an offset wrong by one would overwrite.
  EXPECT_EQ(r(kN, 1), 7.0f);
}

TEST_F(PackRecordHeaderTest, ForwardOnlyRunWithoutNoEHTDark) {
  t_.program.settings.FwdOnly = 1;
  RunStatistics stats;  // no no-EHT dark, no reverse scan
  stats.forward = stats_.forward;
  stats.forwardStart = 990.0;
  RunRecord r(kN);
  PackRecordHeader(r, t_.program, state_, stats);
  EXPECT_EQ(r(kN + 11, 1), -10.0f);
  EXPECT_EQ(r(kN + 11, 2), 0.0f);
  // The reverse wavelength and step are packed from the settings even though no reverse scan was
  // made; only its start time and statistics stay 0.
  EXPECT_EQ(r(kN + 12, 2), 292.5f);
  EXPECT_EQ(r(kN + 13, 2), -0.5f);
  EXPECT_EQ(r(kN + 19, 3), 1.0f);
  for (int row = 14; row <= 27; ++row) EXPECT_EQ(r(kN + row, 2), 0.0f) << row;
  // -999 marks a no-EHT dark that was not made, so it can't be mistaken for a measured 0. The EHT
  // cells of that dark, checked below, stay 0 instead.
  for (int row : {32, 33, 37, 38, 42, 43, 47, 48}) EXPECT_EQ(r(kN + row, 2), -999.0f) << row;
  EXPECT_EQ(r(kN + 16, 3), 0.0f);
  EXPECT_EQ(r(kN + 17, 3), 0.0f);
}

TEST_F(PackRecordHeaderTest, FirstHeaderRowFollowsTheSpectrum) {
  RunRecord r(825);
  PackRecordHeader(r, t_.program, state_, stats_);
  EXPECT_EQ(r(825, 1), 0.0f);
  EXPECT_EQ(r(826, 1), 2002.0f);
  // Row 837 is 825 + 12, and its second column holds the last sample's wavelength, 702.0.
  EXPECT_EQ(r(837, 2), 290.0f + 824 * 0.5f);
}

}  // namespace
}  // namespace uv
