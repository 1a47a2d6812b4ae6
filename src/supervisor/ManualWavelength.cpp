#include "supervisor/ManualWavelength.h"

#include <cstdio>
#include <string>

#include "common/Format.h"
#include "console/Panels.h"
#include "filing/RunReport.h"
#include "hardware/Engine.h"
#include "hardware/GratingDrive.h"
#include "hardware/SignalMonitor.h"
#include "program/Program.h"
#include "schedule/Clock.h"

namespace uv {
namespace {

// A number as text with a leading blank when it is not negative (150 gives
// " 150"), at most 7 significant digits, no zero before the point.
std::string SignedNumberText(float value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.7G", static_cast<double>(value));
  std::string text = buffer;
  if (text.rfind("0.", 0) == 0) text.erase(0, 1);
  if (text.rfind("-0.", 0) == 0) text.erase(1, 1);
  return value < 0 ? text : " " + text;
}

}  // namespace

namespace {

// Sets the wavelength the box holds (a line break ends the entry; an empty
// one means WaveDark), then holds the motors there and has the EHT on.
void SetWavelength(Program& p, InterfaceState& state) {
  ConsoleModel& c = p.console;
  std::string e = c.Text_Wavelength.Text();
  const auto lineBreak = e.find("\r\n");
  if (lineBreak != std::string::npos) {
    e = e.substr(0, lineBreak);
    c.Text_Wavelength.SetText(e);
  }
  if (e.empty()) {
    e = SignedNumberText(p.settings.WaveDark);
    c.Text_Wavelength.SetText(e);
  }
  const float wavelength = static_cast<float>(LeadingNumber(e));
  // Always approached from below by the backlash distance, as in a
  // forward scan; grating 2 gets no offset here. When the drive refuses
  // the approach, the wavelength is not set at all: set straight, it
  // would carry the backlash of the side it came from.
  int16_t code = 0;
  MoveGratings(p, state, 0, wavelength - p.settings.WBacklash, 0.0f, 0.0f, code);
  if (code != kMoveRefused) MoveGratings(p, state, 0, wavelength, 0.0f, 0.0f, code);
  if (code != 0) {
    p.station.MessageBox("Error setting wavelength - check if set parameters valid", "",
                         MessageButtons::Ok);
  }
  OperatorCommand(p, "");
  StartFreeRun(p, state);
  p.station.Sleep(200);
  ReadStatusBits(p, state);
  if (state.EHTOn == 0) EnsureEHTOn(p, state);
}

}  // namespace

void ManualWavelength(Program& p, InterfaceState& state, SupervisorOutcome& outcome) {
  ConsoleModel& c = p.console;
  ClearAnalogLabels(c);
  c.Text_LogReport.SetText("MANUALLY SETTING WAVELENGTH");
  OperatorCommand(p, "");
  c.Frame_SetWaveLength.SetVisible(true);
  c.Text_DeltaWGrat2.SetText(Format(p.settings.DeltaWGrat2Fwd, "0.00"));
  c.Text_Wavelength.SetFocus();
  for (;;) {
    if (!MainsPowerOn(p)) {
      outcome = SupervisorOutcome::ReStart;
      return;
    }
    if (SecondTicked(p)) MonitorSignal(p, state);
    RetryPendingFiling(p);
    if (OperatorCommand(p) == "Set Wavelength" ||
        c.Text_Wavelength.Text().find('\r') != std::string::npos) {
      SetWavelength(p, state);
    }
    if (OperatorCommand(p) == "Logging Menu") {
      c.Frame_SetWaveLength.SetVisible(false);
      outcome = SupervisorOutcome::Continue;
      return;
    }
    if (OperatorCommand(p) == "Stop") {
      outcome = SupervisorOutcome::Exit;
      return;
    }
    p.station.PumpEvents();
    p.station.Sleep(100);
  }
}

}  // namespace uv
