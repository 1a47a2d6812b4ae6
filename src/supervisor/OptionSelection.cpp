#include "supervisor/OptionSelection.h"

#include <cmath>
#include <string>

#include "common/Format.h"
#include "config/ModeFile.h"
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
  ConsoleModel& c = p.console;
  outcome = SupervisorOutcome::Continue;
  c.Text_LogReport.SetText("WAITING FOR SELECTION OF RUN AND SOURCE OPTIONS");
  for (;;) {
    c.Frame_RunOption.SetVisible(true);
    c.Frame_SourceOption.SetVisible(true);
    c.Frame_SepMin.SetVisible(false);
    c.Frame_CalControl.SetVisible(false);
    c.Command_StartProgram.SetCaption("Stop");
    c.Command_StartProgram.SetEnabled(true);
    RunOptionChoice(p, 0);
    SourceOptionChoice(p, 0);
    OperatorCommand(p, "");

    if (first) {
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

    bool intervalBoxShown = false;
    int16_t r = 0;
    int16_t s = 0;
    for (;;) {
      if (!MainsPowerOn(p)) {
        outcome = SupervisorOutcome::ReStart;
        return;
      }
      r = RunOptionChoice(p);
      s = SourceOptionChoice(p);
      if (r == 5) {
        if (!intervalBoxShown) {
          c.Frame_SepMin.SetVisible(true);
          c.Text_SepMin.SetFocus();
          intervalBoxShown = true;
        }
        ReadSepMinutes(p, state);
        if (state.SepMinutes <= 0) s = 0;
      } else {
        c.Frame_SepMin.SetVisible(false);
      }
      if (r == 6) {
        s = 0;
        break;
      }
      if (r > 0 && s > 0) break;
      if (OperatorCommand(p) == "Stop") {
        outcome = SupervisorOutcome::Exit;
        return;
      }
      if (SecondTicked(p)) MonitorSignal(p, state);
      p.station.PumpEvents();
      p.station.Sleep(100);
    }

    int16_t whiteLampFlag = 0;
    if (s == 10) {
      s = 7;
      whiteLampFlag = 1;
    }
    // Rounded so that the interval divides the hour; an interval above an
    // hour gives one run an hour.
    if (state.SepMinutes > 0) state.SepMinutes = GapDividingHour(state.SepMinutes);

    if (NeedsCalibrationEntry(s)) {
      const CalibrationResult entry = CalibrationEntry(p, state, whiteLampFlag);
      if (entry == CalibrationResult::Stop) {
        outcome = SupervisorOutcome::Exit;
        return;
      }
      if (entry == CalibrationResult::ReStart) {
        outcome = SupervisorOutcome::ReStart;
        return;
      }
      // Back to the top, with first unchanged, so a preselection from the
      // settings is made again.
      if (entry == CalibrationResult::LoggingMenu) continue;
    } else {
      // Only a calibration source carries calibration data into its runs.
      ClearCalibrationFields(state);
    }
    state.RunOptionCode = r;
    state.SourceOptionCode = s;
    break;
  }

  c.Frame_RunOption.SetVisible(false);
  c.Frame_SepMin.SetVisible(false);
  c.Frame_SourceOption.SetVisible(false);
  c.Frame_CalControl.SetVisible(false);
  if (state.RunOptionCode != 6) c.Command_StartProgram.SetCaption("Logging Menu");
  first = false;
}

}  // namespace uv
