// The sun's zenith angle and azimuth, checked against the tests' own
// higher-precision ephemeris rather than against values the almanac itself
// produced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "schedule/ReferenceSun.h"
#include "schedule/SunPosition.h"

namespace uv {
namespace {

// The almanac and the reference agree to about 0.01°; this leaves room for
// rounding but not for any real mistake in the elements.
constexpr double kTolerance = 0.05;

struct Site {
  float lat, longt, gmtLead;
};
constexpr Site kDefaultSite{-45.0446f, 169.684f, 12.0f};
constexpr Site kNorthernSite{52.0f, 0.0f, 0.0f};
constexpr Site kWesternSite{40.0f, -105.0f, -7.0f};

ModeSettings SettingsAt(const Site& site) {
  ModeSettings s;
  s.Lat = site.lat;
  s.Longt = site.longt;
  s.GMTLead = site.gmtLead;
  return s;
}

struct Angles {
  float zenith = 0;
  float azimuth = 0;
};

Angles Compute(const Site& site, const DateRecord& date, const TimeRecord& time) {
  Angles a;
  SunPosition(SettingsAt(site), date, time, a.zenith, a.azimuth);
  return a;
}

testing::ReferenceSunAngles Reference(const Site& site, const DateRecord& date,
                                      const TimeRecord& time) {
  return testing::ReferenceSun(site.lat, site.longt, site.gmtLead, date.year, date.month, date.day,
                               time.hour, time.minute, time.second);
}

// Signed difference of two azimuths, across the 0/360 seam.
double AzimuthDifference(double a, double b) { return std::remainder(a - b, 360.0); }

std::string Describe(const DateRecord& d, const TimeRecord& t) {
  return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day) +
         " " + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
         std::to_string(t.second);
}

enum class Expect { NoonSunNorth, NoonSunSouth, Morning, Afternoon, Night };

struct Case {
  const char* name;
  Site site;
  DateRecord date;
  TimeRecord time;
  Expect expect;
};

// Noon times are the reference's local apparent noon, to the second.
const Case kCases[] = {
    {"south summer noon", kDefaultSite, {2026, 1, 15}, {12, 50, 31, 0}, Expect::NoonSunNorth},
    {"south winter noon", kDefaultSite, {2026, 7, 15}, {12, 47, 14, 0}, Expect::NoonSunNorth},
    {"south spring noon", kDefaultSite, {2026, 11, 3}, {12, 24, 49, 0}, Expect::NoonSunNorth},
    {"south morning", kDefaultSite, {2026, 1, 15}, {9, 0, 0, 0}, Expect::Morning},
    {"south afternoon", kDefaultSite, {2026, 1, 15}, {17, 30, 0, 0}, Expect::Afternoon},
    {"south night", kDefaultSite, {2026, 7, 15}, {23, 0, 0, 0}, Expect::Night},
    {"south leap day", kDefaultSite, {2000, 2, 29}, {10, 0, 0, 0}, Expect::Morning},
    {"south year end", kDefaultSite, {2028, 12, 31}, {16, 0, 0, 0}, Expect::Afternoon},
    {"south after small hours", kDefaultSite, {2025, 5, 10}, {0, 30, 0, 0}, Expect::Night},
    {"north summer noon", kNorthernSite, {2026, 6, 21}, {12, 1, 50, 0}, Expect::NoonSunSouth},
    {"north winter noon", kNorthernSite, {2026, 12, 21}, {11, 58, 4, 0}, Expect::NoonSunSouth},
    {"north equinox noon", kNorthernSite, {2026, 3, 20}, {12, 7, 28, 0}, Expect::NoonSunSouth},
    {"north morning", kNorthernSite, {2026, 3, 20}, {8, 0, 0, 0}, Expect::Morning},
    {"north afternoon", kNorthernSite, {2026, 3, 20}, {16, 0, 0, 0}, Expect::Afternoon},
    {"north night", kNorthernSite, {2026, 12, 21}, {2, 0, 0, 0}, Expect::Night},
    {"north late century", kNorthernSite, {2099, 7, 1}, {15, 0, 0, 0}, Expect::Afternoon},
    {"west morning", kWesternSite, {2026, 8, 1}, {8, 0, 0, 0}, Expect::Morning},
    {"west evening", kWesternSite, {2026, 8, 1}, {18, 30, 0, 0}, Expect::Afternoon},
};

TEST(SunPosition, MatchesTheReferenceAtNoonMorningAfternoonAndNight) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + Describe(c.date, c.time));
    const Angles got = Compute(c.site, c.date, c.time);
    const auto ref = Reference(c.site, c.date, c.time);
    EXPECT_NEAR(got.zenith, ref.zenith, kTolerance);
    EXPECT_NEAR(AzimuthDifference(got.azimuth, ref.azimuth), 0.0, kTolerance)
        << "azimuth " << got.azimuth << " reference " << ref.azimuth;
    EXPECT_GE(got.azimuth, 0.0f);
    EXPECT_LT(got.azimuth, 360.0f);
    switch (c.expect) {
      case Expect::NoonSunNorth:
        EXPECT_NEAR(AzimuthDifference(got.azimuth, 0.0), 0.0, 0.1) << got.azimuth;
        EXPECT_LT(got.zenith, 90.0f);
        break;
      case Expect::NoonSunSouth:
        EXPECT_NEAR(got.azimuth, 180.0f, 0.1f);
        EXPECT_LT(got.zenith, 90.0f);
        break;
      case Expect::Morning:
        EXPECT_LT(got.azimuth, 180.0f);
        EXPECT_LT(got.zenith, 90.0f);
        break;
      case Expect::Afternoon:
        EXPECT_GE(got.azimuth, 180.0f);
        EXPECT_LT(got.zenith, 90.0f);
        break;
      case Expect::Night:
        EXPECT_GT(got.zenith, 90.0f);
        break;
    }
  }
}

