// Reading the clock and the calendar helpers the supervisor and filing use.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "common/Format.h"
#include "schedule/Clock.h"
#include "support/TestProgram.h"

namespace uv {
namespace {

// The year 2100 case holds the rule to plain division by four: 1 March comes out as 31 + 29 + 1 =
// 61, though the Gregorian calendar gives that year no 29 February. A change to the full century
// rule would break this case and the IsLeapYear one below, while 2000 is a leap year under both
// rules.
TEST(Calendar, DayOfYearCountsLeapYearsAsEveryFourthYear) {
  struct Case {
    int16_t year, month, day, expected;
  };
  const Case cases[] = {{2002, 1, 1, 1},     {2002, 3, 1, 60},    {2004, 3, 1, 61},
                        {2002, 12, 31, 365}, {2004, 12, 31, 366}, {2002, 9, 19, 262},
                        {2100, 3, 1, 61},    {2000, 2, 29, 60},   {2002, 5, 1, 121},
                        {2002, 7, 1, 182},   {2002, 10, 1, 274},  {2002, 12, 1, 335}};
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
  // Half a second is left of the old year and a quarter has gone of the new one, so 0.75. The
  // tolerance leaves room for the rounding of hundredths in a large double; the whole seconds
  // compared below need none.
  EXPECT_NEAR(b - a, 0.75, 1e-6);
  // 31 December 2004 is day 366. If the serial counted 365 days for every year, that noon and the
  // next one would get the same number and the difference would be 0 instead of 86400.
  const double c = SerialSeconds({2004, 12, 31}, {12, 0, 0, 0});
  const double d = SerialSeconds({2005, 1, 1}, {12, 0, 0, 0});
  EXPECT_DOUBLE_EQ(d - c, 86400.0);
}

// The width is 10 characters of date, two spaces, 8 of time and 2 for the point and the tenth, 22
// in all. It holds only while each field fits its picture.
TEST(Calendar, TimestampIsTwentyTwoCharactersWithTenths) {
  EXPECT_EQ(FormatTimestamp({2002, 1, 5}, {7, 8, 9, 0}), "2002 01 05  07 08 09.0");
  EXPECT_EQ(FormatTimestamp({2002, 9, 19}, {12, 5, 7, 30}), "2002 09 19  12 05 07.3");
  // A reading of 100 hundredths shows the next second.
  EXPECT_EQ(FormatTimestamp({2002, 9, 19}, {12, 5, 56, 100}), "2002 09 19  12 05 57.0");
  EXPECT_EQ(FormatTimestamp({2002, 9, 19}, {12, 5, 56, 96}).size(), 22u);
  // Fields wider than their pictures, or negative, are shown in full.
  EXPECT_EQ(FormatTimestamp({12345, 9, 19}, {12, 5, 7, 0}), "12345 09 19  12 05 07.0");
  // Out of range fields are neither clamped nor carried: the minute 100 stays 100 and the hour
  // stays 12.
  EXPECT_EQ(FormatTimestamp({2002, -1, 19}, {12, 100, 7, 0}), "2002 -01 19  12 100 07.0");
}

// The kept text gives FormatTimestamp's whatever came before it: the same
// minute again, a new second, tenths that carry into the next second, a new
// minute, hour or date, fields out of their range and back.
TEST(Calendar, AKeptTimestampGivesTheTextOfAFreshOne) {
  // The order of the entries matters, since each is formatted with what the one before it left in
  // the memo. The fourth shows 59.96 s as 60.0 with the minute still 59, and the fifth then has to
  // change both hour and minute.
  const std::pair<DateRecord, TimeRecord> sequence[] = {
      {{2026, 12, 21}, {9, 59, 30, 0}},  {{2026, 12, 21}, {9, 59, 30, 20}},
      {{2026, 12, 21}, {9, 59, 31, 40}}, {{2026, 12, 21}, {9, 59, 59, 96}},
      {{2026, 12, 21}, {10, 0, 0, 15}},  {{2026, 12, 22}, {10, 0, 0, 15}},
      {{2026, 12, 22}, {10, 0, -1, 0}},  {{2026, 12, 22}, {10, 0, 5, 0}},
      {{12345, 12, 22}, {10, 0, 5, 0}},  {{2026, 12, 22}, {10, 0, 5, 50}},
      {{2026, 12, 22}, {10, 100, 5, 0}}, {{2026, 12, 22}, {10, 0, 99, 99}},
      {{2026, 12, 22}, {10, 0, 7, 30}},  {{2027, 1, 1}, {0, 0, 0, 0}},
  };
  // One memo serves the whole sequence. Declared inside the loop it would be new for each entry,
  // and no text left over from an earlier time could show up as an error.
  TimestampMemo memo;
  for (const auto& [date, time] : sequence) {
    EXPECT_EQ(FormatTimestamp(date, time, memo), FormatTimestamp(date, time))
        << date.year << "-" << date.month << "-" << date.day << " " << time.hour << ":"
        << time.minute << ":" << time.second << "." << time.hundredths;
  }
}

// The seconds are second + hundredths/100 as a 32-bit float under "00.0":
// the float, not the whole fields, decides which way a half goes.
TEST(Calendar, TheTenthsAreThoseOfTheSecondsAsAFloat) {
  struct Case {
    int16_t second, hundredths;
    const char* shown;
  };
  // A quarter is exact in binary, so 0.25 is a true half and goes up to 00.3. As a float 0.35 lies
  // just below its half and gives 00.3 too. In the same way 33.45 lies just above and 33.55 just
  // below, so both show 33.5.
  const Case cases[] = {
      {0, 5, "00.1"},   {0, 15, "00.2"},  {0, 25, "00.3"},  {0, 35, "00.3"},   {0, 45, "00.4"},
      {7, 5, "07.1"},   {7, 25, "07.3"},  {7, 35, "07.3"},  {7, 45, "07.4"},   {7, 55, "07.6"},
      {7, 85, "07.8"},  {7, 95, "07.9"},  {7, 34, "07.3"},  {7, 36, "07.4"},   {7, 99, "08.0"},
      {33, 45, "33.5"}, {33, 55, "33.5"}, {0, 0, "00.0"},   {0, 100, "01.0"},  {56, 100, "57.0"},
      {59, 94, "59.9"}, {59, 95, "60.0"}, {59, 96, "60.0"}, {59, 100, "60.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.second) + " s " + std::to_string(c.hundredths));
    // The date, the two spaces and "12 05 " take 18 characters, so the rest of the text is the
    // seconds.
    EXPECT_EQ(FormatTimestamp({2002, 9, 19}, {12, 5, c.second, c.hundredths}).substr(18), c.shown);
    TimestampMemo memo;
    // This call fills the memo with the same minute, so that the next one is tested against a kept
    // text and not an empty memo.
    FormatTimestamp({2002, 9, 19}, {12, 5, 0, 0}, memo);
    EXPECT_EQ(FormatTimestamp({2002, 9, 19}, {12, 5, c.second, c.hundredths}, memo).substr(18),
              c.shown);
  }
}

// Every second and hundredths the clock can give, in the plain text and in
// the kept one after a text of the same minute: the formatter's seconds.
TEST(Calendar, EveryClockReadingShowsTheFormattersSecondsPlainOrKept) {
  TimestampMemo memo;
  for (int16_t second = 0; second <= 59; ++second) {
    // The bound is 100 inclusive because a reading can round up to a full hundred: second 59 with
    // 100 hundredths is expected as 60.0.
    for (int16_t hundredths = 0; hundredths <= 100; ++hundredths) {
      const TimeRecord time{12, 5, second, hundredths};
      // The sum has to stay in float. As a float 0.15 lies just above the half, as a double just
      // below it, so an expectation worked out in double could differ in the last digit.
      const float seconds = static_cast<float>(second) + static_cast<float>(hundredths) / 100.0f;
      const std::string expected = "2002 09 19  12 05 " + Format(seconds, "00.0");
      // ASSERT ends the test at the first mismatch; over 6060 readings, one wrong rounding could
      // otherwise print a flood of failures.
      ASSERT_EQ(FormatTimestamp({2002, 9, 19}, time), expected);
      ASSERT_EQ(FormatTimestamp({2002, 9, 19}, time, memo), expected);
    }
  }
}

// The first 20 characters of the timestamp, the seconds rounded to the tenth
// first; seconds that would read 60 carry into the next minute, hour, day,
// month and year.
TEST(Calendar, TheTimeTextIsTheTimestampWithoutItsTenths) {
  struct Case {
    DateRecord date;
    TimeRecord time;
    const char* text;
  };
  // Rounding comes before the tenth is cut off, so 7.96 s reads 08. The same 95 hundredths stay
  // put at 7 s but carry at 59 s, because 59.95 as a float lies just above its half and rounds to
  // 60.0. FormatTimestamp shows that 60.0 as it is; here it becomes the next minute.
  const Case cases[] = {
      {{2002, 9, 19}, {12, 5, 7, 30}, "2002 09 19  12 05 07"},
      {{2002, 9, 19}, {12, 5, 7, 94}, "2002 09 19  12 05 07"},
      {{2002, 9, 19}, {12, 5, 7, 95}, "2002 09 19  12 05 07"},  // 07.9: the float is below
      {{2002, 9, 19}, {12, 5, 7, 96}, "2002 09 19  12 05 08"},
      {{2002, 9, 19}, {12, 5, 56, 100}, "2002 09 19  12 05 57"},
      {{2002, 9, 19}, {12, 5, 59, 94}, "2002 09 19  12 05 59"},
      {{2002, 9, 19}, {12, 5, 59, 95}, "2002 09 19  12 06 00"},
      {{2002, 9, 19}, {12, 59, 59, 96}, "2002 09 19  13 00 00"},
      {{2002, 9, 30}, {23, 59, 59, 100}, "2002 10 01  00 00 00"},
      {{2004, 2, 28}, {23, 59, 59, 99}, "2004 02 29  00 00 00"},
      {{2026, 12, 31}, {23, 59, 59, 96}, "2027 01 01  00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TimestampWithoutTenths(c.date, c.time), c.text);
  }
}

// February 2100 has 29 days here, by the same four-year rule as DayOfYear.
TEST(Calendar, MonthLengthsWithOutOfRangeMonthsCountingAsDecember) {
  const std::pair<DateRecord, int16_t> cases[] = {
      {{2002, 1, 1}, 31}, {{2002, 2, 1}, 28}, {{2004, 2, 1}, 29},  {{2100, 2, 1}, 29},
      {{2002, 4, 1}, 30}, {{2002, 9, 1}, 30}, {{2002, 11, 1}, 30}, {{2002, 12, 1}, 31},
      {{2002, 0, 1}, 31}, {{2002, 13, 1}, 31}};
  for (const auto& [date, days] : cases) EXPECT_EQ(DaysInMonth(date), days) << date.month;
}

TEST(Calendar, CarryIntoMovesWholeRangesIntoTheNextField) {
  struct Case {
    int16_t value, next, min, max, valueAfter, nextAfter;
  };
  // Both bounds belong to the range, so one carry is worth max - min + 1. For 0 to 59, 150 gives
  // up two sixties and leaves 30 with next at 2, while -130 borrows three and becomes 50 with next
  // at -3. For months 1 to 12, 0 turns into 12 of the year before. The next field is not brought
  // into a range of its own.
  const Case cases[] = {{59, 7, 0, 59, 59, 7},      {60, 7, 0, 59, 0, 8},
                        {-1, 7, 0, 59, 59, 6},      {150, 0, 0, 59, 30, 2},
                        {13, 2000, 1, 12, 1, 2001}, {0, 2000, 1, 12, 12, 1999},
                        {-130, 0, 0, 59, 50, -3}};
  for (const Case& c : cases) {
    int16_t value = c.value, next = c.next;
    CarryInto(value, next, c.min, c.max);
    EXPECT_EQ(value, c.valueAfter) << c.value;
    EXPECT_EQ(next, c.nextAfter) << c.value;
  }
}

TEST(Calendar, NormaliseCarriesFromHundredthsToTheYear) {
  struct Case {
    DateRecord date;
    TimeRecord time;
    DateRecord dateAfter;
    TimeRecord timeAfter;
  };
  // Days are carried by the length of the month actually crossed. Day 0 of March is the last of
  // February, 28 or 29. Day 45 of December less 31 is 14 January. Day -40 of January plus
  // December's 31 is -9, and plus November's 30 is 21 November 2001.
  const Case cases[] = {
      {{2002, 12, 31}, {23, 59, 90, 0}, {2003, 1, 1}, {0, 0, 30, 0}},  // 90 s past 23:59
      {{2003, 3, 0}, {12, 0, 0, 0}, {2003, 2, 28}, {12, 0, 0, 0}},
      {{2004, 3, 0}, {12, 0, 0, 0}, {2004, 2, 29}, {12, 0, 0, 0}},
      {{2002, 6, 10}, {12, 60, 0, 0}, {2002, 6, 10}, {13, 0, 0, 0}},
      {{2002, 6, 10}, {10, 90, 0, 0}, {2002, 6, 10}, {11, 30, 0, 0}},
      {{2002, 9, 19}, {12, 5, 56, 100}, {2002, 9, 19}, {12, 5, 57, 0}},
      {{2003, 1, 1}, {0, 0, -1, 0}, {2002, 12, 31}, {23, 59, 59, 0}},
      {{2002, 1, 1}, {0, 1440, 0, 0}, {2002, 1, 2}, {0, 0, 0, 0}},
      {{2002, 12, 45}, {0, 0, 0, 0}, {2003, 1, 14}, {0, 0, 0, 0}},
      {{2002, 1, -40}, {0, 0, 0, 0}, {2001, 11, 21}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // NormaliseDateTime changes its arguments in place, so it works on copies and the case keeps
    // its input for the failure text.
    DateRecord date = c.date;
    TimeRecord time = c.time;
    NormaliseDateTime(date, time);
    const std::string what = FormatTimestamp(c.date, c.time);
    EXPECT_EQ(date.year, c.dateAfter.year) << what;
    EXPECT_EQ(date.month, c.dateAfter.month) << what;
    EXPECT_EQ(date.day, c.dateAfter.day) << what;
    EXPECT_EQ(time.hour, c.timeAfter.hour) << what;
    EXPECT_EQ(time.minute, c.timeAfter.minute) << what;
    EXPECT_EQ(time.second, c.timeAfter.second) << what;
    EXPECT_EQ(time.hundredths, c.timeAfter.hundredths) << what;
  }
}

class ClockReadingTest : public ::testing::Test {
 protected:
  // t_ has to stay the first member: members are initialised in the order of declaration, and the
  // references below bind to parts of it. GoogleTest builds a new fixture for each test, so each
  // starts at 12:30:00.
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
  // The serial is that of the records as filled, in whole hundredths, so the two can be compared
  // directly.
  EXPECT_DOUBLE_EQ(serial, SerialSeconds(date, time));
  EXPECT_EQ(console_.Text_TimeCurrent.Text(), "2026 06 21  12 30 05.4");
}

// Each call compares with the second seen by the call before, so the order of calls and advances
// is the test. The time is rounded to the nearest second: .20 and .45 count as second 0, .55 as
// second 1. A change is reported once, and the repeated call with no advance between returns
// false.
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
