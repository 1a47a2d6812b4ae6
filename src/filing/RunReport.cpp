#include "filing/RunReport.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "common/Format.h"
#include "console/Panels.h"
#include "filing/DataFiles.h"
#include "filing/FilingJournal.h"
#include "filing/RecordFile.h"
#include "filing/RecordFiling.h"
#include "filing/RunLog.h"
#include "platform/StationFiles.h"
#include "program/Program.h"
#include "program/Waits.h"
#include "run/RunRecord.h"
#include "schedule/Clock.h"

namespace uv {

std::string NotFiledMessage(int16_t result, int16_t analogError) {
  switch (result) {
    case 1:
      return "RUN HALTED: UPS REPORTS POWER FAILURE";
    case 2:
      return "RUN HALTED BECAUSE EHT TRIPPED DURING SCAN";
    case 3:
      return "RAIN DETECTED SO RUN NOT ATTEMPTED";
    case 4:
      return "RUN NOT FILED BECAUSE RUN CENTER TIME INCORRECT";
    case 5:
      return "RUN NOT FILED BECAUSE OF HARD ANALOG ERROR " + Format(analogError, "0000");
    case -1:
      return "LOGGING HALTED AT OPERATORS REQUEST - NO DATA FILED";
    default:
      return "UNEXPECTED ERROR REPORTED - NO DATA FILED";
  }
}

namespace {

// The filed line up to its record number.
std::string FiledLineStart(const std::string& timeText, const InterfaceState& state,
                           const std::string& monthName) {
  return timeText + "  " + Format(state.CentreSZA, "000.0") + "  " +
         Format(state.RunOptionCode, "0") + " " + Format(state.SourceOptionCode, "0") + "  " +
         monthName + ".FPN";
}

}  // namespace

std::string FiledReportLine(const std::string& timeText, const InterfaceState& state,
                            const std::string& monthName, int32_t recordNumber) {
  return FiledLineStart(timeText, state, monthName) + " " + Format(recordNumber, "00000");
}

std::string FilingErrorLine(const std::string& timeText, const InterfaceState& state,
                            const std::string& monthError, const std::string& dayError) {
  return timeText + "  " + Format(state.CentreSZA, "000.0") + FilingErrorText(monthError, dayError);
}

std::string RunTableText(const std::string& oldText, const std::string& line) {
  const size_t lf = oldText.find('\n');
  const std::string rest = lf == std::string::npos ? oldText : oldText.substr(lf + 1);
  return std::string(kRunTableHeader) + "\r\n" + line + "\r\n" + rest;
}

void UpdateRunTable(Program& p, const std::string& line, bool newDay) {
  Control& table = p.console.Text_RunReport;
  if (newDay) table.SetText("");
  table.SetVisible(true);
  table.SetText(RunTableText(table.Text(), line));
}

namespace {

// A completed record's filed line goes to the top of the run table, where
// it tells that the run shown with a filing error (today, or on a day the
// table no longer shows) is filed now.
void CompleteInTable(Program& p, const std::string& line) { UpdateRunTable(p, line, false); }

// The information box's note while records wait, gone once none do; the
// one line that says what the last pass completed (until the next run's
// filing, when newRun); and the lines of the runs completed that this
// program run measured in the run table.
void ShowFiling(Program& p, const FilingPass& pass, bool newRun) {
  ConsoleModel& c = p.console;
  for (const std::string& line : pass.completedHere) CompleteInTable(p, line);
  const std::string pending = PendingFilingLine(p.filing);
  ShowInfoLines(c, kFilingPendingPrefix,
                pending.empty() ? std::vector<std::string>{} : std::vector<std::string>{pending});
  for (const std::string& note : pass.notes) ShowInfoLine(c, note, note);
  if (pass.completed.empty()) {
    if (newRun) ShowInfoLines(c, kFilingCompletedPrefix, {});
    return;
  }
  const size_t n = pass.completed.size();
  ShowInfoLine(c, kFilingCompletedPrefix,
               kFilingCompletedPrefix +
                   (n == 1 ? pass.completed.back()
                           : std::to_string(n) + " RECORDS, THE LAST " + pass.completed.back()));
}

// The run log is the station's only record of the runs: say when it is not
// being kept, where it stays in sight until the log is written again.
void ShowLogError(Program& p, const std::string& error) {
  if (!error.empty()) {
    ShowInfoLine(p.console, kRunLogNotWritten, kRunLogNotWritten + error);
  } else {
    ShowInfoLines(p.console, kRunLogNotWritten, {});
  }
}

}  // namespace

void CompletePendingFiling(Program& p) {
  const FilingPass pass = TryPendingRecords(p);
  p.filing.lastTry = p.station.MonotonicSeconds();
  ShowFiling(p, pass, false);
  if (!pass.completed.empty() || !pass.logError.empty()) ShowLogError(p, pass.logError);
}

void RetryPendingFiling(Program& p) {
  if (p.filing.records.empty() && p.filing.journalCurrent) return;
  if (p.station.MonotonicSeconds() - p.filing.lastTry < kFilingRetrySeconds) return;
  CompletePendingFiling(p);
}

void FileRun(Program& p, InterfaceState& state, const RunRecord& record, int16_t result,
             int16_t analogError) {
  const std::string monthName = DataFileName(p.settings, state.CentreDate, "Month");
  const std::string dayName = DataFileName(p.settings, state.CentreDate, "Day");
  const std::string timeText = TimestampWithoutTenths(state.CentreDate, state.CentreTime);
  const bool newDay = state.CentreDate.day != p.scheduler.LastFiledDay;

  std::string line;
  std::string logError;
  if (result != 0) {
    line = timeText + " " + NotFiledMessage(result, analogError);
    p.console.Text_LogReport.SetText(line);
    WaitSeconds(p, 4.0f);
    // Records that wait go first, so their lines come before this one.
    const FilingPass earlier = TryPendingRecords(p);
    ShowFiling(p, earlier, true);
    logError = AppendRunLog(p, state, monthName, line, newDay);
    if (logError.empty()) logError = earlier.logError;
  } else {
    const std::vector<unsigned char> raw = LittleEndianBytes(record.FiledValues());
    NewRecord filed;
    filed.bytes.assign(raw.begin(), raw.end());
    filed.monthName = monthName;
    filed.dayName = dayName;
    filed.lineStart = FiledLineStart(timeText, state, monthName);
    filed.errorLineStart = timeText + "  " + Format(state.CentreSZA, "000.0");
    filed.newDay = newDay;
    const NewRecordFiled outcome = FileNewRecord(p, filed);
    line = outcome.line;
    logError = outcome.pass.logError;
    p.filing.lastTry = p.station.MonotonicSeconds();
    ShowFiling(p, outcome.pass, true);
  }
  UpdateRunTable(p, line, newDay);
  ShowLogError(p, logError);

  p.scheduler.LastFiledDay = state.CentreDate.day;
  state.LastResultCode = result;
}

}  // namespace uv
