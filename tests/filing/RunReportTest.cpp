// Filing a run: the month and day records, the report line, the run table
// and the run log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "filing/RunLog.h"
#include "filing/RunReport.h"
#include "run/RunRecord.h"
#include "support/TempDir.h"
#include "support/TestProgram.h"

namespace uv {
namespace {

TEST(NotFiledMessage, ByResult) {
  struct Case {
    int16_t result, analogError;
    const char* message;
  };
  const Case cases[] = {
      {1, 0, "RUN HALTED: UPS REPORTS POWER FAILURE"},
      {2, 0, "RUN HALTED BECAUSE EHT TRIPPED DURING SCAN"},
      {3, 0, "RAIN DETECTED SO RUN NOT ATTEMPTED"},
      {4, 0, "RUN NOT FILED BECAUSE RUN CENTER TIME INCORRECT"},
      {5, 4007, "RUN NOT FILED BECAUSE OF HARD ANALOG ERROR 4007"},
      {5, 7, "RUN NOT FILED BECAUSE OF HARD ANALOG ERROR 0007"},
      {-1, 0, "LOGGING HALTED AT OPERATORS REQUEST - NO DATA FILED"},
      {6, 0, "UNEXPECTED ERROR REPORTED - NO DATA FILED"},
      {-2, 0, "UNEXPECTED ERROR REPORTED - NO DATA FILED"},
      {99, 4007, "UNEXPECTED ERROR REPORTED - NO DATA FILED"},
  };
  for (const Case& c : cases) EXPECT_EQ(NotFiledMessage(c.result, c.analogError), c.message);
}

TEST(RunTableText, NewestLineUnderTheHeader) {
  const std::string header = kRunTableHeader;
  EXPECT_EQ(RunTableText("", "one"), header + "\r\none\r\n");
  EXPECT_EQ(RunTableText(header + "\r\none\r\n", "two"), header + "\r\ntwo\r\none\r\n");
  // Text without a line feed has no header to drop.
  EXPECT_EQ(RunTableText("stray", "one"), header + "\r\none\r\nstray");
}

class FileRunTest : public ::testing::Test {
 protected:
  FileRunTest() {
    p_.settings = testing::DefaultSettings();
    p_.settings.Identity = "UVx";
    p_.workDir = dir_.str();
    state_.CentreDate = {2002, 9, 19};
    state_.CentreTime = {12, 5, 7, 30};
    state_.CentreSZA = 45.3f;
    state_.RunOptionCode = 1;
    state_.SourceOptionCode = 3;
    record_(1, 1) = 0.5f;
    record_(875, 3) = -1.0f;
  }
  std::string Table() const { return p_.console.Text_RunReport.Text(); }
  uintmax_t Size(const std::string& name) const { return std::filesystem::file_size(dir_ / name); }

