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
      PortWrite(p, portAddress, static_cast<int16_t>(j % 2 == 0 ? (v & 255) : v / 256));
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

void InitialiseGratings(Program& p, InterfaceState& state, int16_t& code) {
  const ModeSettings& s = p.settings;
  ConsoleModel& c = p.console;
  code = 0;
  SharedWrite(p, kWordInterruptsRemaining, 0);
  p.station.Sleep(100);
  const float twoPi = TwoPi();
  const float step = twoPi / 20.0f;
  const auto limit = SaturatingRound<int32_t>(s.MotorCyclesPerRev * 4 * s.GearRatio * 0.25f);

  c.Frame_Park.Move(120, 720);
  c.Frame_Park.SetVisible(true);
  c.Label_Park.SetCaption("Initialising Monochromator grating positions");

  auto fail = [&] {
    c.Timer10MS.SetEnabled(false);
    c.Label_Park.SetCaption("ERROR: " + Format(code, "####") +
                            ", grating positions not initialised");
    WaitSeconds(p, 5.0f);
    c.Frame_Park.SetVisible(false);
    state.Grating1Angle = 0;
    state.Grating2Angle = 0;
  };

  float psi1 = 0, psi2 = 0;
  if (s.ParkFlagForce != 0) {
    c.Text_ParkGrat1.SetText("No stepping of grating motor 1 - Park Forced ");
    c.Text_ParkGrat2.SetText("No stepping of grating motor 2 - Park Forced ");
    WaitSeconds(p, 1.0f);
  } else {
    WaitSeconds(p, 1.0f);
    MoveGratings(p, state, 1, 0, 0, 0, code);
    if (code != 0) {
      fail();
      return;
    }
    psi1 = state.Grating1Angle;
    psi2 = state.Grating2Angle;

    c.Timer10MS.SetEnabled(true);
    p.TickCount = 0;
    int32_t last = 0;
    float phi1 = 0, phi2 = 0;
    const int16_t port = s.PortAddress;
    for (int stage = 0; stage < 2; ++stage) {
      const float stageStep = stage == 0 ? step : step / 10.0f;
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
        phi1 = reduce(static_cast<float>(k1) * stageStep + psi1);
        phi2 = reduce(static_cast<float>(k2) * stageStep + psi2);
        const auto coils = CoilValues(s, phi1, phi2);
        // One step per tick; the clock bounds the wait should no tick come.
        const double waitStart = p.station.ReadClock().secondsSinceMidnight;
        while (p.TickCount <= last) {
          p.station.PumpEvents();
          const double waited = p.station.ReadClock().secondsSinceMidnight - waitStart;
          if (waited > 1.0 || waited < 0) break;
        }
        last = p.TickCount;
        FindGratingFlags(p, 1, port, state.MotorDrive, coils[0], coils[1], coils[2], coils[3], r);
        if (!done1) ++k1;
        if (!done2) ++k2;
        if (k1 > limit || k2 > limit) {
          code = k1 > limit ? kCreepLimit1 : kCreepLimit2;
          fail();
          return;
        }
        p.station.PumpEvents();
      }
      psi1 = phi1;
      psi2 = phi2;
    }
  }

  const float k = s.GearRatio * s.MotorCyclesPerRev;
  state.Grating1Angle = (std::nearbyint(s.ParkError1) * twoPi + psi1) / k;
  state.GratingsReady = -1;
  state.Grating2Angle = (std::nearbyint(s.ParkError2) * twoPi + psi2) / k;
  c.Timer10MS.SetEnabled(false);
  c.Label_Park.SetCaption("Monochromator grating positions initialised");
  WaitSeconds(p, 2.0f);
  c.Frame_Park.SetVisible(false);
}

}  // namespace uv
