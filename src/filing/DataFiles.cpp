#include "filing/DataFiles.h"

#include "console/Format.h"
#include "filing/RunReport.h"
#include "run/MeasureRun.h"
#include "run/RunRecord.h"
#include "schedule/Clock.h"
#include "supervisor/Program.h"

namespace uv {
namespace {

// The identity becomes the first part of every file name. Characters that
// would take a name out of the working directory (path separators, a drive
// colon) or that no file system stores cleanly (control characters) become
// "_", so the files always lie in the working directory.
std::string SafeStem(const std::string& identity) {
  std::string stem = identity;
  for (char& ch : stem) {
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '/' || ch == '\\' || ch == ':' || u < 0x20 || u == 0x7F) ch = '_';
  }
  return stem;
}

}  // namespace

std::string DataFileName(const ModeSettings& settings, const DateRecord& date,
                         const std::string& kind) {
  static const std::string kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
  std::string name = SafeStem(settings.Identity) + Format(date.year % 100, "00");
  if (kind == "Month") {
    if (date.month >= 1 && date.month <= 12) name += kMonths.substr(3 * (date.month - 1), 3);
  } else if (kind == "Day") {
    name += Format(DayOfYear(date), "000");
  }
  return name;
}

void RunAndFile(Program& p, InterfaceState& state) {
  // A new, zero-filled record for every run; MeasureRun fills it and FileRun
  // files it only when the run ends with result 0.
  RunRecord record(p.settings.SpectSize);
  int16_t result = 0;
  int16_t analogError = 0;
  MeasureRun(p, state, record, result, analogError);
  FileRun(p, state, record, result, analogError);
}

}  // namespace uv
