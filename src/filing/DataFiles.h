// The names of the data files of the month and of the day, from the
// instrument's identity and the run centre's date.
#pragma once

#include <string>

#include "common/ClockTypes.h"
#include "config/ModeSettings.h"

namespace uv {

// Identity + two-digit year + the month's three letters ("Month") or the
// day of the year as three digits ("Day"); any other kind gives the stem
// alone. No directory and no extension.
std::string DataFileName(const ModeSettings& settings, const DateRecord& date,
                         const std::string& kind);

}  // namespace uv
