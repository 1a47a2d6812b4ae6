// The run's diagnostic files.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "run/Diagnostics.h"
#include "run/RunRecord.h"
#include "support/TempDir.h"
#include "support/TestProgram.h"

namespace uv {
namespace {

// Gives each test its own work directory and a run centred on 19 September 2002 at noon. That is
// day 262 of the year plus half a day, hence the 262.5 expected in the scan file. p_ refers into
// t_, so t_ must stay declared first.
class DiagnosticsTest : public ::testing::Test {
 protected:
  DiagnosticsTest() {
    p_.workDir = dir_.str();
    state_.CentreDate = {2002, 9, 19};
    state_.CentreTime = {12, 0, 0, 0};
  }
  testing::TempDir dir_;
  testing::TestProgram t_;
  Program& p_ = t_.program;
  InterfaceState state_;
};

TEST_F(DiagnosticsTest, DarkFileHasEachSampleFollowedByAnEmptyLine) {
  // The signal is longer than the 100 samples asked for, so the 200 lines show that the count, not
  // the vector's size, sets the length.
  std::vector<double> signal(825, 1.0);
  signal[0] = 0.5;
  signal[1] = -0.25;
  signal[99] = 12.3456789;
  ASSERT_EQ(WriteDarkFile(p_, "Dark1.dat", signal, 100), "");
  const std::vector<std::string> lines = testing::CrLfLines(dir_.Read("Dark1.dat"));
  ASSERT_EQ(lines.size(), 200u);
  // Numbers have no leading zero and no trailing zeros but keep their point, and are rounded to
  // six decimals: 12.3456789 gives 12.345679.
  EXPECT_EQ(lines[0], "1  .5");
  EXPECT_EQ(lines[2], "2  -.25");
  EXPECT_EQ(lines[4], "3  1.");
  EXPECT_EQ(lines[198], "100  12.345679");
  for (size_t i = 1; i < lines.size(); i += 2) ASSERT_EQ(lines[i], "") << i;

  ASSERT_EQ(WriteDarkFile(p_, "Dark1.dat", signal, 1), "");  // replaced, not appended
  EXPECT_EQ(dir_.Read("Dark1.dat"), "1  .5\r\n\r\n");
}

TEST_F(DiagnosticsTest, ScanFileHasReverseLastRowFirstThenForward) {
  // Column 2 holds the reverse scan and column 1 the forward one. After two heading lines, row n
  // of column 2 is at index 827 - n and row n of column 1 at 826 + n, so row 1 of each meets at
  // 826 and 827.
  RunRecord r(825);
  r(825, 2) = 0.125f;
  r(1, 2) = 2.0f;
  r(1, 1) = -0.5f;
  r(825, 1) = 3.25f;
  ASSERT_EQ(WriteScanFile(p_, r, state_), "");
  const std::vector<std::string> lines = testing::CrLfLines(dir_.Read("SCAN.DAT"));
  ASSERT_EQ(lines.size(), 2u + 1650);
  EXPECT_EQ(lines[0], "'Decimal Day = 262.5");
  EXPECT_EQ(lines[1], "'Date/Time = 2002 09 19  12 00 00.0");
  EXPECT_EQ(lines[2], "1  .125");
  // An untouched zero is written as a bare point.
  EXPECT_EQ(lines[3], "2  .");
  EXPECT_EQ(lines[826], "825  2.");
  EXPECT_EQ(lines[827], "826  -.5");
  EXPECT_EQ(lines[1651], "1650  3.25");

  // A directory in the file's place makes the write fail, which must come back as a non-empty
  // text.
  std::filesystem::remove(dir_ / "SCAN.DAT");
  std::filesystem::create_directory(dir_ / "SCAN.DAT");
  EXPECT_NE(WriteScanFile(p_, r, state_), "");
}

TEST_F(DiagnosticsTest, TimesLineAndTimeErrorEntriesAccumulate) {
  // Times are given relative to the centre, the last argument, with one decimal: 970.25 - 1000 =
  // -29.75 becomes -29.8.
  const std::string both = ScanTimesLine(false, 950.0, 970.25, 975.0, 1012.3, 1000.0);
  EXPECT_EQ(both, "Rev/Fwd Start/End Times = -50.   -29.8   -25.   12.3   ");
  // The reverse times are ignored here; used, they would show as -1000.
  const std::string fwd = ScanTimesLine(true, 0.0, 0.0, 975.0, 1012.3, 1000.0);
  EXPECT_EQ(fwd, "Fwd Only Start/End Times = -25.   12.3   ");

  ASSERT_EQ(AppendTimeErrorEntry(p_, state_, both), "");
  ASSERT_EQ(AppendTimeErrorEntry(p_, state_, fwd), "");
  EXPECT_EQ(dir_.Read("Time_Err.DAT"), "2002 09 19  12 00 00.0\r\n" + both + "\r\n\r\n" +
                                           "2002 09 19  12 00 00.0\r\n" + fwd + "\r\n\r\n");
}

}  // namespace
}  // namespace uv
