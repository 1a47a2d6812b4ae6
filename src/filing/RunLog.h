// The month's run log (one line per run and per power event, a header before
// the first run line of each day) and FATAL.LOG (the last fatal start-up
// message). Every append opens, writes, flushes to disk and closes, so
// another program may read the files between runs; an append that fails in
// any way leaves the log at its former length, so no torn line stays.
#pragma once

#include <string>

#include "config/InterfaceState.h"
#include "platform/Station.h"

namespace uv {

struct Program;

constexpr const char* kRunLogHeader = "'Yr  Mn Dy  Hr Mn Sc   SZA   R S      File     Rec#";
// How a run log that could not be written is reported, before the reason.
constexpr const char* kRunLogNotWritten = "RUN LOG NOT WRITTEN: ";

// The bytes a line adds to the run log: the header first when newDay.
std::string LogText(const std::string& line, bool newDay);

// The run log ends in a line cut short (a program killed while it wrote):
// the next text goes on a line of its own.
bool LogEndsTorn(Station& station, const std::string& path);
// Appends the text to the run log at path, on a line of its own; "" or
// what went wrong.
[[nodiscard]] std::string AppendLogText(Station& station, const std::string& path,
                                        const std::string& text);

// Appends line (and the header first when newDay) to monthName + ".LOG".
// Returns an empty text on success, else what went wrong.
[[nodiscard]] std::string AppendRunLog(Program& p, const InterfaceState& state,
                                       const std::string& monthName, const std::string& line,
                                       bool newDay);

// Creates or replaces FATAL.LOG with the message, CR LF and an empty line
// (a new file renamed into place, so it is always whole).
// Returns an empty text on success, else what went wrong.
[[nodiscard]] std::string WriteFatalLog(Program& p, const std::string& message);

}  // namespace uv
