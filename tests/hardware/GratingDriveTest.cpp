// The grating drive: wavelength to angle, step plans, the coil stream a move
// plays out (checked interrupt by interrupt on a scripted driver), the hold
// of the free run.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hardware/Engine.h"
#include "hardware/FakeZelkor.h"
#include "hardware/GratingDrive.h"
#include "hardware/HardwareRig.h"
#include "hardware/SaturatingRound.h"

namespace uv {
namespace {

using testing::FakeZelkor;
using Rig = testing::HardwareRig<FakeZelkor>;

// A rig with a ring of 100 whose driver serves ten interrupts per counter read, so moves run to
// their end unless a test scripts a fault. s refers to the settings the drive itself uses, so a
// change made through it takes effect in the next call.
struct DriveFixture : ::testing::Test {
  Rig rig{100};
  ModeSettings& s = rig.program.settings;
  void SetUp() override {
    testing::PrepareState(rig.state, 100);
    rig.driver.perRead = 10;
  }
  // The angle of a motor position in cycles.
  float AngleOfCycles(float cycles) const {
    // One motor cycle is a full turn divided by the gear ratio and the cycles per revolution.
    // Plans can then be written in cycles, whatever the settings are.
    return cycles * TwoPi() / (s.GearRatio * s.MotorCyclesPerRev);
  }
  int16_t Move(float wavelength) {
    int16_t code = -99;
    // The 0 ahead of the wavelength chooses a move to a wavelength. The park test passes 1 in that
    // place.
    MoveGratings(rig.program, rig.state, 0, wavelength, 0, 0, code);
    return code;
  }
};

TEST(SaturatingRound, GoesToTheNearestWithHalvesToEvenAndHoldsTheRange) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr int32_t max32 = std::numeric_limits<int32_t>::max();
  constexpr int32_t min32 = std::numeric_limits<int32_t>::min();
  struct Case {
    double value;
    int32_t as32;
    int16_t as16;
  };
  const Case cases[] = {
      {2.5, 2, 2},
      {3.5, 4, 4},
      {-2.5, -2, -2},
      {0.5, 0, 0},
      {-0.4, 0, 0},
      {1.6, 2, 2},
      {32767.4, 32767, 32767},
      {32767.6, 32768, 32767},
      {-32768.6, -32769, -32768},
      {2147483647.4, max32, 32767},
      {2147483647.6, max32, 32767},
      {-2147483648.6, min32, -32768},
      {1e30, max32, 32767},
      {-1e30, min32, -32768},
      {inf, max32, 32767},
      {-inf, min32, -32768},
      {std::nan(""), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(SaturatingRound<int32_t>(c.value), c.as32);
    EXPECT_EQ(SaturatingRound<int16_t>(c.value), c.as16);
  }
  // A float rounds as it would in float.
  EXPECT_EQ(SaturatingRound<int32_t>(8388606.5f), 8388606);
  // A half again: -1.5 lies between -2 and -1 and goes to the even one.
  EXPECT_EQ(SaturatingRound<int32_t>(-1.5f), -2);
}

TEST_F(DriveFixture, TheGratingEquationClampsTheSineToPlusOrMinus0p9999) {
  const float top = s.Alpha1 * std::asin(0.9999f);
  // 150 × 0.001234 is 0.1851, well inside the range. At 900 the product is 1.11, beyond what an
  // arcsine accepts, so the sine is held at 0.9999.
  EXPECT_NEAR(GratingAngle(s, 1, 150), 1.004f * std::asin(150 * 0.001234f), 1e-6);
  EXPECT_NEAR(GratingAngle(s, 1, 900), top, 1e-5);
  EXPECT_EQ(GratingAngle(s, 1, 900), GratingAngle(s, 1, 5000));
  EXPECT_LT(GratingAngle(s, 1, -50), 0);
  // Below the range: the bottom of it, never NaN.
  for (float below : {-811.0f, -1000.0f, -1e6f, -std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(below);
    EXPECT_EQ(GratingAngle(s, 1, below), -GratingAngle(s, 1, 5000));
    EXPECT_EQ(GratingAngle(s, 2, below), -GratingAngle(s, 2, 5000));
  }
  // -800 gives a sine of -0.987 and is computed normally, while -811 gives -1.0008 and is clamped.
  // The angle must still fall between the two.
  EXPECT_GT(GratingAngle(s, 1, -800), GratingAngle(s, 1, -811));
  s.WError = 10;
  s.GratScale2 = 0.002f;
  // The wavelength error is added before scaling: (140 + 10) × 0.002 = 0.3.
  EXPECT_NEAR(GratingAngle(s, 2, 140), 1.004f * std::asin(0.3f), 1e-6);
  // WError is still 10 here, so the inverse has to take it off again to come back to 300.
  EXPECT_NEAR(WavelengthOfAngle(s, GratingAngle(s, 1, 300)), 300, 0.01);
}

// A cycle has four full steps, and step q sits at (q + 0.5) / 4 of it. From 1 to 2.3 cycles is
// from 4.0 to 9.2 quarters: steps 4 to 8 lie between, and one more interrupt goes to the exact
// end, six in all. Backwards the first is 8, at 8.5 quarters. With no distance to cover, that
// final interrupt remains.
TEST_F(DriveFixture, StepPlansCountFromTheFullStepNextToThePresentPosition) {
  struct Case {
    float from, to;  // motor cycles
    int16_t direction;
    int32_t first, steps;
  };
  for (const Case& c : {Case{1, 2.3f, 1, 4, 6}, Case{2.3f, 1, -1, 8, 6}, Case{1, 1, 1, 4, 1},
                        Case{0, -1, -1, -1, 5}}) {
    const StepPlan plan = PlanSteps(s, AngleOfCycles(c.from), AngleOfCycles(c.to));
    EXPECT_EQ(plan.direction, c.direction) << c.from << " to " << c.to;
    EXPECT_EQ(plan.first, c.first) << c.from << " to " << c.to;
    EXPECT_EQ(plan.steps, c.steps) << c.from << " to " << c.to;
  }
}

TEST_F(DriveFixture, AMoveWalksFullStepsAndEndsOnTheExactMicrostep) {
  ASSERT_EQ(Move(150), 0);
  const float theta1 = GratingAngle(s, 1, 150);
  const StepPlan plan = PlanSteps(s, 0, theta1);
  const auto& played = rig.driver.served;
  ASSERT_EQ(played.size(), static_cast<size_t>(plan.steps));
  // Leaves out the last interrupt, which holds the exact position and need not be a full step.
  for (size_t k = 0; k + 1 < played.size(); ++k) {
    for (int coil = 0; coil < 4; ++coil) {
      const int32_t v = played[k][static_cast<size_t>(coil)];
      // On a full step both coils stand at an odd multiple of 45°. An amplitude of 1500 gives 1500
      // × 0.7071 = 1060.7, rounded to 1061, above or below the midpoint 2048.
      EXPECT_TRUE(v == 2048 + 1061 || v == 2048 - 1061) << "interrupt " << k << " coil " << coil;
    }
  }
  // The sine coil of motor 1 (GratRot1 -1) on successive full steps 0, 1, 2, 3.
  EXPECT_EQ(played[0][0], 2048 - 1061);
  EXPECT_EQ(played[0][1], 2048 + 1061);
  EXPECT_EQ(played[1][1], 2048 - 1061);
  EXPECT_EQ(played[2][0], 2048 + 1061);
  const auto last = CoilValues(s, ElectricalPhase(s, theta1), ElectricalPhase(s, theta1));
  EXPECT_EQ(played.back(), last);
  // The angle stored is the target itself, not one worked back from the rounded coil values, so
  // errors don't add up over many moves.
  EXPECT_EQ(rig.state.Grating1Angle, theta1);
  EXPECT_EQ(rig.state.Grating2Angle, GratingAngle(s, 2, 150));
  EXPECT_EQ(rig.console.L_Wavelength.Caption(), "150.0");
}

TEST_F(DriveFixture, AMoveOfZeroIsOneInterruptHoldingTheExactPhase) {
  rig.state.Grating1Angle = GratingAngle(s, 1, 200);
  rig.state.Grating2Angle = GratingAngle(s, 2, 200);
  ASSERT_EQ(Move(200), 0);
  // Even a move of no distance plays one interrupt, so the coils are set to the exact phase.
  ASSERT_EQ(rig.driver.served.size(), 1u);
  const float phi = ElectricalPhase(s, rig.state.Grating1Angle);
  EXPECT_EQ(rig.driver.served[0], CoilValues(s, phi, phi));
}

TEST_F(DriveFixture, ReverseMovesThroughZeroUseNegativeRemainders) {
  // From angle 0 down to a negative angle: the first index is -1, so the
  // remainders run -1, -2, -3, 0, -1 …; q = -1 is the full step of q = 3.
  ASSERT_EQ(Move(-20), 0);
  const auto& played = rig.driver.served;
  // Makes sure that entry 4, compared below, is still a full step and not the final microstep.
  ASSERT_GT(played.size(), 5u);
  const float q3 = 3.5f / 4.0f * TwoPi();
  const float q2 = 2.5f / 4.0f * TwoPi();
  EXPECT_EQ(played[0], CoilValues(s, q3, q3));
  EXPECT_EQ(played[1], CoilValues(s, q2, q2));
  // Four full steps make a whole cycle, so index -5 drives the coils just as -1 does.
  EXPECT_EQ(played[4], played[0]);
  EXPECT_LT(rig.state.Grating1Angle, 0);
}

TEST_F(DriveFixture, GratRotInvertsOnlyTheSineCoil) {
  const float phase = 0.7f;
  const auto minus = CoilValues(s, phase, phase);
  // Motor 1 alone is reversed. Its cosine coil and both coils of motor 2 must keep their values.
  s.GratRot1 = 1;
  const auto plus = CoilValues(s, phase, phase);
  EXPECT_EQ(plus[0] - 2048, -(minus[0] - 2048));
  // Rules out a sine coil resting at the midpoint, where the mirrored values above would agree
  // without any reversal.
  EXPECT_NE(plus[0], minus[0]);
  EXPECT_EQ(plus[1], minus[1]);
  EXPECT_EQ(plus[2], minus[2]);
  EXPECT_EQ(plus[3], minus[3]);
}

TEST_F(DriveFixture, AFailedMoveKeepsTheOldAngles) {
  rig.state.Grating1Angle = 0.1f;
  rig.state.Grating2Angle = 0.2f;
  rig.driver.script = [](FakeZelkor& f) {
    // Reports a lost interrupt as soon as one has been served, so the run ends with code 50
    // although the move was played.
    if (f.ringPointer > 0) f.intOverlap = 1;
  };
  EXPECT_EQ(Move(250), 50);
  // The stored angle changes only after a run that ended well.
  EXPECT_EQ(rig.state.Grating1Angle, 0.1f);
  EXPECT_EQ(rig.state.Grating2Angle, 0.2f);
}

// The park search takes a motor's phase from the coil values it holds at the
// flag. Values rounded from a small MotorAmplitude lie beyond ±1 of it, and a
// GratRot of 0 gives no quotient at all; the phase is then the nearest end
// of the range, or 0, never NaN (which would reach the creep's coil values).
TEST_F(DriveFixture, TheParkHoldGivesAPhaseForAnyCoilValues) {
  // With an amplitude of 0.8 a coil at 45° should get 0.57 but is rounded to 1, and 1 / 0.8 = 1.25
  // is no sine or cosine.
  struct Case {
    const char* name;
    float amplitude;
    int16_t gratRot;
  };
  for (const Case& c : {Case{"amplitude 0.8", 0.8f, -1}, Case{"GratRot 0", 1500, 0}}) {
    SCOPED_TRACE(c.name);
    // Hides the fixture's rig, so s would change the wrong settings here. They are set through
    // this rig's program.
    Rig rig{100};
    testing::PrepareState(rig.state, 100);
    rig.driver.perRead = 10;
    rig.program.settings.MotorAmplitude = c.amplitude;
    rig.program.settings.GratRot1 = c.gratRot;
    rig.program.settings.GratRot2 = c.gratRot;
    // Both coarse flags are seen from interrupt 5 on.
    rig.driver.statusAt = [](int64_t k) { return k >= 5 ? 0 : 32 | 8; };
    int16_t code = -99;
    MoveGratings(rig.program, rig.state, 1, 0, 0, 0, code);
    EXPECT_EQ(code, 0);
    for (float phase : {rig.state.Grating1Angle, rig.state.Grating2Angle}) {
      EXPECT_TRUE(std::isfinite(phase)) << phase;
      // The bound is one and a half times π, in either direction.
      EXPECT_LE(std::fabs(phase), 1.5f * TwoPi() / 2) << phase;
    }
  }
}

TEST_F(DriveFixture, TheFreeRunHoldsBothMotorsInEverySlotWithoutEnd) {
  rig.state.Grating1Angle = GratingAngle(s, 1, 300);
  // Differs from grating 1, so that motors exchanged in the rings would show.
  rig.state.Grating2Angle = GratingAngle(s, 2, 310);
  StartFreeRun(rig.program, rig.state);
  const auto hold = CoilValues(s, ElectricalPhase(s, rig.state.Grating1Angle),
                               ElectricalPhase(s, rig.state.Grating2Angle));
  // Nothing refills the ring in a free run, so all 100 slots must hold the same values for the
  // motors to stay still as the service goes round.
  for (int32_t slot = 0; slot < 100; ++slot) {
    for (int r = 1; r <= 4; ++r) {
      ASSERT_EQ(rig.driver.Word(r * 100 + 1 + slot), hold[static_cast<size_t>(r - 1)]);
    }
  }
  // A negative count is not run down by the fake, so the service goes on without end.
  EXPECT_EQ(rig.driver.Word(8), -1);
  EXPECT_EQ(rig.driver.Word(16), 192);
  // Guards the n - 3 below, which would wrap round for a shorter log.
  ASSERT_GE(rig.driver.port.size(), 3u);
  const auto n = rig.driver.port.size();
  // The last three accesses are the start sequence. Comparing from the end lets other port
  // accesses come before it.
  EXPECT_EQ(rig.driver.port[n - 3], (FakeZelkor::PortAccess{false, 890, 0}));
  EXPECT_EQ(rig.driver.port[n - 2], (FakeZelkor::PortAccess{true, 890, 0}));
  EXPECT_EQ(rig.driver.port[n - 1], (FakeZelkor::PortAccess{true, 890, 16}));
  EXPECT_TRUE(rig.driver.running);
}

}  // namespace
}  // namespace uv
