/*
 * Builds the diagnostic texts and files them. The text functions work from their arguments alone;
 * the Write and Append functions take a path from WorkFile and hand back an error text, leaving it
 * to the caller to go on or stop. The line from ScanTimesLine reaches AppendTimeErrorEntry through
 * the caller, which can show the same text on the console.
 */
#include "run/Diagnostics.h"

#include "common/Format.h"
#include "platform/StationFiles.h"
#include "program/Program.h"
#include "run/RunRecord.h"
#include "schedule/Clock.h"

namespace uv {

std::string DarkFileText(std::span<const double> signal, int16_t count) {
  std::string text;
  // The shorter of count and the signal's length ends the list, so too large a count does not read
  // past the signal; zero or less gives an empty text.
  for (int i = 1; i <= count && static_cast<size_t>(i) <= signal.size(); ++i) {
    text += Format(i, "###") + "  " + Format(signal[static_cast<size_t>(i - 1)], "##.######") +
            "\r\n\r\n";
  }
  return text;
}

std::string ScanFileText(const RunRecord& record, const InterfaceState& state) {
  const DateRecord& d = state.CentreDate;
  const TimeRecord& t = state.CentreTime;
  // Dividing by 60.0 keeps the fractions of the whole sum: day 100 at 18:00:00 gives 100.75.
  const auto decimalDay =
      static_cast<float>(DayOfYear(d) + ((t.second / 60.0 + t.minute) / 60.0 + t.hour) / 24.0);
  const int n = record.SpectSize();
  std::string text = "'Decimal Day = " + Format(decimalDay, "###.#####") + "\r\n" +
                     "'Date/Time = " + FormatTimestamp(d, t) + "\r\n";
  for (int i = 1; i <= n; ++i) {
    text += Format(i, "####") + "  " + Format(record(n - i + 1, 2), "##.#######") + "\r\n";
  }
  for (int i = 1; i <= n; ++i) {
    text += Format(n + i, "####") + "  " + Format(record(i, 1), "##.#######") + "\r\n";
  }
  return text;
}

std::string ScanTimesLine(bool forwardOnly, double reverseStart, double reverseEnd,
                          double forwardStart, double forwardEnd, double centreSerial) {
  // Times before the centre come out negative: 43100.5 against a centre of 43200 gives -99.5.
  auto time = [&](double serial) { return Format(serial - centreSerial, "####.# ") + "  "; };
  if (forwardOnly) return "Fwd Only Start/End Times = " + time(forwardStart) + time(forwardEnd);
  return "Rev/Fwd Start/End Times = " + time(reverseStart) + time(reverseEnd) + time(forwardStart) +
         time(forwardEnd);
}

std::string WriteDarkFile(Program& p, const std::string& name, std::span<const double> signal,
                          int16_t count) {
  return p.station.WriteFile(WorkFile(p, name), DarkFileText(signal, count)).error;
}

std::string WriteScanFile(Program& p, const RunRecord& record, const InterfaceState& state) {
  return p.station.WriteFile(WorkFile(p, "SCAN.DAT"), ScanFileText(record, state)).error;
}

std::string AppendTimeErrorEntry(Program& p, const InterfaceState& state,
                                 const std::string& timesLine) {
  std::string error;
  AppendWhole(p.station, WorkFile(p, "Time_Err.DAT"),
              FormatTimestamp(state.CentreDate, state.CentreTime) + "\r\n" + timesLine + "\r\n\r\n",
              error);
  return error;
}

}  // namespace uv
