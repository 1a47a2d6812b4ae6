// The run's texts on the console: the sampling intervals ("Sample Timing"),
// the results of the two darks, the statistics of the two scans and the
// no-EHT dark's line for Text_Info.
#pragma once

#include <string>

#include "config/InterfaceState.h"
#include "config/ModeSettings.h"
#include "hardware/Statistics.h"

namespace uv {

struct Program;

constexpr const char* kSampleTimingLabel = "Sample Timing\r\nnm    (ms)    nm\r\n";
constexpr const char* kFirstDarkLabel = "First Dark Results\r\nIndex    Mean         Std      ";
constexpr const char* kSecondDarkLabel = "Second Dark Results\r\nIndex    Mean         Std      ";
constexpr const char* kFwdStatsLabel = "Forward Scan Statistics\r\n          Mean       Std";
constexpr const char* kRevStatsLabel = "Reverse Scan Statistics\r\n          Mean       Std";

// One row per interval in use (row 1 always): start wavelength, the
// integration time of a sample in ms, end wavelength. The periods are those
// of the state.
std::string SampleTimingText(const ModeSettings& settings, const InterfaceState& state);
// Index, mean and std of range 1 and of every further range with an index.
std::string DarkResultsText(const ModeSettings& settings, const DarkStatistics& dark);
// EHT, diode and temperature, mean and std.
std::string ScanStatisticsText(const ChannelStatistics& scan);
// "NO-EHT DARK Sig/STD = " and the ranges' means and stds.
std::string NoEHTDarkLine(const ModeSettings& settings, const DarkStatistics& dark);

void ShowSampleTiming(Program& p, const InterfaceState& state);
void ShowFirstDark(Program& p, const DarkStatistics& dark);
void ShowSecondDark(Program& p, const DarkStatistics& dark);
// direction -1: the reverse scan's frame; otherwise the forward scan's.
void ShowScanStatistics(Program& p, int direction, const ChannelStatistics& scan);

}  // namespace uv
