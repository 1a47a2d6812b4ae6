#include "filing/RunReport.h"

#include <cmath>

#include "console/Format.h"
#include "filing/DataFiles.h"
#include "filing/RecordFile.h"
#include "filing/RunLog.h"
#include "hardware/Waits.h"
#include "run/RunRecord.h"
#include "schedule/Clock.h"
#include "supervisor/Program.h"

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

void FileRun(Program& p, InterfaceState& state, const RunRecord& record, int16_t result,
             int16_t analogError) {
  const std::string monthName = DataFileName(p.settings, state.CentreDate, "Month");
  const std::string dayName = DataFileName(p.settings, state.CentreDate, "Day");
  const std::string timeText = TimestampToTheSecond(state.CentreDate, state.CentreTime);

  std::string line;
  if (result != 0) {
    line = timeText + " " + NotFiledMessage(result, analogError);
    p.console.Text_LogReport.SetText(line);
    WaitSeconds(p, 4.0f);
  } else {
    const std::vector<float> values = record.FiledValues();
    const int32_t recordLength = record.Length();
    std::string monthError;
    const int32_t length = AppendRecord(WorkFile(p, monthName + ".FPN"), values, monthError);
    // Ties to even, as every float to whole number conversion of the program.
    const auto recordNumber =
        static_cast<int32_t>(std::nearbyint(static_cast<double>(length) / recordLength));
    if (length % recordLength != 0) monthError += " :Not Multiple of Record Length";
    std::string dayError;
    AppendRecord(WorkFile(p, dayName + ".FPN"), values, dayError);
    line = monthError.empty() && dayError.empty()
               ? FiledReportLine(timeText, state, monthName, recordNumber)
               : FilingErrorLine(timeText, state, monthError, dayError);
  }

  const bool newDay = state.CentreDate.day != p.scheduler.LastFiledDay;
  UpdateRunTable(p, line, newDay);
  const std::string logError = AppendRunLog(p, state, monthName, line, newDay);
  // The run log is the station's only record of the runs: say when it is not
  // being kept, where the operator looks first.
  if (!logError.empty()) p.console.Text_LogReport.SetText("RUN LOG NOT WRITTEN: " + logError);

  p.scheduler.LastFiledDay = state.CentreDate.day;
  state.LastResultCode = result;
}

}  // namespace uv
