// Reading the clock and the calendar helpers the supervisor and filing use.
#include "schedule/Clock.h"

#include <gtest/gtest.h>

#include "support/TestProgram.h"

namespace uv {
namespace {

TEST(Calendar, DayOfYearCountsLeapYearsAsEveryFourthYear) {
  struct Case {
    int16_t year, month, day, expected;
  };
  const Case cases[] = {{2002, 1, 1, 1},    {2002, 3, 1, 60},   {2004, 3, 1, 61},
                        {2002, 12, 31, 365}, {2004, 12, 31, 366}, {2002, 9, 19, 262},
                        {2100, 3, 1, 61},   {2000, 2, 29, 60},  {2002, 5, 1, 121},
                        {2002, 7, 1, 182},  {2002, 10, 1, 274}, {2002, 12, 1, 335}};
  for (const Case& c : cases) {
    EXPECT_EQ(DayOfYear({c.year, c.month, c.day}), c.expected)
        << c.year << "-" << c.month << "-" << c.day;
  }
  EXPECT_TRUE(IsLeapYear({2100, 1, 1}));
  EXPECT_FALSE(IsLeapYear({2001, 1, 1}));
}

TEST(Calendar, SerialSecondsDifferAcrossYearEndsByTheElapsedTime) {
  const double a = SerialSeconds({2003, 12, 31}, {23, 59, 59, 50});
  const double b = SerialSeconds({2004, 1, 1}, {0, 0, 0, 25});
  EXPECT_NEAR(b - a, 0.75, 1e-6);
  const double c = SerialSeconds({2004, 12, 31}, {12, 0, 0, 0});
  const double d = SerialSeconds({2005, 1, 1}, {12, 0, 0, 0});
  EXPECT_DOUBLE_EQ(d - c, 86400.0);
}

TEST(Calendar, TimestampIsTwentyTwoCharactersWithTenths) {
  EXPECT_EQ(FormatTimestamp({2002, 1, 5}, {7, 8, 9, 0}), "2002 01 05  07 08 09.0");
  EXPECT_EQ(FormatTimestamp({2002, 9, 19}, {12, 5, 7, 30}), "2002 09 19  12 05 07.3");
  // A reading of 100 hundredths shows the next second.
  EXPECT_EQ(FormatTimestamp({2002, 9, 19}, {12, 5, 56, 100}), "2002 09 19  12 05 57.0");
  EXPECT_EQ(FormatTimestamp({2002, 9, 19}, {12, 5, 56, 96}).size(), 22u);
}

class ClockReadingTest : public ::testing::Test {
 protected:
  testing::TestProgram t_{{2026, 6, 21, 12, 30, 0}};
  ConsoleModel& console_ = t_.console;
  VirtualStation& station_ = t_.station;
  Program& program_ = t_.program;
};

TEST_F(ClockReadingTest, ReadClockFillsTheRecordsAndShowsTheTime) {
  station_.Advance(5.37);
  DateRecord date;
  TimeRecord time;
  double serial = 0;
  ReadClock(program_, date, time, serial);
  EXPECT_EQ(date.year, 2026);
  EXPECT_EQ(date.month, 6);
  EXPECT_EQ(date.day, 21);
  EXPECT_EQ(time.hour, 12);
  EXPECT_EQ(time.minute, 30);
  EXPECT_EQ(time.second, 5);
  EXPECT_EQ(time.hundredths, 37);
  EXPECT_DOUBLE_EQ(serial, SerialSeconds(date, time));
  EXPECT_EQ(console_.Text_TimeCurrent.Text(), "2026 06 21  12 30 05.4");
}

TEST_F(ClockReadingTest, SecondTickedSwitchesAtTheHalfSecond) {
  station_.Advance(0.2);
  EXPECT_TRUE(SecondTicked(program_));  // first call
  EXPECT_FALSE(SecondTicked(program_));
  station_.Advance(0.25);  // .45: still rounds to the same second
  EXPECT_FALSE(SecondTicked(program_));
  station_.Advance(0.1);  // .55
  EXPECT_TRUE(SecondTicked(program_));
  EXPECT_FALSE(SecondTicked(program_));
}

}  // namespace
}  // namespace uv
