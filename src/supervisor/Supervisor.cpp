#include "supervisor/Supervisor.h"

#include "config/InterfaceState.h"
#include "config/ModeFile.h"
#include "console/Panels.h"
#include "filing/DataFiles.h"
#include "filing/RunLog.h"
#include "filing/RunReport.h"
#include "hardware/GratingDrive.h"
#include "hardware/SampleTables.h"
#include "hardware/SignalMonitor.h"
#include "hardware/Startup.h"
#include "program/Program.h"
#include "schedule/Clock.h"
#include "schedule/Scheduler.h"
#include "supervisor/Estimates.h"
#include "supervisor/ManualWavelength.h"
#include "supervisor/OptionSelection.h"
#include "supervisor/RunAndFile.h"
#include "supervisor/SettingsCheck.h"

namespace uv {
namespace {

// The run log must not stop logging: a failed append is shown, not raised.
void LogPowerLine(Program& p, const InterfaceState& state, const std::string& line) {
  const std::string monthName = DataFileName(p.settings, state.CentreDate, "Month");
  const std::string error = AppendRunLog(p, state, monthName, line, false);
  if (error.empty()) {
    ShowInfoLines(p.console, kRunLogNotWritten, {});
  } else {
    ShowInfoLine(p.console, kRunLogNotWritten, kRunLogNotWritten + error);
  }
}

// The information box's line of why the last start-up failed, when a
// setting explains it.
constexpr const char* kFatalCausePrefix = "FATAL START-UP: ";

// Reads Mode.Dat and shows on the information box what the reading did not
// understand, the settings brought into range and those that cannot be used,
// in sight without stopping an unattended start. Returns the unusable ones.
std::vector<UnusableSetting> ReadSettings(Program& p) {
  ReadModeFile(p.station, p.workDir, p.settings, p.modeFileReport);
  if (p.settings.MinsGap > 0) p.settings.MinsGap = GapDividingHour(p.settings.MinsGap);
  p.settingsReport = CheckSettings(p.settings);
  std::vector<UnusableSetting> unusable = UnusableSettings(p.settings);
  for (const UnusableSetting& u : unusable) p.settingsReport.push_back(UnusableSettingNote(u));
  std::vector<std::string> report;
  for (const auto* lines : {&p.modeFileReport, &p.settingsReport}) {
    for (const std::string& line : *lines) report.push_back(kSettingNotePrefix + line);
  }
  ShowInfoLines(p.console, kSettingNotePrefix, report);
  return unusable;
}

// Waits while mains power is off, showing and logging (once) the wait, and
// brings the interface up once it is on; again when the power went during
// the start-up. date and time are the clock's when the power was found on.
// True when the power was off at some point (its return is logged then).
bool PowerUpInterface(Program& p, InterfaceState& state, std::string& fatalMessage,
                      DateRecord& date, TimeRecord& time) {
  ConsoleModel& c = p.console;
  c.Text_PowerWait.SetVisible(false);
  bool powerOffLogged = false;
  double serial = 0;
  for (;;) {
    ReadClock(p, date, time, serial);
    state.CentreDate.year = date.year;
    state.CentreDate.month = date.month;
    if (MainsPowerOn(p)) {
      c.Text_PowerWait.SetVisible(false);
      InitialiseInterface(p, state, fatalMessage);
      if (MainsPowerOn(p)) return powerOffLogged;
      p.station.PumpEvents();
      continue;
    }
    const std::string line =
        TimestampWithoutTenths(date, time) + " POWER OFF: WAITING FOR IT TO RECOVER";
    c.Text_PowerWait.SetText(line);
    c.Text_PowerWait.SetVisible(true);
    if (!powerOffLogged) {
      LogPowerLine(p, state, line);
      powerOffLogged = true;
    }
    p.station.Sleep(2000);
    p.station.PumpEvents();
  }
}

// A fatal start-up failure: the message, as the start-up gave it, kept in
// FATAL.LOG and shown in a message box; the setting behind it, when one is,
// on the information box and to the health watcher. The Start button takes
// presses again.
void ReportFatal(Program& p, const std::string& fatalMessage, const std::string& setting) {
  ConsoleModel& c = p.console;
  const std::string error = WriteFatalLog(p, fatalMessage);
  if (!error.empty()) ShowInfoLine(c, "FATAL.LOG NOT WRITTEN: ", "FATAL.LOG NOT WRITTEN: " + error);
  if (!setting.empty()) ShowInfoLine(c, kFatalCausePrefix, kFatalCausePrefix + setting);
  if (p.healthWatcher != nullptr) p.healthWatcher->FatalStartUp(fatalMessage, setting);
  p.station.MessageBox(fatalMessage, "", MessageButtons::Ok);
  c.Command_StartProgram.SetEnabled(true);
}

// Start-up, steps that run at every entry. Returns false with the fatal
// message when the interface could not be brought up.
bool StartUp(Program& p, InterfaceState& state, std::string& fatalMessage) {
  ConsoleModel& c = p.console;
  // Every start, a restart too, reads "Start" and takes no press until the
  // interface is up: a press now would have nothing to act on.
  c.Command_StartProgram.SetCaption("Start");
  c.Command_StartProgram.SetEnabled(false);
  p.processHandle = p.station.CurrentProcess();
  p.station.SetPriorityClass(p.processHandle, kHighPriorityClass);
  // Records that wait for a file are completed first: after a restart,
  // those of a filing cut short when the program last stopped.
  CompletePendingFiling(p);
  // A cause shown for an earlier fatal start-up is history now.
  ShowInfoLines(c, kFatalCausePrefix, {});
  const std::vector<UnusableSetting> unusable = ReadSettings(p);
  if (!unusable.empty()) {
    // No stand-in is safe: the instrument is not touched.
    fatalMessage = UnusableSettingsMessage(unusable);
    ReportFatal(p, fatalMessage, UnusableSettingsReason(unusable));
    return false;
  }

  for (int k = 1; k <= 31; ++k) state.BitMask(k) = static_cast<int32_t>(1u << (k - 1));
  state.BitMask(32) = static_cast<int32_t>(0x80000000u);
  state.ElectronicsReady = 0;
  state.GratingsReady = 0;
  DateRecord date;
  TimeRecord time;
  const bool powerWasOff = PowerUpInterface(p, state, fatalMessage, date, time);
  if (!fatalMessage.empty()) {
    ReportFatal(p, fatalMessage, SettingBehindFatal(p.settings, fatalMessage));
    return false;
  }
  if (powerWasOff) LogPowerLine(p, state, TimestampWithoutTenths(date, time) + " POWER ON");

  SampleTable table;
  BuildScanTable(p, state, table, p.settings.SpectSize);
  state.RunDuration = EstimateRunDuration(p, state);
  state.RunDue = 0;
  state.RunOptionCode = 0;
  ExchangeSchedule(p, ScheduleDirection::Write, state);
  c.Timer200MS.SetEnabled(true);
  return true;
}

}  // namespace

bool RestartAfterRun(const ModeSettings& settings, const InterfaceState& state) {
  const int16_t result = state.LastResultCode;
  return settings.ResetAfterScan != 0 || result == 1 || result == 2 || result == 5 ||
         state.MidnightFlag != 0;
}

namespace {

// The top of the option selection: the scheduler disarmed, the time and
// angle panel, the motors held, the live readings.
void OpenSelection(Program& p, InterfaceState& state) {
  ConsoleModel& c = p.console;
  state.RunOptionCode = 0;
  state.ScheduleArmed = 0;
  ExchangeSchedule(p, ScheduleDirection::Write, state);
  ShowTimeAnglePanel(c);
  StartFreeRun(p, state);
  ClearAnalogLabels(c);
  c.Frame_AnalogData.SetVisible(true);
  c.Command_DisplayStatus.SetVisible(true);
}

// A due run, measured and filed; ReStart when the run calls for a fresh
// start, Continue to go on waiting.
SupervisorOutcome RunDueRun(Program& p, InterfaceState& state) {
  ConsoleModel& c = p.console;
  ClearAnalogLabels(c);
  c.Text_RunReport.SetEnabled(false);
  c.Command_StartProgram.SetCaption("Halt Run");
  OperatorHalt(p, false);
  RunAndFile(p, state);
  c.Text_RunReport.SetEnabled(true);
  c.Command_StartProgram.SetCaption("Logging Menu");
  if (RestartAfterRun(p.settings, state)) return SupervisorOutcome::ReStart;
  state.RunDue = 0;
  ExchangeSchedule(p, ScheduleDirection::Write, state);
  ClearAnalogLabels(c);
  c.Frame_AnalogData.SetVisible(true);
  c.Command_DisplayStatus.SetVisible(true);
  if (state.RunOptionCode == 3) {
    OperatorCommand(p, "Logging Menu");
  } else {
    c.Text_LogReport.SetText("WAITING TO START NEXT MEASUREMENT RUN");
  }
  return SupervisorOutcome::Continue;
}

// Waits for due runs and runs them until the operator asks for the
// selection (Continue) or the program must start afresh (ReStart).
SupervisorOutcome WaitForRuns(Program& p, InterfaceState& state) {
  ClearAnalogLabels(p.console);
  p.console.Text_LogReport.SetText("WAITING TO START NEXT MEASUREMENT RUN");
  for (;;) {
    if (!MainsPowerOn(p)) return SupervisorOutcome::ReStart;
    if (SecondTicked(p)) MonitorSignal(p, state);
    RetryPendingFiling(p);
    ExchangeSchedule(p, ScheduleDirection::Read, state);
    if (state.RunDue != 0 && RunDueRun(p, state) == SupervisorOutcome::ReStart) {
      return SupervisorOutcome::ReStart;
    }
    p.station.PumpEvents();
    if (OperatorCommand(p) == "Logging Menu") return SupervisorOutcome::Continue;
    p.station.Sleep(100);
  }
}

}  // namespace

SupervisorOutcome Supervisor(Program& p) {
  InterfaceState state{};
  std::string fatalMessage;
  if (!StartUp(p, state, fatalMessage)) return SupervisorOutcome::Exit;
  bool firstSelection = true;
  for (;;) {
    OpenSelection(p, state);
    SupervisorOutcome outcome = SupervisorOutcome::Continue;
    SelectOptions(p, state, firstSelection, outcome);
    if (outcome != SupervisorOutcome::Continue) return outcome;
    ExchangeSchedule(p, ScheduleDirection::Write, state);
    if (state.RunOptionCode == 6) {
      ManualWavelength(p, state, outcome);
    } else if (state.RunOptionCode >= 1 && state.RunOptionCode <= 5) {
      outcome = WaitForRuns(p, state);
    }
    if (outcome != SupervisorOutcome::Continue) return outcome;
  }
}

void Command_StartProgram_Click(Program& p) {
  ConsoleModel& c = p.console;
  const std::string caption = c.Command_StartProgram.Caption();
  if (caption == "Start") {
    c.Command_StartProgram.SetEnabled(false);
    HideAllPanels(c);
    if (c.Command_DisplayStatus.Caption() != "Show Interrupt Status") {
      c.Frame_Status.SetVisible(true);
    }
    while (Supervisor(p) != SupervisorOutcome::Exit) {
    }
    c.Command_StartProgram.SetCaption("Start");
    p.Zelkor1.PutOpen(0);
    c.Timer200MS.SetEnabled(false);
    c.Timer10MS.SetEnabled(false);
    HideAllPanels(c);
  } else if (caption == "Logging Menu") {
    OperatorCommand(p, "Logging Menu");
  } else if (caption == "Stop") {
    OperatorCommand(p, "Stop");
  } else if (caption == "Halt Run") {
    OperatorHalt(p, true);
  }
}

}  // namespace uv
