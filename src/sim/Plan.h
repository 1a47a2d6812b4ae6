// The plan of runs: every run the settings would start over some days, found
// by the program's own scheduler on a clock of the planner's, without the
// interface box. How long the start-up, a run and a restart take is measured
// once on the simulated box with the same settings (short simulations of the
// whole program); between runs the scheduler is ticked every 200 ms as its
// timer ticks, with stretches in which no tick can change its decisions
// passed over, so that a year of plans takes moments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ClockTypes.h"
#include "config/InterfaceState.h"
#include "config/ModeSettings.h"
#include "program/SchedulerMemory.h"
#include "sim/VirtualStation.h"

namespace uv {

struct PlanRequest {
  // The program's start: it is started at this local time, as uvsim starts it.
  LocalStart start{2026, 12, 21, 0, 0, 0};
  int days = 1;
  // The bytes of Mode.Dat; empty for a station without one.
  std::string modeText;
  // Run option and source pressed whenever the option panels show; 0 for
  // none (the settings' RunOption and SourceOption alone choose then).
  int selectRun = 0;
  int selectSource = 0;
  // Typed into the interval box of a timed series when it shows; "" types
  // nothing.
  std::string sepMinutes;
  // A folder for the files of the measuring simulations.
  std::string scratchDir;
};

// What the simulated box showed with these settings, in seconds of virtual
// time.
struct StationTimings {
  // False when no run option was chosen within an hour of the start.
  bool chosen = false;
  // When the scheduler's 200 ms timer was first switched on, and when the
  // options took effect.
  double timerOn = 0;
  double optionsChosen = 0;
  // From the tick that raises a run to the supervisor starting it.
  double startDelay = 0;
  // A run, from its start to the end of its filing.
  double run = 0;
  // From the end of a run that restarts the program to the options chosen
  // again.
  double restart = 0;
  // From the end of an immediate run to the options chosen again (only the
  // operator's choice makes it again); negative when it is not made again.
  double reselect = -1;
  // The settings as the program uses them, its state record with the options
  // chosen and the scheduler's memory at that moment.
  ModeSettings settings;
  InterfaceState chosenRecord{};
  SchedulerMemory memory{};
  // The settings report as the information box shows it.
  std::vector<std::string> report;
  // When no option was chosen because the start-up failed: its message, as
  // FATAL.LOG holds it; "" otherwise.
  std::string fatal;
};

struct PlannedRun {
  double startSeconds = 0;  // from the program's start
  DateRecord date;          // the start, local
  TimeRecord time;
  DateRecord centreDate;
  TimeRecord centreTime;
  float sza = 0;
  float azimuth = 0;
  // "SZA step", "time slot" or "immediate".
  std::string criterion;
  bool midnight = false;
};

// Runs the whole program on the simulated box from the request's start until
// its options are chosen, and again with an immediate run that restarts the
// program, to measure the times above.
StationTimings MeasureStation(const PlanRequest& request);

// The runs from the start until the request's days have passed.
std::vector<PlannedRun> PlanRuns(const PlanRequest& request, const StationTimings& timings);

// "2026-12-21 04:29:00".
std::string PlanTimestamp(const DateRecord& date, const TimeRecord& time);

}  // namespace uv
