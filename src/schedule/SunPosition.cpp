// The sun's zenith angle and azimuth from mean elements counted in days from
// 1900 January 0.5. The quantities carried from step to step are 32-bit
// floats; every trigonometric function is evaluated in double precision on
// the widened float. There is no refraction and no parallax term.
#include "schedule/SunPosition.h"

#include <algorithm>
#include <cmath>

#include "schedule/Clock.h"

namespace uv {
namespace {

// x modulo y, (x/y - floor(x/y))·y. The fraction uses the quotient rounded
// to a float, the floor the quotient at full precision. When the rounding
// lifts the quotient onto the next whole number the result is y itself, one
// whole turn, which every use here treats the same as 0.
float FloorMod(float x, float y) {
  const float quotient = x / y;
  const double whole = std::floor(static_cast<double>(x) / static_cast<double>(y));
  return static_cast<float>((quotient - whole) * y);
}

double Sin(float x) { return std::sin(static_cast<double>(x)); }
double Cos(float x) { return std::cos(static_cast<double>(x)); }
double Tan(float x) { return std::tan(static_cast<double>(x)); }
double Atan(float x) { return std::atan(static_cast<double>(x)); }

// Pi and its multiples as 32-bit floats, and the degree in radians.
struct Turn {
  float halfPi, pi, threeHalfPi, twoPi, rad;
};

Turn TurnConstants() {
  const float twoPi = static_cast<float>(8.0 * std::atan(1.0));
  return {static_cast<float>(2.0 * std::atan(1.0)), static_cast<float>(4.0 * std::atan(1.0)),
          static_cast<float>(6.0 * std::atan(1.0)), twoPi, twoPi / 360.0f};
}

// The time from the epoch: whole days, the rest of the day, and centuries.
struct EpochTime {
  float dayCount;
  float dayFraction;
  float centuries;
};

// h12 is the hours since the previous GMT noon, by the clock hour alone.
EpochTime TimeFromEpoch(const DateRecord& day, const TimeRecord& time, float h12) {
  // Whole days from the epoch: 1 January 1901 is day 365. Integer division
  // and remainder truncate toward zero, so 1900 gives day of year - 1.
  const int years = day.year - 1901;
  const int wholeDays = (years / 4) * 1461 + (years % 4) * 365 + DayOfYear(day) + 364;
  const auto dayCount = static_cast<float>(wholeDays);

  // The rest of the day, with ephemeris time running 50.5 s ahead of
  // universal time in 1980 and gaining a second a year.
  const float dayFraction =
      static_cast<float>(time.minute) / 1440.0f + h12 / 24.0f +
      (static_cast<float>(time.second) + 50.5f + static_cast<float>(day.year - 1980)) / 86400.9f;

  return {dayCount, dayFraction, dayCount / 36525.0f + dayFraction / 36525.0f};
}

// The declination, and the equation of time (mean longitude less right
// ascension), both in radians.
struct SunPlace {
  float declination;
  float equationOfTime;
};

SunPlace PlaceAt(const EpochTime& t, const Turn& turn) {
  const float twoPi = turn.twoPi;
  const float rad = turn.rad;
  // Mean longitude and mean anomaly. The day count is taken from day 29200
  // and the day fraction reduced apart, so that the float products stay
  // small enough to keep their precision; the fixed values are the elements
  // at day 29200 plus one turn.
  const float fromDay29200 = t.dayCount - 29200.0f;
  const float longitudeDays = fromDay29200 * 0.985647f * rad;
  const float longitudeFraction = t.dayFraction * 0.985647f * rad;
  const float meanLongitude = FloorMod(
      FloorMod(longitudeDays, twoPi) + 10.83149f + FloorMod(longitudeFraction, twoPi), twoPi);
  const float anomalyDays = fromDay29200 * 0.9856f * rad;
  const float anomalyFraction = t.dayFraction * 0.9856f * rad;
  const float meanAnomaly =
      FloorMod(FloorMod(anomalyDays, twoPi) + 12.18246f + FloorMod(anomalyFraction, twoPi), twoPi);

  // Equation of centre to the third power of the fixed eccentricity.
  const float e = 0.016751f;
  const float twiceE = 0.033502f;
  const float eCubed = 4.700264e-6f;
  const float centre = static_cast<float>((twiceE - eCubed / 4.0f) * Sin(meanAnomaly) +
                                          (5.0f / 4.0f) * e * e * Sin(2.0f * meanAnomaly) +
                                          (13.0f / 12.0f) * e * e * e * Sin(3.0f * meanAnomaly));

  const float obliquity = (23.4523f - 0.0130125f * t.centuries) * rad;

  // True longitude, not reduced: it may lie a little below 0 or above 2π.
  const float longitude = centre + meanLongitude;

  const float sinDeclination = static_cast<float>(Sin(longitude) * Sin(obliquity));
  float declination = turn.halfPi;
  if (sinDeclination != 1.0f) {
    declination = static_cast<float>(
        Atan(sinDeclination / std::sqrt(1.0f - sinDeclination * sinDeclination)));
  }

  // Right ascension brought into the quadrant of the longitude, up to whole
  // turns; the bounds are tested on the longitude as computed. The float
  // nearest π/2 lies just above it, where the tangent is hugely negative, so
  // that value belongs to the second quadrant: the lower bound includes it
  // (otherwise the sun would stand half a turn away for several seconds).
  const float tanAscension = static_cast<float>(Tan(longitude) * Cos(obliquity));
  float ascension = static_cast<float>(Atan(tanAscension));
  if (turn.halfPi <= longitude && longitude <= twoPi) ascension += twoPi;
  if (turn.halfPi <= longitude && longitude < turn.threeHalfPi) ascension += turn.pi;

  float equationOfTime = meanLongitude - ascension;
  if (longitude > twoPi) equationOfTime -= twoPi;
  return {declination, equationOfTime};
}

// The azimuth in degrees, from the east (n) and north (d) components of the
// direction of a sun not at the zenith.
float AzimuthOf(float declination, float hourAngle, float latitude, const Turn& turn) {
  const float east = static_cast<float>(-Cos(declination) * Sin(hourAngle));
  const float north = static_cast<float>(Sin(declination) * Cos(latitude) -
                                         Cos(declination) * Cos(hourAngle) * Sin(latitude));
  if (north == 0.0f) {
    // Due east or due west, the limits of the quadrant rule on either side.
    // With no east component either the sun is straight overhead or
    // underfoot, where any azimuth is as good as another; 0 is used.
    return east > 0.0f ? 90.0f : (east < 0.0f ? 270.0f : 0.0f);
  }
  double angle = std::atan(static_cast<double>(east) / static_cast<double>(north));
  if (north < 0.0f) angle += turn.pi;
  if (angle < 0.0) angle += turn.twoPi;
  // Just short of a whole turn the division by the float degree can round
  // up to 360; the azimuth stays below it, on the same (western) side.
  return std::min(static_cast<float>(angle / turn.rad), std::nextafter(360.0f, 0.0f));
}

}  // namespace

bool SunPosition(const ModeSettings& settings, const DateRecord& date, const TimeRecord& time,
                 float& zenith, float& azimuth) {
  const Turn turn = TurnConstants();
  const float rad = turn.rad;

  // A two-digit year from the clock counts from 1900; the caller's record is
  // left as it is.
  DateRecord day = date;
  if (day.year < 1900) day.year = static_cast<int16_t>(day.year + 1900);

  // Hours since the previous GMT noon, by the local clock hour alone.
  const float h12 = static_cast<float>(time.hour) + 12.0f - settings.GMTLead;
  const SunPlace place = PlaceAt(TimeFromEpoch(day, time, h12), turn);
  const float declination = place.declination;

  // Hour angle, left unreduced: only its sine and cosine are used.
  const float clockHours =
      h12 + static_cast<float>(time.minute) / 60.0f + static_cast<float>(time.second) / 3600.0f;
  const float hourAngle = (clockHours * 15.0f + settings.Longt) * rad + place.equationOfTime;

  const float latitude = settings.Lat * rad;
  const float cosZenith = static_cast<float>(Sin(declination) * Sin(latitude) +
                                             Cos(declination) * Cos(latitude) * Cos(hourAngle));
  // Sun at the zenith: the elevation's tangent is unbounded and the azimuth
  // undefined, so the caller keeps its previous values.
  if (cosZenith >= 1.0f) return false;

  // Straight underfoot the rounding can leave no room under the root: the
  // elevation is then -90 degrees.
  const float radicand = 1.0f - cosZenith * cosZenith;
  const float elevation =
      radicand > 0.0f ? static_cast<float>(Atan(cosZenith / std::sqrt(radicand))) : -turn.halfPi;
  zenith = (turn.halfPi - elevation) / rad;
  azimuth = AzimuthOf(declination, hourAngle, latitude, turn);
  return true;
}

}  // namespace uv
