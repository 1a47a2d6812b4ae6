#include "hardware/GratingDrive.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/Format.h"
#include "hardware/Engine.h"
#include "hardware/SaturatingRound.h"
#include "program/Program.h"
#include "program/Waits.h"

namespace uv {
namespace {

float CyclesPerTurn(const ModeSettings& s) { return s.GearRatio * s.MotorCyclesPerRev; }

// The grating equation's bound on the sine of the angle, either side.
constexpr float kSineLimit = 0.9999f;

// The sine of grating g's angle at a wavelength, before any clamp.
float GratingSine(const ModeSettings& s, int grating, float wavelength) {
  const float scale = grating == 1 ? s.GratScale1 : s.GratScale2;
  return (wavelength + s.WError) * scale;
}

// Whether a move from present to target is one the drive can make: a
// target with an angle (a sine not below -1, where the grating equation has
// none, nor NaN; above, the equation holds it at 0.9999), finite angles, and
// a walk whose step indices fit 32 bits, with room for the ring of entries
// the interrupt run keeps ahead of the last one (entryLimit). A walk of any
// length within that is driven: it ends after its steps.
bool MoveHonoured(float present, float target, float sine, const StepPlan& plan,
                  int64_t entryLimit) {
  if (!(sine >= -1.0f)) return false;
  if (!std::isfinite(target) || !std::isfinite(present)) return false;
  return plan.exact && plan.steps <= entryLimit;
}

// The park search drives both gratings backwards this far (radians).
float ParkTarget() { return -2.1f * TwoPi(); }

constexpr int16_t kParkNotFound = 60;

bool CoarseFlag1(int32_t r) { return (r & 32) == 0; }
bool CoarseFlag2(int32_t r) { return (r & 8) == 0; }

// The phase of a coil pair held at a flag: the sine coil's value gives the
// arcsine, the cosine coil's sign the half of the circle.
float PhaseOfCoils(const ModeSettings& s, int16_t gratRot, int32_t sine, int32_t cosine) {
  const float x =
      static_cast<float>(sine - s.MotorOffset) / (static_cast<float>(gratRot) * s.MotorAmplitude);
  const float halfPi = TwoPi() / 4.0f;
  // Coil values rounded from a small amplitude, or a GratRot or amplitude of
  // 0, give a quotient beyond ±1 or none at all: the nearest end, or 0.
  float phi;
  if (std::isnan(x)) {
    phi = 0;
  } else if (x >= 1.0f || std::fabs(x - 1.0f) <= 0.001f) {
    phi = halfPi;
  } else if (x <= -1.0f || std::fabs(x + 1.0f) <= 0.001f) {
    phi = -halfPi;
  } else {
    phi = std::asin(x);
  }
  if (static_cast<float>(cosine - s.MotorOffset) < 0) phi = TwoPi() / 2.0f - phi;
  return phi;
}

}  // namespace

float TwoPi() { return static_cast<float>(8.0 * std::atan(1.0)); }

float GratingAngle(const ModeSettings& s, int grating, float wavelength) {
  const float alpha = grating == 1 ? s.Alpha1 : s.Alpha2;
  float x = GratingSine(s, grating, wavelength);
  if (x > kSineLimit) x = kSineLimit;
  if (x < -kSineLimit) x = -kSineLimit;
  return alpha * std::atan(x / std::sqrt(1.0f - x * x));
}

bool GratingReaches(const ModeSettings& s, int grating, float wavelength) {
  return GratingSine(s, grating, wavelength) >= -1.0f;
}

float WavelengthOfAngle(const ModeSettings& s, float angle) {
  return std::sin(angle / s.Alpha1) / s.GratScale1 - s.WError;
}

float ElectricalPhase(const ModeSettings& s, float angle) {
  const float twoPi = TwoPi();
  const float a = angle * CyclesPerTurn(s);
  return a - std::floor(a / twoPi) * twoPi;
}

// swing × sign + MotorOffset in 64 bits, where no int32 swing can overflow,
// held at the coil's 16 bits.
int16_t SineCoil(const ModeSettings& s, int16_t gratRot, float phase) {
  const int64_t swing = SaturatingRound<int32_t>(s.MotorAmplitude * std::sin(phase));
  return Saturate<int16_t>(swing * gratRot + s.MotorOffset);
}

int16_t CosineCoil(const ModeSettings& s, float phase) {
  const int64_t swing = SaturatingRound<int32_t>(s.MotorAmplitude * std::cos(phase));
  return Saturate<int16_t>(swing + s.MotorOffset);
}

std::array<int32_t, 4> CoilValues(const ModeSettings& s, float phase1, float phase2) {
  return {SineCoil(s, s.GratRot1, phase1), CosineCoil(s, phase1), SineCoil(s, s.GratRot2, phase2),
          CosineCoil(s, phase2)};
}

StepPlan PlanSteps(const ModeSettings& s, float presentAngle, float targetAngle) {
  const float k = CyclesPerTurn(s);
  const float twoPi = TwoPi();
  const float c = presentAngle * k / twoPi;
  const float t = targetAngle * k / twoPi;
  // Full-step indices held at 32 bits, their differences taken in 64.
  StepPlan plan;
  auto r = [&plan](float v) -> int64_t {
    plan.exact = plan.exact && std::fabs(v) < 2147483648.0f;
    return SaturatingRound<int32_t>(v);
  };
  plan.direction = (t - c < 0) ? int16_t{-1} : int16_t{1};
  int64_t first, steps;
  if (plan.direction > 0) {
    first = r(4 * c - 1) + 1;
    steps = r(4 * t - 1) - first + 2;
  } else {
    first = r(4 * c - 1);
    steps = first - r(4 * t - 1) + 1;
  }
  plan.first = Saturate<int32_t>(first);
  plan.steps = Saturate<int32_t>(steps);
  plan.exact = plan.exact && plan.first == first && plan.steps == steps;
  plan.finalPhase = ElectricalPhase(s, targetAngle);
  return plan;
}

float PlannedPhase(const StepPlan& plan, int32_t k) {
  if (k < plan.steps - 1) {
    // The remainder keeps the dividend's sign: -3..3.
    const auto q = static_cast<int32_t>((int64_t{plan.direction} * k + plan.first) % 4);
    return (static_cast<float>(q) + 0.5f) / 4.0f * TwoPi();
  }
  return plan.finalPhase;
}

namespace {

// The park search: the coarse flags are watched at the interrupt last
// served, and each motor is held where its flag was first seen.
struct ParkSearch {
  StepPlan& plan1;
  StepPlan& plan2;
  int32_t parked1 = 0, parked2 = 0;  // the interrupt each flag was seen at; 0 until then
  float phi1 = 0, phi2 = 0;          // the phases the motors are held at

