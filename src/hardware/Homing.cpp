#include "hardware/Homing.h"

#include <array>
#include <cmath>
#include <string>

#include "common/Format.h"
#include "hardware/Engine.h"
#include "hardware/GratingDrive.h"
#include "hardware/Port.h"
#include "hardware/SaturatingRound.h"
#include "program/Program.h"
#include "program/Waits.h"

namespace uv {
namespace {

constexpr int16_t kSelectIdle = 22;
constexpr int16_t kSelectStrobe = 23;
constexpr int16_t kDataIdle = 20;
constexpr int16_t kDataStrobe = 21;

struct Flags {
  bool coarse1, fine1, coarse2, fine2;
};

Flags FlagsOf(int16_t r) { return {(r & 32) == 0, (r & 128) != 0, (r & 8) == 0, (r & 16) == 0}; }

std::string FlagText(int grating, int32_t steps, bool coarse, bool fine) {
  return "Grating " + std::to_string(grating) +
         " steps, coarse/fine flags: " + Format(steps, "#####0") + "  " +
         Format(coarse ? 1 : 0, "0") + "  " + Format(fine ? 1 : 0, "0");
}

}  // namespace

void FindGratingFlags(Program& p, int16_t mode, int16_t portAddress, int16_t drive, int32_t sine1,
                      int32_t cosine1, int32_t sine2, int32_t cosine2, int16_t& status) {
  const int16_t control = static_cast<int16_t>(portAddress + 2);
  const int16_t statusPort = static_cast<int16_t>(portAddress + 1);
  if (mode == 1) {
    const std::array<int32_t, 4> coils{sine1, cosine1, sine2, cosine2};
    for (int16_t j = 0; j < 8; ++j) {
      const int32_t v = coils[static_cast<size_t>(j / 2)];
      PortWrite(p, control, kSelectIdle);
      PortWrite(p, portAddress, static_cast<int16_t>(drive | j));
      PortWrite(p, control, kSelectStrobe);
      PortWrite(p, control, kSelectIdle);
      PortWrite(p, control, kDataIdle);
      // The low and the high byte of the coil's 16 bits, two's complement:
      // -500 is 0x0C then 0xFE.
      PortWrite(p, portAddress, static_cast<int16_t>(j % 2 == 0 ? (v & 255) : (v >> 8) & 255));
      PortWrite(p, control, kDataStrobe);
      PortWrite(p, control, kDataIdle);
    }
    // Bit 3 of the select byte pulsed low loads the coil values.
    PortWrite(p, control, kSelectIdle);
    PortWrite(p, portAddress, static_cast<int16_t>(drive & 0xF7));
    PortWrite(p, control, kSelectStrobe);
    PortWrite(p, control, kSelectIdle);
    PortWrite(p, portAddress, drive);
    PortWrite(p, control, kSelectStrobe);
    PortWrite(p, control, kSelectIdle);
  }
  // Bit 6 held low while the status register is read gives the flags.
  PortWrite(p, control, kSelectIdle);
  PortWrite(p, portAddress, static_cast<int16_t>(drive & 0xBF));
  PortWrite(p, control, kSelectStrobe);
  PortWrite(p, control, kSelectIdle);
  status = PortRead(p, statusPort);
  PortWrite(p, portAddress, drive);
  PortWrite(p, control, kSelectStrobe);
  PortWrite(p, control, kSelectIdle);
}

namespace {

// A homing that failed: the code is shown for five seconds and both angles
// are 0.
void HomingFailed(Program& p, InterfaceState& state, int16_t code) {
  ConsoleModel& c = p.console;
  c.Timer10MS.SetEnabled(false);
  c.Label_Park.SetCaption("ERROR: " + Format(code, "####") + ", grating positions not initialised");
  WaitSeconds(p, 5.0f);
  c.Frame_Park.SetVisible(false);
  state.Grating1Angle = 0;
  state.Grating2Angle = 0;
}

constexpr double kTickSeconds = 0.01;

// Waits for the next 10 ms tick after last; the clock bounds the wait at a
// second should no tick come.
void AwaitTick(Program& p, int32_t last) {
  const double waitStart = p.station.ReadClock().secondsSinceMidnight;
  while (p.TickCount <= last) {
    p.station.AwaitEvents(kTickSeconds);
    const double waited = p.station.ReadClock().secondsSinceMidnight - waitStart;
    if (waited > 1.0 || waited < 0) break;
  }
}

// The creep of both motors from the phases psi the park left them at. phi
// is the phase last stepped to, kept from stage to stage, and last the tick
// of the last step.
struct Creep {
  float psi1 = 0, psi2 = 0;
  float phi1 = 0, phi2 = 0;
  int32_t last = 0;
};

// One stage of the creep, one step of each motor per tick: stage 0 in
// twentieths of a motor cycle until the coarse flag has gone and the fine
// flag shows, stage 1 in tenths of those until the fine flag goes. A motor
// whose flags are found stops; the stage ends with psi at the phases
// reached. False with code 80/90 when a motor took more than limit steps.
bool CreepStage(Program& p, InterfaceState& state, int stage, int32_t limit, Creep& creep,
                int16_t& code) {
  const ModeSettings& s = p.settings;
  ConsoleModel& c = p.console;
  const float twoPi = TwoPi();
  const float step = twoPi / 20.0f;
  const float stageStep = stage == 0 ? step : step / 10.0f;
  const int16_t port = s.PortAddress;
  int32_t k1 = 0, k2 = 0;
  for (;;) {
    int16_t r = 0;
    FindGratingFlags(p, 0, port, state.MotorDrive, 0, 0, 0, 0, r);
    p.station.PumpEvents();
    const Flags f = FlagsOf(r);
    c.Text_ParkGrat1.SetText(FlagText(1, k1, f.coarse1, f.fine1));
    c.Text_ParkGrat2.SetText(FlagText(2, k2, f.coarse2, f.fine2));
    const bool done1 = stage == 0 ? (!f.coarse1 && f.fine1) : !f.fine1;
    const bool done2 = stage == 0 ? (!f.coarse2 && f.fine2) : !f.fine2;
    if (done1 && done2) break;

    auto reduce = [twoPi](float phi) { return phi - std::floor(phi / twoPi) * twoPi; };
    creep.phi1 = reduce(static_cast<float>(k1) * stageStep + creep.psi1);
    creep.phi2 = reduce(static_cast<float>(k2) * stageStep + creep.psi2);
    const auto coils = CoilValues(s, creep.phi1, creep.phi2);
    AwaitTick(p, creep.last);
    creep.last = p.TickCount;
    FindGratingFlags(p, 1, port, state.MotorDrive, coils[0], coils[1], coils[2], coils[3], r);
    if (!done1) ++k1;
    if (!done2) ++k2;
    if (k1 > limit || k2 > limit) {
      code = k1 > limit ? kCreepLimit1 : kCreepLimit2;
      return false;
    }
    p.station.PumpEvents();
  }
  creep.psi1 = creep.phi1;
  creep.psi2 = creep.phi2;
  return true;
}

}  // namespace

void InitialiseGratings(Program& p, InterfaceState& state, int16_t& code) {
  const ModeSettings& s = p.settings;
  ConsoleModel& c = p.console;
  code = 0;
  SharedWrite(p, kWordInterruptsRemaining, 0);
  p.station.Sleep(100);
  const float twoPi = TwoPi();
  const auto limit = SaturatingRound<int32_t>(s.MotorCyclesPerRev * 4 * s.GearRatio * 0.25f);

  c.Frame_Park.Move(120, 720);
  c.Frame_Park.SetVisible(true);
  c.Label_Park.SetCaption("Initialising Monochromator grating positions");

  Creep creep;
  if (s.ParkFlagForce != 0) {
    c.Text_ParkGrat1.SetText("No stepping of grating motor 1 - Park Forced ");
    c.Text_ParkGrat2.SetText("No stepping of grating motor 2 - Park Forced ");
    WaitSeconds(p, 1.0f);
  } else {
    WaitSeconds(p, 1.0f);
    MoveGratings(p, state, 1, 0, 0, 0, code);
    if (code != 0) {
      HomingFailed(p, state, code);
      return;
    }
    creep.psi1 = state.Grating1Angle;
    creep.psi2 = state.Grating2Angle;
    c.Timer10MS.SetEnabled(true);
    p.TickCount = 0;
    for (int stage = 0; stage < 2; ++stage) {
      if (!CreepStage(p, state, stage, limit, creep, code)) {
        HomingFailed(p, state, code);
        return;
      }
    }
  }

  const float k = s.GearRatio * s.MotorCyclesPerRev;
  state.Grating1Angle = (std::nearbyint(s.ParkError1) * twoPi + creep.psi1) / k;
  state.GratingsReady = -1;
  state.Grating2Angle = (std::nearbyint(s.ParkError2) * twoPi + creep.psi2) / k;
  c.Timer10MS.SetEnabled(false);
  c.Label_Park.SetCaption("Monochromator grating positions initialised");
  WaitSeconds(p, 2.0f);
  c.Frame_Park.SetVisible(false);
}

}  // namespace uv
