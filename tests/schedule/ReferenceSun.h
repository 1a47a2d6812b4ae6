// The tests' own solar ephemeris, independent of the program's almanac and
// good to about 0.01° over this century: Julian centuries from J2000, mean
// longitude and anomaly as polynomials in time, the equation of centre with
// its time-dependent coefficients, the apparent longitude with nutation and
// aberration, the true obliquity, and the hour angle from apparent sidereal
// time. Everything is in double precision, with no refraction, like the
// program's.
#pragma once

#include <cmath>

namespace uv::testing {

struct ReferenceSunAngles {
  double zenith = 0;   // degrees
  double azimuth = 0;  // degrees from north through east, [0, 360)
  double declination = 0;
};

namespace reference_detail {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

inline double Reduce360(double degrees) {
  const double r = std::fmod(degrees, 360.0);
  return r < 0 ? r + 360.0 : r;
}

// Julian day of 0 h universal time on a Gregorian calendar date.
inline double JulianDay0h(int year, int month, int day) {
  if (month <= 2) {
    year -= 1;
    month += 12;
  }
  const int century = year / 100;
  const int gregorian = 2 - century + century / 4;
  return std::floor(365.25 * (year + 4716)) + std::floor(30.6001 * (month + 1)) + day + gregorian -
         1524.5;
}

}  // namespace reference_detail

// The sun seen from latitude/longitude (degrees, north and east positive) at
// a local clock time gmtLead hours ahead of universal time. The clock fields
// may run past their ranges (hour 25, say); they are simply added up.
inline ReferenceSunAngles ReferenceSun(double latitude, double longitude, double gmtLead, int year,
                                       int month, int day, int hour, int minute, double second) {
  using namespace reference_detail;
  const double ut = hour + minute / 60.0 + second / 3600.0 - gmtLead;
  const double jdUt = JulianDay0h(year, month, day) + ut / 24.0;
  // Dynamical time taken as universal time plus 69 s, its value in the
  // 2020s; decades away the error this makes in the sun's longitude stays
  // below 0.001°.
  const double t = (jdUt + 69.0 / 86400.0 - 2451545.0) / 36525.0;

  const double meanLongitude = Reduce360(280.46646 + t * (36000.76983 + t * 0.0003032));
  const double meanAnomaly = Reduce360(357.52911 + t * (35999.05029 - t * 0.0001537));
  const double eccentricity = 0.016708634 - t * (0.000042037 + t * 0.0000001267);
  const double m = meanAnomaly * kDeg;
  const double centre = (1.914602 - t * (0.004817 + t * 0.000014)) * std::sin(m) +
                        (0.019993 - t * 0.000101) * std::sin(2 * m) + 0.000289 * std::sin(3 * m);
  const double trueLongitude = meanLongitude + centre;
  const double trueAnomaly = (meanAnomaly + centre) * kDeg;
  const double distance =
      1.000001018 * (1 - eccentricity * eccentricity) / (1 + eccentricity * std::cos(trueAnomaly));

  // Nutation from the main terms (moon's node, twice the sun's and the
  // moon's mean longitudes), good to about half an arcsecond.
  const double node = (125.04452 - 1934.136261 * t) * kDeg;
  const double sunL = (280.4665 + 36000.7698 * t) * kDeg;
  const double moonL = (218.3165 + 481267.8813 * t) * kDeg;
  const double nutationLongitude = (-17.20 * std::sin(node) - 1.32 * std::sin(2 * sunL) -
                                    0.23 * std::sin(2 * moonL) + 0.21 * std::sin(2 * node)) /
                                   3600.0;
  const double nutationObliquity = (9.20 * std::cos(node) + 0.57 * std::cos(2 * sunL) +
                                    0.10 * std::cos(2 * moonL) - 0.09 * std::cos(2 * node)) /
                                   3600.0;

  const double aberration = -20.4898 / 3600.0 / distance;
  const double apparentLongitude = (trueLongitude + nutationLongitude + aberration) * kDeg;

  const double meanObliquity =
      23.0 + (26.0 + (21.448 - t * (46.8150 + t * (0.00059 - t * 0.001813))) / 60.0) / 60.0;
  const double obliquity = (meanObliquity + nutationObliquity) * kDeg;

  const double ascension =
      std::atan2(std::cos(obliquity) * std::sin(apparentLongitude), std::cos(apparentLongitude));
  const double declination = std::asin(std::sin(obliquity) * std::sin(apparentLongitude));

  // Greenwich apparent sidereal time, then the local hour angle.
  const double d = jdUt - 2451545.0;
  const double tUt = d / 36525.0;
  const double meanSidereal =
      280.46061837 + 360.98564736629 * d + tUt * tUt * (0.000387933 - tUt / 38710000.0);
  const double apparentSidereal = meanSidereal + nutationLongitude * std::cos(obliquity);
  const double hourAngle = Reduce360(apparentSidereal + longitude - ascension / kDeg) * kDeg;

  const double phi = latitude * kDeg;
  const double elevation = std::asin(std::sin(phi) * std::sin(declination) +
                                     std::cos(phi) * std::cos(declination) * std::cos(hourAngle));
  // Azimuth counted from the south toward the west, turned to north-based.
  const double fromSouth =
      std::atan2(std::sin(hourAngle),
                 std::cos(hourAngle) * std::sin(phi) - std::tan(declination) * std::cos(phi));

  ReferenceSunAngles out;
  out.zenith = 90.0 - elevation / kDeg;
  out.azimuth = Reduce360(fromSouth / kDeg + 180.0);
  out.declination = declination / kDeg;
  return out;
}

}  // namespace uv::testing