  testing::TempDir dir_;
  testing::TestProgram t_;
  Program& p_ = t_.program;
  InterfaceState state_;
  RunRecord record_{825};
  const std::string header_ = kRunTableHeader;
  const std::string logHeader_ = kRunLogHeader;
};

TEST_F(FileRunTest, FiledRunReportLineMatchesTheExample) {
  dir_.Write("UVx02SEP.FPN", std::string(11 * 10500, '\0'));
  FileRun(p_, state_, record_, 0, 0);
  const std::string line = "2002 09 19  12 05 07  045.3  1 3  UVx02SEP.FPN 00012";
  EXPECT_EQ(Table(), header_ + "\r\n" + line + "\r\n");
  EXPECT_TRUE(p_.console.Text_RunReport.Visible());
  EXPECT_EQ(dir_.Read("UVx02SEP.LOG"), logHeader_ + "\r\n" + line + "\r\n");
  EXPECT_EQ(Size("UVx02SEP.FPN"), 12u * 10500);
  EXPECT_EQ(dir_.Read("UVx02SEP.FPN").substr(11 * 10500), dir_.Read("UVx02262.FPN"));
  const std::vector<unsigned char> bytes = LittleEndianBytes(record_.FiledValues());
  EXPECT_EQ(dir_.Read("UVx02262.FPN"), std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(p_.scheduler.LastFiledDay, 19);
  EXPECT_EQ(state_.LastResultCode, 0);
}

TEST_F(FileRunTest, NewMonthNumbersFromOneAndANewDayClearsTheTable) {
  FileRun(p_, state_, record_, 0, 0);
  state_.CentreTime = {12, 35, 0, 0};
  state_.RunOptionCode = 5;
  state_.SourceOptionCode = 9;
  FileRun(p_, state_, record_, 0, 0);
  const std::string first = "2002 09 19  12 05 07  045.3  1 3  UVx02SEP.FPN 00001";
  const std::string second = "2002 09 19  12 35 00  045.3  5 9  UVx02SEP.FPN 00002";
  EXPECT_EQ(Table(), header_ + "\r\n" + second + "\r\n" + first + "\r\n");
  EXPECT_EQ(Size("UVx02262.FPN"), 2u * 10500);

  state_.CentreDate = {2002, 9, 20};
  state_.CentreTime = {0, 0, 1, 0};
  FileRun(p_, state_, record_, 0, 0);
  const std::string third = "2002 09 20  00 00 01  045.3  5 9  UVx02SEP.FPN 00003";
  EXPECT_EQ(Table(), header_ + "\r\n" + third + "\r\n");
  EXPECT_EQ(dir_.Read("UVx02SEP.LOG"), logHeader_ + "\r\n" + first + "\r\n" + second + "\r\n" +
                                           logHeader_ + "\r\n" + third + "\r\n");
  EXPECT_EQ(Size("UVx02263.FPN"), 10500u);
  EXPECT_EQ(p_.scheduler.LastFiledDay, 20);
}

TEST_F(FileRunTest, RunNotFiledIsReportedAndLeavesTheDataFilesAlone) {
  FileRun(p_, state_, record_, 5, 4007);
  const std::string line = "2002 09 19  12 05 07 RUN NOT FILED BECAUSE OF HARD ANALOG ERROR 4007";
  EXPECT_EQ(p_.console.Text_LogReport.Text(), line);
  EXPECT_EQ(Table(), header_ + "\r\n" + line + "\r\n");
  EXPECT_EQ(dir_.Read("UVx02SEP.LOG"), logHeader_ + "\r\n" + line + "\r\n");
  EXPECT_FALSE(dir_.Exists("UVx02SEP.FPN"));
  EXPECT_FALSE(dir_.Exists("UVx02262.FPN"));
  EXPECT_EQ(state_.LastResultCode, 5);
  EXPECT_EQ(p_.scheduler.LastFiledDay, 19);
}

TEST_F(FileRunTest, MonthFileOfForeignLengthIsStillAppendedAndFlagged) {
  dir_.Write("UVx02SEP.FPN", std::string(100, 'x'));
  FileRun(p_, state_, record_, 0, 0);
  EXPECT_EQ(Table(), header_ + "\r\n" +
                         "2002 09 19  12 05 07  045.3: Filing Error: Month File =  :Not Multiple "
                         "of Record Length \\ Day File = \r\n");
  EXPECT_EQ(Size("UVx02SEP.FPN"), 100u + 10500);
  EXPECT_EQ(Size("UVx02262.FPN"), 10500u);
}

TEST_F(FileRunTest, AFileInTheWayIsReportedAndTheOtherFileStillFiled) {
  std::filesystem::create_directory(dir_ / "UVx02SEP.FPN");
  FileRun(p_, state_, record_, 0, 0);
  EXPECT_EQ(Table(), header_ + "\r\n" + "2002 09 19  12 05 07  045.3: Filing Error: Month File = " +
                         std::strerror(EISDIR) + " \\ Day File = \r\n");
  EXPECT_EQ(Size("UVx02262.FPN"), 10500u);
}

TEST_F(FileRunTest, AWriteCutShortLeavesTheMonthFileAsItWas) {
  FileRun(p_, state_, record_, 0, 0);
  // The next month record would cross a file size limit part way; the new
  // day file's record stays below it.
  state_.CentreDate = {2002, 9, 20};
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 10500 + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  FileRun(p_, state_, record_, 0, 0);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(Size("UVx02SEP.FPN"), 10500u);
  EXPECT_EQ(Size("UVx02263.FPN"), 10500u);
  const std::string expectedStart =
      header_ + "\r\n" +
      "2002 09 20  12 05 07  045.3: Filing Error: Month File = " + std::strerror(EFBIG) +
      " \\ Day File = \r\n";
  EXPECT_EQ(Table(), expectedStart);
}

}  // namespace
}  // namespace uv
