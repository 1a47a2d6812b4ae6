/*
 * Turns the run's settings and statistics into fixed-layout text and puts it into the console's
 * frames. The text builders take only settings, state and statistics and touch no control, so they
 * can be used apart from the console. The Show functions join each text to its caption and make
 * the frame visible.
 */
#include "run/RunDisplays.h"

#include "common/Format.h"
#include "program/Program.h"

namespace uv {
namespace {

// The index counts samples from 1, so the last sample lies IntIndex - 1 steps above WaveStart:
// from 290.0 with a step of 0.5, index 21 gives 300.0.
float EndWavelength(const ModeSettings& s, int k) {
  return s.WaveStart + static_cast<float>(s.IntIndex(k) - 1) * s.WaveStep;
}

std::string MeanStd(const SeriesStat& stat) {
  return Format(stat.mean, "0000.00") + "  " + Format(stat.std, "000.00");
}

void ShowFrame(Control& frame, Control& label, Control& text, const char* caption,
               const std::string& body) {
  frame.SetVisible(true);
  label.SetCaption(caption);
  text.SetText(body);
}

}  // namespace

std::string SampleTimingText(const ModeSettings& s, const InterfaceState& state) {
  const float periods[4] = {state.ConversionPeriod, state.IntervalPeriod2, state.IntervalPeriod3,
                            state.IntervalPeriod4};
  std::string text;
  for (int k = 1; k <= 4; ++k) {
    if (k > 1 && s.IntIndex(k) <= 0) continue;
    // An interval begins one step past the end of the one before: after an end at 300.0 with a
    // step of 0.5 it starts at 300.5.
    const float start = k == 1 ? s.WaveStart : EndWavelength(s, k - 1) + s.WaveStep;
    const float integration = static_cast<float>(s.IntCycles(k)) * periods[k - 1];
    text += Format(start, "000.0") + " (" + Format(integration, "000") + ") " +
            Format(EndWavelength(s, k), "000.0");
    // The break follows the row, so a text whose fourth interval is not in use ends with an empty
    // line.
    if (k < 4) text += "\r\n";
  }
  return text;
}

std::string DarkResultsText(const ModeSettings& s, const DarkStatistics& dark) {
  std::string text;
  for (int k = 1; k <= 4; ++k) {
    if (k > 1) {
      // Skipping before the break is added keeps unused ranges from leaving blank lines; range 1
      // is shown even when its index is 0.
      if (s.DarkIndex(k) <= 0) continue;
      text += "\r\n";
    }
    text += Format(s.DarkIndex(k), "000") + "  " + Format(dark.range(k).mean, "0.000000") + "  " +
            Format(dark.range(k).std, "0.000000");
  }
  return text;
}

std::string ScanStatisticsText(const ChannelStatistics& scan) {
  // The channel numbers are fixed here: 1 is the EHT, 2 the diode and 3 the temperature, the first
  // two in the opposite order to the record header's rows.
  return "EHT   : " + MeanStd(scan.channel(1)) + "\r\n" + "Diode: " + MeanStd(scan.channel(2)) +
         "\r\n" + "Deg C: " + MeanStd(scan.channel(3));
}

std::string NoEHTDarkLine(const ModeSettings& s, const DarkStatistics& dark) {
  std::string text = "NO-EHT DARK Sig/STD = ";
  for (int k = 1; k <= 4; ++k) {
    if (k > 1) {
      if (s.DarkIndex(k) <= 0) continue;
      text += "  ";
    }
    text += Format(dark.range(k).mean, "##.######") + "  " + Format(dark.range(k).std, "##.######");
  }
  return text;
}

void ShowSampleTiming(Program& p, const InterfaceState& state) {
  ConsoleModel& c = p.console;
  c.Label_IntSeq.SetCaption(kSampleTimingLabel);
  c.Text_IntSeq.SetText(SampleTimingText(p.settings, state));
  c.Frame_IntSeq.SetVisible(true);
}

void ShowFirstDark(Program& p, const DarkStatistics& dark) {
  ConsoleModel& c = p.console;
  ShowFrame(c.Frame_FirstDark, c.Label_FirstDark, c.Text_FirstDark, kFirstDarkLabel,
            DarkResultsText(p.settings, dark));
}

void ShowSecondDark(Program& p, const DarkStatistics& dark) {
  ConsoleModel& c = p.console;
  ShowFrame(c.Frame_SecondDark, c.Label_SecondDark, c.Text_SecondDark, kSecondDarkLabel,
            DarkResultsText(p.settings, dark));
}

void ShowScanStatistics(Program& p, int direction, const ChannelStatistics& scan) {
  ConsoleModel& c = p.console;
  if (direction == -1) {
    ShowFrame(c.Frame_RevStats, c.Label_RevStats, c.Text_RevStats, kRevStatsLabel,
              ScanStatisticsText(scan));
  } else {
    ShowFrame(c.Frame_FwdStats, c.Label_FwdStats, c.Text_FwdStats, kFwdStatsLabel,
              ScanStatisticsText(scan));
  }
}

}  // namespace uv
