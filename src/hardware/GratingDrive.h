// Moving both gratings to a wavelength and holding the motors at their
// present position with endless interrupts, so the converters keep sampling.
// The wavelength becomes two grating angles by the grating equation, the
// angles motor positions, and a move the stream of coil values the interrupt
// service plays out one per interrupt. Callers: start-up, homing, the scan's
// approach, the run and the manual wavelength setting.
#pragma once

#include <array>
#include <cstdint>

#include "config/InterfaceState.h"
#include "config/ModeSettings.h"

namespace uv {

struct Program;

// 2π as the drive computes it: 8·atan(1) as a 32-bit float.
float TwoPi();

// Grating angle (radians) of a wavelength for grating 1 or 2; the sine of
// the angle is clamped to ±0.9999, so any wavelength but NaN has an angle.
float GratingAngle(const ModeSettings& s, int grating, float wavelength);
// Whether the drive takes a wavelength as a target for grating 1 or 2: the
// sine of its angle is not NaN and not below -1 (above, it is clamped).
bool GratingReaches(const ModeSettings& s, int grating, float wavelength);
// The wavelength grating 1 stands at for an angle.
float WavelengthOfAngle(const ModeSettings& s, float angle);
// The electrical phase of an angle, in [0, 2π).
float ElectricalPhase(const ModeSettings& s, float angle);

// Sine coil (with the motor's sense of rotation) and cosine coil of a phase,
// held at the 16 bits of a coil value whatever MotorAmplitude and
// MotorOffset are.
int16_t SineCoil(const ModeSettings& s, int16_t gratRot, float phase);
int16_t CosineCoil(const ModeSettings& s, float phase);
// The four drive values of two phases: motor 1 sine, cosine, motor 2 sine, cosine.
std::array<int32_t, 4> CoilValues(const ModeSettings& s, float phase1, float phase2);

// One motor's walk from its present position to its target, in full steps.
struct StepPlan {
  int16_t direction = 1;  // +1 or -1
  int32_t first = 0;      // full-step index of the first entry
  int32_t steps = 0;      // entries until the exact phase is held
  float finalPhase = 0;   // the target's exact microstep phase
  // False when a position or the walk does not fit 32-bit step indices (or
  // is NaN): first and steps are then held at the int32 range and do not
  // describe the walk, which is never driven.
  bool exact = true;
};
StepPlan PlanSteps(const ModeSettings& s, float presentAngle, float targetAngle);
// The phase motor plan drives at interrupt k.
float PlannedPhase(const StepPlan& plan, int32_t k);

// A move the gratings cannot make (park = 0): a target whose sine is below
// -1 or NaN (no angle of the grating equation), a target or present angle
// that is not finite, or a walk of either motor beyond 32-bit step indices
// (with the ring the interrupt run keeps ahead of it). Nothing is driven and
// the angles stay as they were. A long walk, many turns of the grating, is
// driven: it is bounded by its step count.
constexpr int16_t kMoveRefused = 70;

// park = 0: moves grating 1 to wavelength + shift and grating 2 to
// wavelength + shift + grating2Delta. park ≠ 0: the park search, backwards
// until both coarse flags are found; it leaves the electrical phases found
// in Grating1Angle and Grating2Angle. code 0, a code of the interrupt run,
// 60 (park: a flag was not found) or 70 (kMoveRefused). The angles change
// only on success.
void MoveGratings(Program& p, InterfaceState& state, int16_t park, float wavelength, float shift,
                  float grating2Delta, int16_t& code);

void StartFreeRun(Program& p, InterfaceState& state);

}  // namespace uv
