#include "filing/DataFiles.h"

#include "common/Format.h"
#include "filing/RecordFile.h"
#include "schedule/Clock.h"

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
    if (date.month >= 1 && date.month <= 12)
      name += kMonths.substr(3 * static_cast<size_t>(date.month - 1), 3);
  } else if (kind == "Day") {
    name += Format(DayOfYear(date), "000");
  }
  return name;
}

size_t LongestDataFileName(const ModeSettings& settings) {
  // The month's name is as long as the day's: three letters or three digits.
  const std::string month = DataFileName(settings, DateRecord{2026, 12, 31}, "Month");
  return (month + ".FPN.tail-" + std::to_string(kMostTails)).size();
}

}  // namespace uv
