#include "filing/RunReport.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "common/Format.h"
#include "console/Panels.h"
#include "filing/DataFiles.h"
#include "filing/FilingJournal.h"
#include "filing/RecordFile.h"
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

std::string FiledReportLine(const std::string& timeText, const InterfaceState& state,
                            const std::string& monthName, int32_t recordNumber) {
  return timeText + "  " + Format(state.CentreSZA, "000.0") + "  " +
         Format(state.RunOptionCode, "0") + " " + Format(state.SourceOptionCode, "0") + "  " +
         monthName + ".FPN" + " " + Format(recordNumber, "00000");
}

std::string FilingErrorLine(const std::string& timeText, const InterfaceState& state,
                            const std::string& monthError, const std::string& dayError) {
  return timeText + "  " + Format(state.CentreSZA, "000.0") +
         ": Filing Error:" + " Month File = " + monthError + " \\ Day File = " + dayError;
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

// A data file's length before a record goes in, with a partial last record
// put aside first; note receives the report's text for a file that was not
// a whole number of records.
int64_t PrepareDataFile(Program& p, const std::string& path, int64_t recordLength,
                        std::string& note) {
  int64_t length = 0;
  if (!p.station.FileLength(path, length).ok()) length = 0;
  if (length % recordLength == 0) return length;
  note = " :Not Multiple of Record Length";
  return MoveTailAside(p.station, path, length, recordLength);
}

struct Filing {
  std::string line;      // the report line
  bool logged = false;   // the line is in the run log already
  std::string logError;  // why the run log could not take it
};

// Appends the record to the month and the day file, both or neither, and
// the report line to the run log, under a journal so that a program killed
// part way finishes the filing at its next start.
Filing FileRecord(Program& p, const InterfaceState& state, const RunRecord& record,
                  const std::string& monthName, const std::string& dayName,
                  const std::string& timeText, bool newDay) {
  const std::vector<unsigned char> raw = LittleEndianBytes(record.FiledValues());
  const std::string bytes(raw.begin(), raw.end());
  const int64_t recordLength = record.Length();
  const std::string monthPath = WorkFile(p, monthName + ".FPN");
  const std::string dayPath = WorkFile(p, dayName + ".FPN");
  const std::string logPath = WorkFile(p, monthName + ".LOG");

  std::string monthNote, dayNote;
  const int64_t monthBefore = PrepareDataFile(p, monthPath, recordLength, monthNote);
  const int64_t dayBefore = PrepareDataFile(p, dayPath, recordLength, dayNote);
  // Ties to even, as every float to whole number conversion of the program.
  const auto recordNumber = static_cast<int32_t>(std::nearbyint(
      static_cast<double>(monthBefore + recordLength) / static_cast<double>(recordLength)));
  Filing filing;
  filing.line = monthNote.empty() && dayNote.empty()
                    ? FiledReportLine(timeText, state, monthName, recordNumber)
                    : FilingErrorLine(timeText, state, monthNote, dayNote);
  const std::string logText = LogText(filing.line, newDay);
  int64_t logBefore = 0;
  if (!p.station.FileLength(logPath, logBefore).ok()) logBefore = 0;

  const bool journalled = WriteJournal(p, {{monthName + ".FPN", monthBefore, bytes},
                                           {dayName + ".FPN", dayBefore, bytes},
                                           {monthName + ".LOG", logBefore, logText}})
                              .empty();

  std::string monthError, dayError;
  const int64_t monthLength = AppendWhole(p.station, monthPath, bytes, monthError);
  const int64_t dayLength = AppendWhole(p.station, dayPath, bytes, dayError);
  if (monthError.empty() != dayError.empty()) {
    // One file took the record and the other did not: take it back, so the
    // month file and its day files keep holding the same records.
    if (monthError.empty()) {
      p.station.TruncateFile(monthPath, monthLength - recordLength);
      monthError = "Record Taken Back";
    } else {
      p.station.TruncateFile(dayPath, dayLength - recordLength);
      dayError = "Record Taken Back";
    }
  }
  if (!monthError.empty()) {
    if (journalled) RemoveJournal(p);
    filing.line = FilingErrorLine(timeText, state, monthError, dayError);
    return filing;
  }
  AppendWhole(p.station, logPath, logText, filing.logError);
  filing.logged = true;
  if (journalled) RemoveJournal(p);
  return filing;
}

}  // namespace

void FileRun(Program& p, InterfaceState& state, const RunRecord& record, int16_t result,
             int16_t analogError) {
  const std::string monthName = DataFileName(p.settings, state.CentreDate, "Month");
  const std::string dayName = DataFileName(p.settings, state.CentreDate, "Day");
  const std::string timeText = TimestampWithoutTenths(state.CentreDate, state.CentreTime);
  const bool newDay = state.CentreDate.day != p.scheduler.LastFiledDay;

  Filing filing;
  if (result != 0) {
    filing.line = timeText + " " + NotFiledMessage(result, analogError);
    p.console.Text_LogReport.SetText(filing.line);
    WaitSeconds(p, 4.0f);
  } else {
    filing = FileRecord(p, state, record, monthName, dayName, timeText, newDay);
  }

  UpdateRunTable(p, filing.line, newDay);
  if (!filing.logged) {
    filing.logError = AppendRunLog(p, state, monthName, filing.line, newDay);
  }
  // The run log is the station's only record of the runs: say when it is not
  // being kept, where it stays in sight until the log is written again.
  if (!filing.logError.empty()) {
    ShowInfoLine(p.console, kRunLogNotWritten, kRunLogNotWritten + filing.logError);
  } else {
    ShowInfoLines(p.console, kRunLogNotWritten, {});
  }

  p.scheduler.LastFiledDay = state.CentreDate.day;
  state.LastResultCode = result;
}

}  // namespace uv
