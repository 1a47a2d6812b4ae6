#include "filing/RunLog.h"

#include "platform/StationFiles.h"
#include "program/Program.h"

namespace uv {

// FileRecord journals this same text, so recovery can compare it byte for byte.
std::string LogText(const std::string& line, bool newDay) {
  return (newDay ? std::string(kRunLogHeader) + "\r\n" : std::string()) + line + "\r\n";
}

bool LogEndsTorn(Station& station, const std::string& path) {
  int64_t length = 0;
  std::string last;
  return station.FileLength(path, length).ok() && length > 0 &&
         station.ReadFileRange(path, length - 1, 1, last).ok() && last != "\n";
}

std::string AppendLogText(Station& station, const std::string& path, const std::string& text) {
  std::string error;
  AppendWhole(station, path, LogEndsTorn(station, path) ? "\r\n" + text : text, error);
  return error;
}

std::string AppendRunLog(Program& p, const InterfaceState&, const std::string& monthName,
                         const std::string& line, bool newDay) {
  return AppendLogText(p.station, WorkFile(p, monthName + ".LOG"), LogText(line, newDay));
}

std::string WriteFatalLog(Program& p, const std::string& message) {
  return ReplaceWhole(p.station, WorkFile(p, "FATAL.LOG"), message + "\r\n\r\n");
}

}  // namespace uv
