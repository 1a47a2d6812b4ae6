// Days since 1970-01-01 of a date of the (proleptic) Gregorian calendar, and
// a local time in seconds since 1970 UTC, for the clocks that count days:
// the virtual station's, the status snapshot's and the exports' times.
#pragma once

#include <cstdint>

namespace uv {

constexpr int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Seconds since 1970 UTC of a local date and time of day (seconds since
// local midnight), the local clock being gmtLead hours ahead of GMT.
constexpr double UtcSecondsOfLocal(int64_t y, int64_t m, int64_t d, double secondsOfDay,
                                   double gmtLead) {
  return static_cast<double>(DaysFromCivil(y, m, d)) * 86400.0 + secondsOfDay - gmtLead * 3600.0;
}

static_assert(DaysFromCivil(1970, 1, 1) == 0);
static_assert(DaysFromCivil(2000, 3, 1) == 11017);

}  // namespace uv
