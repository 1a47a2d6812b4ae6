// File names of the data files and logs, the run log and FATAL.LOG.
#include <gtest/gtest.h>

#include "filing/DataFiles.h"
#include "filing/RunLog.h"
#include "support/TempDir.h"
#include "support/TestProgram.h"

namespace uv {
namespace {

// Names are built from an identity, a date and a period word, and the log tests then write real
// files under such names in a temporary working directory. Both log writers return an empty string
// on success and the error text on failure. The run log grows with every successful call, while
// the fatal log is replaced.
TEST(DataFileName, IdentityYearAndMonthLettersOrDayOfYear) {
  ModeSettings s;
  s.Identity = "UVx";
  EXPECT_EQ(DataFileName(s, {2002, 9, 19}, "Month"), "UVx02SEP");
  // 19 September 2002 is day 262: the eight months before it hold 243 days, plus 19. Early days
  // are padded to three digits, as in 005 below.
  EXPECT_EQ(DataFileName(s, {2002, 9, 19}, "Day"), "UVx02262");
  // An unknown period word is no error: the name just stops after the year.
  EXPECT_EQ(DataFileName(s, {2002, 9, 19}, "Other"), "UVx02");
  EXPECT_EQ(DataFileName(s, {2010, 1, 1}, "Month"), "UVx10JAN");
  EXPECT_EQ(DataFileName(s, {2026, 12, 31}, "Month"), "UVx26DEC");
  EXPECT_EQ(DataFileName(s, {2026, 1, 5}, "Day"), "UVx26005");
  // Only year and month count for the month name (the supervisor has no day).
  EXPECT_EQ(DataFileName(s, {2026, 12, 0}, "Month"), "UVx26DEC");
}

TEST(DataFileName, AnIdentityCannotLeadOutOfTheWorkingDirectory) {
  ModeSettings s;
  for (const char* identity : {"../up", "/abs", "a/b", "..\\up", "C:x", "tab\tname"}) {
    s.Identity = identity;
    const std::string name = DataFileName(s, {2026, 12, 21}, "Month");
    EXPECT_EQ(name.find('/'), std::string::npos) << identity;
    EXPECT_EQ(name.find('\\'), std::string::npos) << identity;
    EXPECT_EQ(name.find(':'), std::string::npos) << identity;
    EXPECT_EQ(name.find('\t'), std::string::npos) << identity;
    // The last five characters are year and month, so cleaning the identity must leave the rest of
    // the name intact.
    EXPECT_EQ(name.substr(name.size() - 5), "26DEC") << identity;
  }
  s.Identity = "../up";
  // The slash becomes an underscore and the dots stay: without a separator they are ordinary
  // characters of a file name.
  EXPECT_EQ(DataFileName(s, {2026, 12, 21}, "Month"), ".._up26DEC");
}

// Points the program's working directory at the temporary one. program_ is a reference into t_, so
// t_ has to be declared before it.
class RunLogTest : public ::testing::Test {
 protected:
  RunLogTest() { program_.workDir = dir_.str(); }
  testing::TempDir dir_;
  testing::TestProgram t_;
  Program& program_ = t_.program;
  InterfaceState state_;
};

TEST_F(RunLogTest, LinesAreAppendedWithTheHeaderOnlyForANewDay) {
  EXPECT_EQ(AppendRunLog(program_, state_, "UVx26JAN", "first", false), "");
  // The last argument asks for the header, which goes in ahead of this call's own line. The
  // function doesn't work out for itself that a day is new.
  EXPECT_EQ(AppendRunLog(program_, state_, "UVx26JAN", "second", true), "");
  EXPECT_EQ(AppendRunLog(program_, state_, "UVx26JAN", "third", false), "");
  EXPECT_EQ(dir_.Read("UVx26JAN.LOG"),
            "first\r\n'Yr  Mn Dy  Hr Mn Sc   SZA   R S      File     Rec#\r\nsecond\r\nthird\r\n");
}

TEST_F(RunLogTest, AFailedAppendIsReportedNotThrown) {
  std::filesystem::create_directory(dir_ / "UVx26JAN.LOG");  // a directory in the way
  EXPECT_NE(AppendRunLog(program_, state_, "UVx26JAN", "line", false), "");
}

TEST_F(RunLogTest, FatalLogHoldsOnlyTheLastMessage) {
  EXPECT_EQ(WriteFatalLog(program_, "Fatal Error 1, first"), "");
  EXPECT_EQ(WriteFatalLog(program_, "Fatal Error 2, second"), "");
  // The first message is gone, and the one kept is followed by an empty line.
  EXPECT_EQ(dir_.Read("FATAL.LOG"), "Fatal Error 2, second\r\n\r\n");
}

}  // namespace
}  // namespace uv
