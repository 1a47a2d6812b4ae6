// The sun's zenith angle and azimuth for a moment of the station's local
// clock, from a low-precision almanac of mean elements (epoch 1900 January
// 0.5), at the site of the settings Lat, Longt and GMTLead. The scheduler
// calls it for the run centre and for the next run's target.
#pragma once

#include "common/ClockTypes.h"
#include "config/ModeSettings.h"

namespace uv {

// Writes the zenith angle (degrees, above 90 below the horizon) and the
// azimuth (degrees from north through east, 0 up to 360). With the sun
// exactly at the zenith it writes neither, and the caller's values stay;
// it returns whether it wrote them.
bool SunPosition(const ModeSettings& settings, const DateRecord& date, const TimeRecord& time,
                 float& zenith, float& azimuth);

}  // namespace uv
