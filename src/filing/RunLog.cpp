/*
 * Builds the log texts with their CR LF endings and passes them to the station file helpers,
 * returning the helper's error text unchanged.
 */
#include "filing/RunLog.h"

#include "platform/StationFiles.h"
#include "program/Program.h"

namespace uv {

// FileRecord journals this same text, so recovery can compare it byte for byte.
std::string LogText(const std::string& line, bool newDay) {
  return (newDay ? std::string(kRunLogHeader) + "\r\n" : std::string()) + line + "\r\n";
}

std::string AppendRunLog(Program& p, const InterfaceState&, const std::string& monthName,
                         const std::string& line, bool newDay) {
  std::string error;
  AppendWhole(p.station, WorkFile(p, monthName + ".LOG"), LogText(line, newDay), error);
  return error;
}

std::string WriteFatalLog(Program& p, const std::string& message) {
  return ReplaceWhole(p.station, WorkFile(p, "FATAL.LOG"), message + "\r\n\r\n");
}

}  // namespace uv
