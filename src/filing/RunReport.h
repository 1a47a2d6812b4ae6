// The report of a measurement run: the not-filed messages, the report line,
// the run table on the console, and the filing of a measured run into the
// month and day data files and the month's run log.
#pragma once

#include <cstdint>
#include <string>

#include "config/InterfaceState.h"

namespace uv {

struct Program;
class RunRecord;

constexpr const char* kRunTableHeader =
    "Yr  Mn Dy  Hr Mn Sc  SZA    R S           File            Rec#";
// How the information box's filing notes begin: records that wait for a
// file, and the records a later try put into both files.
constexpr const char* kFilingPendingPrefix = "FILING PENDING";
constexpr const char* kFilingCompletedPrefix = "FILING COMPLETED: ";

// Why a run with this result was not filed (result 0 is not asked for).
std::string NotFiledMessage(int16_t result, int16_t analogError);

// timeText is the timestamp cut to 20 characters (no tenths).
std::string FiledReportLine(const std::string& timeText, const InterfaceState& state,
                            const std::string& monthName, int32_t recordNumber);
std::string FilingErrorLine(const std::string& timeText, const InterfaceState& state,
                            const std::string& monthError, const std::string& dayError);

// The run table's text with line under the header, above the older lines;
// the old header (everything up to the first line feed) is dropped.
std::string RunTableText(const std::string& oldText, const std::string& line);

// Puts line at the top of Text_RunReport, emptied first on a new day, and
// shows the table.
void UpdateRunTable(Program& p, const std::string& line, bool newDay);

// The filing half of a run: with result 0 the record is appended to the
// month and day files of the run centre, after the records still waiting
// for a file; otherwise the reason goes to the status line for 4 seconds.
// Either way the report line goes to the run table and the run log (with the
// log header on a new day), and LastFiledDay and LastResultCode are brought
// up to date. Records that wait are named on the information box.
void FileRun(Program& p, InterfaceState& state, const RunRecord& record, int16_t result,
             int16_t analogError);

// Completes what records it can of those waiting for a file (after a
// restart, first those of the journal a killed program left): at every
// start of the supervisor. Their filed lines go to the run log, and the
// information box says what still waits and what was completed.
void CompletePendingFiling(Program& p);
// The same from the waiting loop: at most once a minute, and only while
// records wait.
void RetryPendingFiling(Program& p);

}  // namespace uv