TEST(SunPosition, CountsDaysFromTheStartOfTheCentury) {
  // The first day of the count and the two-digit clock year.
  const DateRecord first{1901, 1, 1};
  const TimeRecord noon{12, 0, 0, 0};
  const Angles got = Compute(kNorthernSite, first, noon);
  const auto ref = Reference(kNorthernSite, first, noon);
  EXPECT_NEAR(got.zenith, ref.zenith, kTolerance);
  EXPECT_NEAR(AzimuthDifference(got.azimuth, ref.azimuth), 0.0, kTolerance);

  const TimeRecord morning{9, 20, 15, 0};
  const Angles twoDigit = Compute(kDefaultSite, {99, 6, 21}, morning);
  const Angles fourDigit = Compute(kDefaultSite, {1999, 6, 21}, morning);
  EXPECT_EQ(twoDigit.zenith, fourDigit.zenith);
  EXPECT_EQ(twoDigit.azimuth, fourDigit.azimuth);
}

TEST(SunPosition, Year1900IsTakenAsWritten) {
  const DateRecord date{1900, 1, 15};
  const TimeRecord time{10, 0, 0, 0};
  const Angles got = Compute(kNorthernSite, date, time);
  const auto ref = Reference(kNorthernSite, date, time);
  EXPECT_NEAR(got.zenith, ref.zenith, kTolerance);
  EXPECT_NEAR(AzimuthDifference(got.azimuth, ref.azimuth), 0.0, kTolerance);
}

TEST(SunPosition, StaysWithinAHundredthOfADegreeOfTheReferenceAllYear) {
  // Every other day of 2026 every 20 minutes, day and night. The almanac's
  // own error is about 0.01° (its fixed elements), so the bound here is
  // tighter than the table's: an hour's slip in the day fraction already
  // breaks it. The azimuth is compared as an angle on the sky (scaled by the
  // sine of the zenith angle) whenever the sun is up.
  constexpr double kYearTolerance = 0.012;
  const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (const Site& site : {kDefaultSite, kNorthernSite}) {
    double maxZenith = 0;
    double maxAzimuth = 0;
    int dayOfYear = 0;
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= monthDays[month - 1]; ++day, ++dayOfYear) {
        if (dayOfYear % 2 != 0) continue;
        for (int minutes = 0; minutes < 24 * 60; minutes += 20) {
          const DateRecord date{2026, static_cast<int16_t>(month), static_cast<int16_t>(day)};
          const TimeRecord time{static_cast<int16_t>(minutes / 60),
                                static_cast<int16_t>(minutes % 60),
                                static_cast<int16_t>(dayOfYear % 60), 0};
          const Angles got = Compute(site, date, time);
          const auto ref = Reference(site, date, time);
          maxZenith = std::max(maxZenith, std::fabs(got.zenith - ref.zenith));
          if (ref.zenith < 90) {
            const double onSky = std::fabs(AzimuthDifference(got.azimuth, ref.azimuth)) *
                                 std::sin(ref.zenith * 3.14159265358979323846 / 180.0);
            maxAzimuth = std::max(maxAzimuth, onSky);
          }
        }
      }
    }
    const std::string where = "lat" + std::to_string(static_cast<int>(site.lat));
    ::testing::Test::RecordProperty("MaxZenithDifference_" + where, std::to_string(maxZenith));
    ::testing::Test::RecordProperty("MaxAzimuthDifferenceOnSky_" + where,
                                    std::to_string(maxAzimuth));
    EXPECT_LT(maxZenith, kYearTolerance) << where;
    EXPECT_LT(maxAzimuth, kYearTolerance) << where;
  }
}