  bool Found() const { return parked1 != 0 && parked2 != 0; }
};

// One pass of the park search over the interrupts served so far. Once both
// motors are held, their phases are the gratings' angles and the run ends.
// Ends the run with code 0 once both flags are found.
RunEnd ParkSearchPass(Program& p, InterfaceState& state, ParkSearch& search, RunPass& run) {
  const ModeSettings& s = p.settings;
  ConsoleModel& c = p.console;
  const int32_t r = SharedRead(p, kWordStatusByte);
  const int32_t i = run.counters.RingPointer - 1;
  c.Text_ParkGrat1.SetText("Grating 1 steps, coarse flag: " +
                           Format(search.parked1 != 0 ? search.parked1 : i, "#####0") + "  " +
                           Format(CoarseFlag1(r) ? 1 : 0, "0"));
  c.Text_ParkGrat2.SetText("Grating 2 steps, coarse flag: " +
                           Format(search.parked2 != 0 ? search.parked2 : i, "#####0") + "  " +
                           Format(CoarseFlag2(r) ? 1 : 0, "0"));
  if (i < 0) return std::nullopt;  // nothing served yet
  const int32_t n = run.table.RingLength();
  const int32_t slot = i % n;
  // Every slot of the motor's two rings takes the coil values of this one,
  // and its plan ends here.
  auto hold = [&](int ringSine, int16_t gratRot, StepPlan& plan, float& phi, int32_t& parked) {
    const int32_t sine = run.table.Ring(ringSine, slot);
    const int32_t cosine = run.table.Ring(ringSine + 1, slot);
    for (int32_t j = 0; j < n; ++j) {
      run.table.Ring(ringSine, j) = sine;
      run.table.Ring(ringSine + 1, j) = cosine;
    }
    phi = PhaseOfCoils(s, gratRot, sine, cosine);
    plan.finalPhase = phi;
    plan.steps = 0;
    parked = i;
  };
  if (search.parked1 == 0 && CoarseFlag1(r))
    hold(1, s.GratRot1, search.plan1, search.phi1, search.parked1);
  if (search.parked2 == 0 && CoarseFlag2(r))
    hold(3, s.GratRot2, search.plan2, search.phi2, search.parked2);
  if (search.Found()) {
    state.Grating1Angle = search.phi1;
    state.Grating2Angle = search.phi2;
    SharedWrite(p, kWordInterruptsRemaining, 0);
    WaitSeconds(p, 0.5f);
    return kRunOk;
  }
  return std::nullopt;
}

}  // namespace

void MoveGratings(Program& p, InterfaceState& state, int16_t park, float wavelength, float shift,
                  float grating2Delta, int16_t& code) {
  const ModeSettings& s = p.settings;
  ConsoleModel& c = p.console;
  code = 0;
  const float present1 = park != 0 ? 0.0f : state.Grating1Angle;
  const float present2 = park != 0 ? 0.0f : state.Grating2Angle;
  const float theta1 = park != 0 ? ParkTarget() : GratingAngle(s, 1, wavelength + shift);
  const float theta2 =
      park != 0 ? ParkTarget() : GratingAngle(s, 2, wavelength + shift + grating2Delta);

  StepPlan plan1 = PlanSteps(s, present1, theta1);
  StepPlan plan2 = PlanSteps(s, present2, theta2);
  // A move the gratings cannot make is refused before anything is driven.
  const int64_t entryLimit = int64_t{INT32_MAX} - state.RingLength;
  if (park == 0 &&
      (!MoveHonoured(present1, theta1, GratingSine(s, 1, wavelength + shift), plan1, entryLimit) ||
       !MoveHonoured(present2, theta2, GratingSine(s, 2, wavelength + shift + grating2Delta), plan2,
                     entryLimit))) {
    code = kMoveRefused;
    return;
  }
  const int32_t total = std::max(plan1.steps, plan2.steps);

  const float start = WavelengthOfAngle(s, present1);
  const float end = WavelengthOfAngle(s, theta1) - shift;
  const float delta = (end - start) / static_cast<float>(total);

  RunHooks hooks;
  hooks.entriesGenerated = &p.moveEntries;
  hooks.entry = [&](int32_t k, std::array<int32_t, 4>& values) {
    values = CoilValues(s, PlannedPhase(plan1, k), PlannedPhase(plan2, k));
  };
  hooks.progress = [&](RunPass& run) {
    c.L_Wavelength.SetCaption(Format(static_cast<float>(run.consumed) * delta + start, "#000.0"));
  };
  ParkSearch search{plan1, plan2};
  if (park != 0) {
    hooks.policy.tenthZero = true;
    hooks.afterWait = [&](RunPass& run) { return ParkSearchPass(p, state, search, run); };
  }

  RunInterrupts(p, state, total, hooks, code);
  if (code != 0) return;
  if (park != 0) {
    if (!search.Found()) {
      state.Grating1Angle = 0;
      state.Grating2Angle = 0;
      code = kParkNotFound;
    }
    return;
  }
  state.Grating1Angle = theta1;
  state.Grating2Angle = theta2;
}

void StartFreeRun(Program& p, InterfaceState& state) {
  ClearInterruptStatus(p);
  SharedTable table = FreshTable(state);
  SetUpTable(p, table);
  const std::array<int32_t, 4> values =
      CoilValues(p.settings, ElectricalPhase(p.settings, state.Grating1Angle),
                 ElectricalPhase(p.settings, state.Grating2Angle));
  for (int32_t slot = 0; slot < table.RingLength(); ++slot) {
    for (int r = 1; r <= 4; ++r) table.Ring(r, slot) = values[static_cast<size_t>(r - 1)];
  }
  WriteOutputRings(p, table);
  StartService(p, -1);
}

}  // namespace uv
