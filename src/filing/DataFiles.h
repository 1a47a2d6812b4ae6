// The data files of the month and of the day, named from the instrument's
// identity and the run centre's date, and the filing of a measured run.
#pragma once

#include <string>

#include "config/InterfaceState.h"
#include "config/ModeSettings.h"
#include "schedule/ClockTypes.h"

namespace uv {

struct Program;

// Identity + two-digit year + the month's three letters ("Month") or the
// day of the year as three digits ("Day"); any other kind gives the stem
// alone. No directory and no extension.
std::string DataFileName(const ModeSettings& settings, const DateRecord& date,
                         const std::string& kind);

// Measures the due run, files it and reports it; leaves the run's result
// code in LastResultCode.
void RunAndFile(Program& p, InterfaceState& state);

}  // namespace uv