TEST(SunPosition, LeavesBothAnglesAloneWithTheSunAtTheZenith) {
  // A station at the latitude of the sun's declination around apparent
  // noon of the June solstice: somewhere on this grid of latitudes and
  // seconds the sun is overhead to float precision.
  const DateRecord date{2026, 6, 21};
  const TimeRecord aroundNoon{12, 1, 50, 0};
  const double declination = Reference(kNorthernSite, date, aroundNoon).declination;
  constexpr float kZenithBefore = 123.0f;
  constexpr float kAzimuthBefore = 321.0f;
  int keptBoth = 0;
  float closestWritten = 90.0f;
  for (int step = -12; step <= 12; ++step) {
    const Site site{static_cast<float>(declination + 0.004 * step), 0.0f, 0.0f};
    for (int second = -120; second <= 120; ++second) {
      const int s = 12 * 3600 + 60 + 50 + second;
      const TimeRecord time{static_cast<int16_t>(s / 3600), static_cast<int16_t>(s / 60 % 60),
                            static_cast<int16_t>(s % 60), 0};
      float zenith = kZenithBefore;
      float azimuth = kAzimuthBefore;
      SunPosition(SettingsAt(site), date, time, zenith, azimuth);
      const bool keptZenith = zenith == kZenithBefore;
      const bool keptAzimuth = azimuth == kAzimuthBefore;
      EXPECT_EQ(keptZenith, keptAzimuth) << "lat " << site.lat << " " << Describe(date, time);
      if (keptZenith && keptAzimuth) {
        ++keptBoth;
      } else {
        closestWritten = std::min(closestWritten, zenith);
      }
    }
  }
  EXPECT_GT(keptBoth, 0);
  // Everything written next to the overhead sun is a proper small angle.
  EXPECT_GE(closestWritten, 0.0f);
  EXPECT_LT(closestWritten, 0.05f);
}

// Near the June solstice the true longitude can come out as the float
// nearest π/2, where its tangent is hugely negative; the right ascension must
// still be taken in the second quadrant, not half a turn away.
TEST(SunPosition, TheSolsticeLongitudeAtItsQuarterTurnStaysInItsQuadrant) {
  const DateRecord date{2024, 6, 20};
  for (int16_t second = 20; second <= 40; ++second) {
    const TimeRecord time{20, 46, second, 0};
    const Angles a = Compute(kNorthernSite, date, time);
    const auto ref = Reference(kNorthernSite, date, time);
    EXPECT_NEAR(a.zenith, ref.zenith, kTolerance) << Describe(date, time);
  }
}

// An azimuth a hair short of a whole turn stays below 360, on the west side.
TEST(SunPosition, AzimuthStaysBelowAWholeTurn) {
  const DateRecord date{2026, 2, 28};
  for (int16_t second = 40; second <= 59; ++second) {
    const TimeRecord time{12, 53, second, 0};
    const Angles a = Compute(kDefaultSite, date, time);
    EXPECT_LT(a.azimuth, 360.0f) << Describe(date, time);
    EXPECT_GE(a.azimuth, 0.0f) << Describe(date, time);
  }
}

TEST(SunPosition, SameInputsGiveIdenticalResultsAndTheCallersRecordsStay) {
  const DateRecord date{99, 12, 31};
  const TimeRecord time{23, 59, 59, 57};
  const ModeSettings settings = SettingsAt(kDefaultSite);
  float zenith1 = 0, azimuth1 = 0, zenith2 = 0, azimuth2 = 0;
  SunPosition(settings, date, time, zenith1, azimuth1);
  SunPosition(settings, date, time, zenith2, azimuth2);
  EXPECT_EQ(zenith1, zenith2);
  EXPECT_EQ(azimuth1, azimuth2);
  EXPECT_EQ(date.year, 99);
  EXPECT_EQ(date.month, 12);
  EXPECT_EQ(date.day, 31);
  EXPECT_EQ(time.hour, 23);
  EXPECT_EQ(time.minute, 59);
  EXPECT_EQ(time.second, 59);
  EXPECT_EQ(time.hundredths, 57);

  // The hundredths play no part.
  float zenith3 = 0, azimuth3 = 0;
  SunPosition(settings, date, {23, 59, 59, 0}, zenith3, azimuth3);
  EXPECT_EQ(zenith1, zenith3);
  EXPECT_EQ(azimuth1, azimuth3);
}

}  // namespace
}  // namespace uv
