#include "supervisor/CalibrationEntry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/Format.h"
#include "program/Program.h"

namespace uv {
namespace {

// A reading is the box's leading number. One beyond the float range (only a
// typing error can give it) is held at the largest float rather than left to
// an out-of-range conversion.
float Reading(const Control& box) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(LeadingNumber(box.Text()), -kLargest, kLargest));
}

// An identity is rounded to the nearest whole number, ties to even (the
// default rounding mode, which nearbyint follows). A number beyond the 16-bit
// range can only be a typing error; it is clamped to the range so that the
// field keeps the nearest representable value instead of wrapping round to
// some other instrument's identity.
int16_t Identity(const Control& box) {
  const double rounded = std::nearbyint(LeadingNumber(box.Text()));
  const double clamped = std::clamp(rounded, double{std::numeric_limits<int16_t>::min()},
                                    double{std::numeric_limits<int16_t>::max()});
  return static_cast<int16_t>(clamped);
}

void Store(const ConsoleModel& c, InterfaceState& s, int16_t whiteLampFlag) {
  s.CalResMv = Reading(c.Text_CalResMv);
  s.CalResID = Identity(c.Text_CalResID);
  s.CalDiodeVolts = Reading(c.Text_CalDiodeVolts);
  s.CalLampVolts = Reading(c.Text_CalLampVolts);
  s.CalLampID = Identity(c.Text_CalLampID);
  s.CalUnitTemp = Reading(c.Text_CalUnitTemp);
  s.CalUnitID = Identity(c.Text_CalUnitID);
  s.CalPowerSupplyID = Identity(c.Text_CalPowerSupplyID);
  s.CalDvmID = Identity(c.Text_CalDvmID);
  s.WhiteCIntFlag = whiteLampFlag;
}

}  // namespace

void EnableCalibrationEntry(Program& p, bool enabled) {
  ConsoleModel& c = p.console;
  for (Control* box : {&c.Text_CalResMv, &c.Text_CalResID, &c.Text_CalDiodeVolts,
                       &c.Text_CalLampVolts, &c.Text_CalLampID, &c.Text_CalUnitTemp,
                       &c.Text_CalUnitID, &c.Text_CalPowerSupplyID, &c.Text_CalDvmID}) {
    box->SetEnabled(enabled);
  }
}

CalibrationResult CalibrationEntry(Program& p, InterfaceState& state, int16_t whiteLampFlag) {
  ConsoleModel& c = p.console;
  OperatorCommand(p, "");
  c.Frame_RunOption.SetVisible(false);
  c.Frame_SourceOption.SetVisible(false);
  c.Frame_CalControl.SetVisible(true);

  c.Text_CalResID.SetText(std::to_string(p.settings.CalResID));
  c.Text_CalLampID.SetText(std::to_string(p.settings.CalLampID));
  c.Text_CalUnitID.SetText(std::to_string(p.settings.CalUnitID));
  c.Text_CalPowerSupplyID.SetText(std::to_string(p.settings.CalPowerSupplyID));
  c.Text_CalDvmID.SetText(std::to_string(p.settings.CalDvmID));

  // Nothing reads the calibration instruments, so the entry is always by hand.
  c.Command_CalAuto.SetEnabled(false);
  EnableCalibrationEntry(p, false);

  c.Text_CalResMv.SetText("");
  c.Text_CalDiodeVolts.SetText("");
  c.Text_CalLampVolts.SetText("");
  c.Text_CalUnitTemp.SetText("");

  for (;;) {
    if (!MainsPowerOn(p)) return CalibrationResult::ReStart;
    const std::string command = OperatorCommand(p);
    if (command == "Stop") return CalibrationResult::Stop;
    if (command == "Logging Menu") return CalibrationResult::LoggingMenu;
    if (command == "Manual") {
      // The command stays set, so this repeats on every pass until the next
      // command; that is harmless.
      c.Command_CalAuto.SetEnabled(false);
      EnableCalibrationEntry(p, true);
    }
    if (command == "Accept") {
      Store(c, state, whiteLampFlag);
      return CalibrationResult::Accept;
    }
    p.station.PumpEvents();
    p.station.Sleep(100);
  }
}

}  // namespace uv
