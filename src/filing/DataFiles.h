// The names of the data files of the month and of the day, from the
// instrument's identity and the run centre's date.
#pragma once

#include <cstddef>
#include <string>

#include "common/ClockTypes.h"
#include "config/ModeSettings.h"

namespace uv {

// Identity + two-digit year + the month's three letters ("Month") or the
// day of the year as three digits ("Day"); any other kind gives the stem
// alone. No directory and no extension.
std::string DataFileName(const ModeSettings& settings, const DateRecord& date,
                         const std::string& kind);

// The most bytes a file system takes in one name.
constexpr size_t kLongestFileName = 255;

// The length of the longest file name the program derives from the
// settings' identity: a data file's name, ".FPN", and the ".tail-999" of the
// last tail put aside beside it.
size_t LongestDataFileName(const ModeSettings& settings);

}  // namespace uv
