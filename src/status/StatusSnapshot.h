// What a station shows and how it fares, as one plain record: the console's
// texts (status line, Start button, panels, time and angle, analog values,
// counters, run table, information box) and the program's health (state,
// last scheduler tick, next run, last run, run counts, mains). The status
// keeper fills it; it is written as status.json and as Prometheus metrics
// for whoever watches the station from elsewhere.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "filing/RecordFiling.h"

namespace uv {

// A control's name and what it shows, in the order of the console.
using ShownTexts = std::vector<std::pair<std::string, std::string>>;

struct LastRunStatus {
  // The run's line of the run table; empty while no run has ended.
  std::string line;
  bool filed = false;
  // Why it was not filed: the line without its time ("RUN HALTED: ...").
  std::string reason;
  // The data file and record the run was filed to ("UVx26DEC.FPN", 1).
  std::string file;
  int record = 0;
  // Station time the line appeared ("2026-12-21 12:05:07").
  std::string at;
};

struct RunCounts {
  int started = 0;
  int filed = 0;
  int notFiled = 0;
  std::map<std::string, int> notFiledByReason;
};

struct StatusSnapshot {
  std::string program;  // "uvlogger", "uvsim"
  std::string version;
  // Station time the snapshot was taken ("2026-12-21 12:05:07").
  std::string time;
  // One of the words of StatusState below.
  std::string state;

  std::string statusLine;  // Text_LogReport
  std::string powerWait;   // Text_PowerWait while it shows, else ""
  std::string startButton;
  bool startEnabled = false;
  // The panels shown (Frame_TimeAngle, Frame_AnalogData, ...).
  std::vector<std::string> panels;
  ShownTexts timeAngle;
  ShownTexts analog;
  ShownTexts counters;
  // The run table's lines, its header first.
  std::vector<std::string> runTable;
  // The newest line of the run table.
  std::string lastReport;
  // The information box's lines.
  std::vector<std::string> info;
  // What the last reading of Mode.Dat did not understand and the settings
  // brought into range or unusable.
  std::vector<std::string> settingsReport;
  // The last fatal start-up message of this program run, "" when none.
  std::string lastFatal;
  // The setting behind that fatal start-up, with why ("Lat=91 is outside
  // -90..90 degrees"); "" when none explains it.
  std::string lastFatalSetting;
  // Records that wait for a data file, as the information box names them;
  // the line is "" and the counts 0 when none wait.
  std::string filingPendingLine;
  BacklogSummary filingPending;

  // --- health ---
  // Station time of the last tick of the run scheduler, "" before the first.
  std::string lastTick;
  int64_t ticks = 0;
  // The next run's time, or "SZA 45.00" for an angle; "" when none is set.
  std::string nextRun;
  LastRunStatus lastRun;
  RunCounts runs;
  // Seconds since 1970 (UTC) at which the last filed run was reported.
  std::optional<double> lastFiledRunTime;
  // Conversions that came before the last one was served, as the
  // interrupt-status panel counts them (none before the first count).
  std::optional<int64_t> ringOverlaps;
  bool mainsOn = true;
};

// The words the state is told in.
namespace StatusState {
inline constexpr const char* kStarting = "starting";
inline constexpr const char* kWaitingForMains = "waiting for mains";
inline constexpr const char* kWaitingForSelection = "waiting for selection";
inline constexpr const char* kWaitingForRun = "waiting for next run";
inline constexpr const char* kMeasuring = "measuring";
inline constexpr const char* kManualWavelength = "manual wavelength";
inline constexpr const char* kCalibration = "calibration";
inline constexpr const char* kFatal = "fatal start-up";
inline constexpr const char* kStopped = "stopped";
inline constexpr const char* kEnded = "ended";
}  // namespace StatusState

// status.json: one JSON object (UTF-8; bytes that are not become U+FFFD).
std::string StatusJson(const StatusSnapshot& s);
// The Prometheus text exposition of the snapshot's counts and gauges.
std::string StatusMetrics(const StatusSnapshot& s);

}  // namespace uv
