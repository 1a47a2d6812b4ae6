// The run's diagnostic files for the operator: the raw darks (Dark1.dat,
// Dark2.dat, EHTOff.dat), both scans (SCAN.DAT) and the scan timing against
// the scheduled centre (Time_Err.DAT, one entry appended per run). Nothing
// reads them back. Text with CR LF line ends, in the working directory.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "config/InterfaceState.h"

namespace uv {

struct Program;
class RunRecord;

// Samples 1..count of the dark (signal[0] is sample 1), each line followed
// by an empty line.
std::string DarkFileText(std::span<const double> signal, int16_t count);
// The reverse scan from its last row up, numbered 1..N, then the forward
// scan numbered N+1..2N, under the decimal day and the timestamp of the
// run centre.
std::string ScanFileText(const RunRecord& record, const InterfaceState& state);
// Start and end of each scan in seconds from the scheduled centre.
std::string ScanTimesLine(bool forwardOnly, double reverseStart, double reverseEnd,
                          double forwardStart, double forwardEnd, double centreSerial);

// Each returns an empty text on success, else what went wrong.
// name is "Dark1.dat", "Dark2.dat" or "EHTOff.dat"; the file is replaced.
[[nodiscard]] std::string WriteDarkFile(Program& p, const std::string& name,
                                        std::span<const double> signal, int16_t count);
[[nodiscard]] std::string WriteScanFile(Program& p, const RunRecord& record,
                                        const InterfaceState& state);
// Appends the centre's timestamp, the times line and an empty line.
[[nodiscard]] std::string AppendTimeErrorEntry(Program& p, const InterfaceState& state,
                                               const std::string& timesLine);

}  // namespace uv
