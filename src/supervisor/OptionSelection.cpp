#include "supervisor/OptionSelection.h"

#include <cmath>
#include <string>

#include "common/Format.h"
#include "config/ModeFile.h"
#include "filing/RunReport.h"
#include "hardware/SignalMonitor.h"
#include "program/Program.h"
#include "schedule/Clock.h"
#include "supervisor/CalibrationEntry.h"
#include "supervisor/Estimates.h"

namespace uv {
namespace {

// The white lamps and the experimental source; "White: C.Int" (10) has been
// turned into 7 by the time this is asked.
bool NeedsCalibrationEntry(int16_t source) { return source == 6 || source == 7 || source == 9; }

void ClearCalibrationFields(InterfaceState& s) {
  s.CalResMv = 0;
  s.CalResID = 0;
  s.CalDiodeVolts = 0;
  s.CalLampVolts = 0;
  s.CalLampID = 0;
  s.CalUnitTemp = 0;
  s.CalUnitID = 0;
  s.CalPowerSupplyID = 0;
  s.CalDvmID = 0;
  s.WhiteCIntFlag = 0;
}

// Shows the two option panels with the Start button reading "Stop", and
// clears the option slots and the command, so that a choice needs new
// presses.
void OpenOptionPanels(Program& p) {
  ConsoleModel& c = p.console;
  c.Frame_RunOption.SetVisible(true);
  c.Frame_SourceOption.SetVisible(true);
  c.Frame_SepMin.SetVisible(false);
  c.Frame_CalControl.SetVisible(false);
  c.Command_StartProgram.SetCaption("Stop");
  c.Command_StartProgram.SetEnabled(true);
  RunOptionChoice(p, 0);
  SourceOptionChoice(p, 0);
  OperatorCommand(p, "");
}

// The settings RunOption and SourceOption press the buttons whose captions
// they name, blanks left out; a text that names no button leaves the choice
// to the operator.
void Preselect(Program& p) {
  ConsoleModel& c = p.console;
  for (int i = 1; i <= 6; ++i) {
    if (p.settings.RunOption == RemoveBlanks(c.Command_RunOption(i).Caption())) {
      RunOptionChoice(p, static_cast<int16_t>(i));
      break;
    }
  }
  for (int j = 1; j <= 10; ++j) {
    if (p.settings.SourceOption == RemoveBlanks(c.Command_Source(j).Caption())) {
      SourceOptionChoice(p, static_cast<int16_t>(j));
      break;
    }
  }
}

// Polls the option slots until a run criterion and a source are chosen: a
// timed series also needs an interval above 0 in its box, and the manual
// wavelength needs no source (it is given 0). Continue with run and source
// set; Exit on Stop; ReStart when mains power failed.
SupervisorOutcome AwaitChoice(Program& p, InterfaceState& state, int16_t& run, int16_t& source) {
  ConsoleModel& c = p.console;
  bool intervalBoxShown = false;
  for (;;) {
    if (!MainsPowerOn(p)) return SupervisorOutcome::ReStart;
    run = RunOptionChoice(p);
    source = SourceOptionChoice(p);
    if (run == 5) {
      if (!intervalBoxShown) {
        c.Frame_SepMin.SetVisible(true);
        c.Text_SepMin.SetFocus();
        intervalBoxShown = true;
      }
      ReadSepMinutes(p, state);
      if (state.SepMinutes <= 0) source = 0;
    } else {
      c.Frame_SepMin.SetVisible(false);
    }
    if (run == 6) {
      source = 0;
      return SupervisorOutcome::Continue;
    }
    if (run > 0 && source > 0) return SupervisorOutcome::Continue;
    if (OperatorCommand(p) == "Stop") return SupervisorOutcome::Exit;
    if (SecondTicked(p)) MonitorSignal(p, state);
    RetryPendingFiling(p);
    p.station.PumpEvents();
    p.station.Sleep(100);
  }
}

// Where a chosen selection goes from the calibration step.
enum class Step { Stored, Again, Ended };

// Stores the choice in the state record, after the calibration entry for the
// sources that need one. Again when the operator went back to the menu from
// the entry; Ended with outcome set on Stop or a power failure.
Step StoreChoice(Program& p, InterfaceState& state, int16_t run, int16_t source,
                 int16_t whiteLampFlag, SupervisorOutcome& outcome) {
  if (NeedsCalibrationEntry(source)) {
    switch (CalibrationEntry(p, state, whiteLampFlag)) {
      case CalibrationResult::Stop:
        outcome = SupervisorOutcome::Exit;
        return Step::Ended;
      case CalibrationResult::ReStart:
        outcome = SupervisorOutcome::ReStart;
        return Step::Ended;
      case CalibrationResult::LoggingMenu:
        return Step::Again;
      case CalibrationResult::Accept:
        break;
    }
  } else {
    // Only a calibration source carries calibration data into its runs.
    ClearCalibrationFields(state);
  }
  state.RunOptionCode = run;
  state.SourceOptionCode = source;
  return Step::Stored;
}

// Hides the option panels; the Start button now leads back to them, except
// in the manual wavelength setting, where it stays "Stop".
void CloseOptionPanels(Program& p, const InterfaceState& state) {
  ConsoleModel& c = p.console;
  c.Frame_RunOption.SetVisible(false);
  c.Frame_SepMin.SetVisible(false);
  c.Frame_SourceOption.SetVisible(false);
  c.Frame_CalControl.SetVisible(false);
  if (state.RunOptionCode != 6) c.Command_StartProgram.SetCaption("Logging Menu");
}

}  // namespace

void ReadSepMinutes(Program& p, InterfaceState& state) {
  state.SepMinutes = 0;
  std::string t = p.console.Text_SepMin.Text();
  const auto eq = t.find('=');
  if (eq != std::string::npos) t = t.substr(eq + 1);
  if (t.empty()) return;
  state.SepMinutes = static_cast<float>(std::fabs(LeadingNumber(t)));
}

void SelectOptions(Program& p, InterfaceState& state, bool& first, SupervisorOutcome& outcome) {
  p.console.Text_LogReport.SetText("WAITING FOR SELECTION OF RUN AND SOURCE OPTIONS");
  for (;;) {
    OpenOptionPanels(p);
    if (first) Preselect(p);
    int16_t run = 0;
    int16_t source = 0;
    outcome = AwaitChoice(p, state, run, source);
    if (outcome != SupervisorOutcome::Continue) return;

    // "White: C.Int" is stored as source 7 with the white-lamp flag.
    int16_t whiteLampFlag = 0;
    if (source == 10) {
      source = 7;
      whiteLampFlag = 1;
    }
    // Rounded so that the interval divides the hour; an interval above an
    // hour gives one run an hour.
    if (state.SepMinutes > 0) state.SepMinutes = GapDividingHour(state.SepMinutes);

    const Step step = StoreChoice(p, state, run, source, whiteLampFlag, outcome);
    if (step == Step::Ended) return;
    if (step == Step::Stored) break;
    // Back to the top, with first unchanged, so a preselection from the
    // settings is made again.
  }
  CloseOptionPanels(p, state);
  first = false;
}

}  // namespace uv
