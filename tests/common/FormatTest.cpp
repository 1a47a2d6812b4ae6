/*
 * Pins down how a number is written by a pattern and how one is read from the front of a text. The
 * formatting tests hand tables of value, pattern and expected text to one helper, which calls
 * Format and names the pair that failed. Two later tests use Format itself as the yardstick, for
 * the memo and for whole numbers. The reading tests give LeadingNumber good, blank-ridden, missing
 * and too large numbers; the last two kinds yield zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/Format.h"

namespace uv {
namespace {

struct FormatCase {
  double value;
  const char* pattern;
  const char* expected;
};

void ExpectFormats(const std::vector<FormatCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(Format(c.value, c.pattern), c.expected)
        << "Format(" << c.value << ", \"" << c.pattern << "\")";
  }
}

TEST(Format, ZeroPositionsPadWithLeadingZeros) {
  ExpectFormats({
      {2002, "0000", "2002"},
      {9, "00", "09"},
      {12, "00000", "00012"},
      {262, "000", "262"},
      {800, "000", "800"},
      {5, "0", "5"},
      {0, "0", "0"},
      {7.3, "00.0", "07.3"},
      {57.0, "00.0", "57.0"},
      {45.3, "000.0", "045.3"},
      {12.5, "##0.00", "12.50"},
      {0.25, "##0.00", "0.25"},
  });
}

// A '#' gives no digit for a leading zero, but the point is still written: 0.5 under "##.######"
// is ".5" and 0 is a bare ".". In "#000.0" the zeros set the least width, so 3.14159 becomes
// "003.1".
TEST(Format, HashPositionsDropLeadingZeroBeforePoint) {
  ExpectFormats({
      {0, "###", ""},
      {7, "###", "7"},
      {0.5, "##.######", ".5"},
      {0, "##.######", "."},
      {150, "#000.0", "150.0"},
      {3.14159, "#000.0", "003.1"},
      {0.1234567, "#0.0000000", "0.1234567"},
      {10, "##", "10"},
  });
}

TEST(Format, IntegerDigitsBeyondPatternAreAllShown) {
  ExpectFormats({
      {12, "0", "12"},
      {1234, "###", "1234"},
      {123456, "#0.0", "123456.0"},
      {1e20, "0", "100000000000000000000"},
      {123, "0:0", "12:3"},  // excess digits go at the leftmost placeholder
  });
}

// The point stays when the '#' decimals after it are dropped: 12.04 rounds to 12.0, loses the
// zero, and leaves "12. " with the pattern's blank.
TEST(Format, DecimalHashPositionsOmitTrailingZeros) {
  ExpectFormats({
      {12, "####.# ", "12. "},
      {12.04, "####.# ", "12. "},
      {1.25, "##.######", "1.25"},
      {1.5, "0.0#", "1.5"},
      {1.25, "0.0#", "1.25"},
      {1.5, "0.#0", "1.50"},  // a later '0' keeps an earlier '#' position
  });
}

TEST(Format, OtherCharactersAreCopiedWhereTheyStand) {
  ExpectFormats({
      {5, "0 h", "5 h"},
      {7, "[##]", "[7]"},
      {0, "[##]", "[]"},
      {3.5, "0.0 V", "3.5 V"},
      {42, "Run ", "Run 42"},  // no placeholder: digits at the end of the section
  });
}

// The value is first taken to fifteen significant digits, then rounded at the pattern's last
// place. The double nearest 1.005 lies slightly below it, yet fifteen digits read
// 1.00500000000000, a true half, so it goes up to 1.01. Rounding the binary value directly would
// give 1.00.
TEST(Format, RoundsHalfAwayFromZeroOnFifteenSignificantDigits) {
  ExpectFormats({
      {0.15, "0.0", "0.2"},
      {2.5, "0", "3"},
      {-2.5, "0", "-3"},
      {static_cast<double>(45.25f), "000.0", "045.3"},
      {7.5, "##", "8"},
      {1.005, "0.00", "1.01"},
      {0.285, "0.00", "0.29"},
      {0.1 + 0.2, "0.00000000000000000", "0.30000000000000000"},
      {1.04999, "0.0", "1.0"},
      {0.0004, "0.000", "0.000"},
      {0.0005, "0.000", "0.001"},
      {0.6, "#", "1"},
  });
}

TEST(Format, RoundingCarriesIntoNewIntegerDigits) {
  ExpectFormats({
      {9.995, "0.00", "10.00"},
      {99.96, "00.0", "100.0"},
      {0.96, "#.0", "1.0"},
      {999.5, "###", "1000"},
  });
}

TEST(Format, NegativeValuesGetLeadingMinus) {
  ExpectFormats({
      {-186.04, "####.# ", "-186. "},
      {-186.06, "####.# ", "-186.1 "},
      {-0.0000001, "#0.0000000", "-0.0000001"},
      {-0.25, "##.######", "-.25"},
      {-12, "0000", "-0012"},
      {-7, "[##]", "-[7]"},
  });
}

// The sign is decided on the rounded digits: -0.04 at one decimal is 0.0 and loses its minus,
// while -0.0000001 in the test above still has a digit left and keeps it.
TEST(Format, ValueRoundingToZeroHasNoMinus) {
  ExpectFormats({
      {-0.04, "0.0", "0.0"},
      {-0.0, "0", "0"},
      {-0.4, "###", ""},
      {-1e-300, "0.00", "0.00"},
  });
}

TEST(Format, NonFiniteValuesGiveNamedTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  ExpectFormats({
      {std::numeric_limits<double>::quiet_NaN(), "000.0", "NaN"},
      {inf, "##0.00", "Inf"},
      {-inf, "0", "-Inf"},
  });
}

// A memo of one field gives Format's text whatever came before it: a new
// value, the same value again, a value equal to the last but for its sign
// bit, a NaN after a NaN, and a new pattern for the same value.
TEST(FormatMemo, GivesFormatsTextAfterAnyPreviousValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::pair<double, const char*>> sequence = {
      {12.5, "##0.00"}, {12.5, "##0.00"}, {12.5, "#0.0"}, {-0.0, "0.0"},    {0.0, "0.0"},
      {-0.0, "0.0"},    {nan, "0.0"},     {nan, "0.0"},   {-0.004, "0.00"}, {0.004, "0.00"},
      {1e300, "0"},     {7, "0000"},      {7, "####"},    {7.0001, "0000"}, {7, ""},
  };
  // One memo must serve the entire sequence; a fresh one per step would have no previous value to
  // confuse.
  FormatMemo memo;
  for (const auto& [value, pattern] : sequence) {
    EXPECT_EQ(memo.Text(value, pattern), Format(value, pattern)) << value << " " << pattern;
  }
}

TEST(Format, ExtremeMagnitudesDoNotFail) {
  EXPECT_EQ(Format(std::numeric_limits<double>::max(), "0").size(), 309u);
  EXPECT_EQ(Format(std::numeric_limits<double>::denorm_min(), "0.0"), "0.0");
  EXPECT_EQ(Format(1.5, ""), "2");
}

struct NumberCase {
  const char* text;
  double expected;
};

// An exponent counts when digits follow it: "1e" and "1e+" read as 1, "1e+2" as 100. A second
// point, a stray letter or a CR ends the number.
TEST(LeadingNumber, ReadsTheLeadingDecimalNumber) {
  const std::vector<NumberCase> cases = {
      {"310\r\n", 310}, {"-20", -20},     {"+4", 4},     {"7.5abc", 7.5},
      {".5", 0.5},      {"-.5", -0.5},    {"12.", 12},   {"1.2.3", 1.2},
      {"1e3", 1000},    {"2.5E-1", 0.25}, {"1e+2", 100}, {"1e", 1},
      {"1e+", 1},       {"3ex", 3},       {"0042", 42},  {"1\r2", 1},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(LeadingNumber, SkipsSpacesTabsAndLineFeedsAnywhere) {
  const std::vector<NumberCase> cases = {
      {"  1 2 3", 123}, {"\t-\t20", -20}, {"\n1 . 5", 1.5}, {"1 e 3", 1000}, {"- 4", -4},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(LeadingNumber(c.text), c.expected) << '"' << c.text << '"';
  }
}

// CR is not among the skipped characters, so "\r5" has no leading number, although a line feed in
// front would be passed over.
TEST(LeadingNumber, TextWithoutLeadingNumberGivesZero) {
  for (const char* text : {"", "abc", "Mins Apart=15", "-", "+", ".", "-.", "e5", "\r5", "  "}) {
    EXPECT_EQ(LeadingNumber(text), 0.0) << '"' << text << '"';
  }
}

// Overflow gives zero rather than infinity, so the result alone does not tell a huge number from a
// text without one.
TEST(LeadingNumber, NumberTooLargeGivesZero) {
  EXPECT_EQ(LeadingNumber("1e999"), 0.0);
  EXPECT_EQ(LeadingNumber("-1e999"), 0.0);
  EXPECT_EQ(LeadingNumber(std::string(400, '9')), 0.0);
}

}  // namespace
}  // namespace uv

namespace uv {
namespace {

// Whole numbers under digit-only patterns take a short way; it must agree
// with the general one, which a literal character in the pattern forces.
TEST(Format, WholeNumbersAgreeWithTheGeneralRules) {
  for (const char* pattern : {"0", "00", "0000", "###", "#0", "##0", "#####0", "#"}) {
    for (double v :
         {0.0, -0.0, 1.0, -1.0, 7.0, 42.0, -42.0, 999.0, 1000.0, 12345.0, -98765.0, 2002.0, 1e14}) {
      EXPECT_EQ(Format(v, pattern) + "x", Format(v, std::string(pattern) + "x"))
          << v << " " << pattern;
    }
  }
}

}  // namespace
}  // namespace uv
