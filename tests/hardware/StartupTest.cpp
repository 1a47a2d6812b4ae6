// The start-up against the simulated box on the virtual station: the whole
// sequence from a closed driver to the dark wavelength, its texts, and the
// faults that end it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "hardware/Engine.h"
#include "hardware/GratingDrive.h"
#include "hardware/HardwareRig.h"
#include "hardware/Startup.h"
#include "sim/Simulation.h"

namespace uv {
namespace {

struct BoxStart {
  Simulation sim{LocalStart{2026, 6, 1, 12, 0, 0}, ".", SimulatedBox::Config::Defaults()};
  Program& program = sim.program();
  SimulatedBox& box = *sim.box();
  InterfaceState state{};
  // Every text each watched control showed, in order.
  std::map<std::string, std::vector<std::string>> shown;

  BoxStart() {
    program.settings = testing::DefaultSettings();
    for (int k = 1; k <= 31; ++k) state.BitMask(k) = static_cast<int32_t>(1u << (k - 1));
    state.BitMask(32) = static_cast<int32_t>(0x80000000u);
    sim.console().AddListener([this](const Control& c, bool) {
      const std::string& name = c.Name();
      if (name != "Text_InitElects" && name != "Label_InitElects" && name != "Label_Park") return;
      auto& list = shown[name];
      if (list.empty() || list.back() != c.Text()) list.push_back(c.Text());
    });
  }
  std::string Start() {
    std::string fatal = "unset";
    InitialiseInterface(program, state, fatal);
    return fatal;
  }
};

TEST(StartUp, BringsTheBoxUpHomesBothGratingsAndEndsAtTheDarkWavelength) {
  BoxStart s;
  EXPECT_EQ(s.Start(), "");
  EXPECT_EQ(s.state.ElectronicsReady, -1);
  EXPECT_EQ(s.state.GratingsReady, -1);
  EXPECT_EQ(s.state.RingLength, 1000);
  EXPECT_EQ(s.state.ConversionPeriod, 2.0f);
  EXPECT_EQ(s.state.MotorDrive, 16 * 2 + 72);
  // The program's transfers keep the serial line's directions and read the
  // converters in step.
  EXPECT_EQ(s.box.ProtocolFaults(), 0) << ::testing::PrintToString(s.box.ProtocolFaultNotes());
  // The EHT was off (never enabled): it was switched on, which stopped the
  // interrupts; the status read after it still sees the word captured before.
  EXPECT_EQ(s.state.EHTEnable, 1);
  EXPECT_TRUE(s.box.EHTOn());
  EXPECT_EQ(s.state.ControlLatch & 8, 8);
  EXPECT_EQ(s.state.Status32, 1);
  EXPECT_EQ(SharedRead(s.program, kWordInterruptsRemaining), 0);
  const ModeSettings& m = s.program.settings;
  EXPECT_EQ(s.state.Grating1Angle, GratingAngle(m, 1, 150));
  EXPECT_EQ(s.state.Grating2Angle, GratingAngle(m, 2, 150));
  // Homing found the true angles, so the gratings stand where the program
  // thinks, within a full step.
  const double step = TwoPi() / (m.GearRatio * m.MotorCyclesPerRev) / 4;
  EXPECT_NEAR(s.box.GratingAngle(1), s.state.Grating1Angle, step);
  EXPECT_NEAR(s.box.GratingAngle(2), s.state.Grating2Angle, step);
  EXPECT_FALSE(s.sim.console().Frame_Park.Visible());
  EXPECT_FALSE(s.sim.console().Frame_InitElects.Visible());
  EXPECT_FALSE(s.sim.console().Timer10MS.Enabled());

  EXPECT_EQ(s.shown["Label_InitElects"],
            (std::vector<std::string>{"Initialising Interface Electronics",
                                      "Interface Electronics Initialised"}));
  EXPECT_EQ(s.shown["Text_InitElects"],
            (std::vector<std::string>{
                "    Logic power off to reset ADS1210 converters logic ", "    Logic Power ON",
                "    Logic power on and DSYNC low to synchronise multiple ADS1210s",
                "    Logic power on and DSYNC high for normal operation"}));
  EXPECT_EQ(s.shown["Label_Park"],
            (std::vector<std::string>{"Initialising Monochromator grating positions",
                                      "Monochromator grating positions initialised",
                                      "Setting Dark Wavelength"}));
}

TEST(StartUp, ConverterFaultsEndInTheFatalMessageAfterFiveAttempts) {
  struct Case {
    int badConverter;
    std::string fatal;
  };
  for (const Case& c : {Case{3, "Fatal Error: 104, setting ADS1210 chips - Cannot Continue"},
                        Case{6, ""}}) {  // converter 6 is beyond AuxChns + 1: never compared
    SCOPED_TRACE(c.badConverter);
    BoxStart s;
    s.program.settings.ParkFlagForce = 1;  // no homing needed here
    s.box.BadReadback(c.badConverter);
    EXPECT_EQ(s.Start(), c.fatal);
    const size_t powerUps = s.shown["Text_InitElects"].size() / 4;
    EXPECT_EQ(powerUps, c.fatal.empty() ? 1u : 5u);
    EXPECT_EQ(s.state.ElectronicsReady, -1);
  }
}

TEST(StartUp, ARateOutsideTheBandIsRetriedAndTheLastAttemptsRateIsReported) {
  BoxStart s;
  s.box.SetRateFactor(1.5);
  const std::string fatal = s.Start();
  EXPECT_EQ(s.shown["Text_InitElects"].size(), 20u);
  const std::string head = "Fatal Error: ADS1210 Frequency = ";
  ASSERT_EQ(fatal.rfind(head, 0), 0u) << fatal;
  const int hz = std::stoi(fatal.substr(head.size()));
  EXPECT_NEAR(hz, 750, 5);
  EXPECT_EQ(fatal.substr(head.size() + std::to_string(hz).size()),
            "Hz, setting ADS1210 chips - Cannot Continue");
}

// A dark wavelength the gratings cannot be set to ends the start-up with the
// move's refusal after homing, and the rotors stay homed: one outside the
// grating equation's range, or any with a gear so large that the walk does
// not fit the step indices (homing itself works with its limit held at 32
// bits).
TEST(StartUp, ADarkWavelengthTheGratingsCannotReachIsFatal) {
  struct Case {
    const char* name;
    float waveDark, gearRatio;
  };
  for (const Case& c : {Case{"WaveDark -1e6", -1e6f, 100}, Case{"GearRatio 1e30", 150, 1e30f}}) {
    SCOPED_TRACE(c.name);
    BoxStart s;
    s.program.settings.WaveDark = c.waveDark;
    s.program.settings.GearRatio = c.gearRatio;
    EXPECT_EQ(s.Start(), "Fatal Error 70, Parking or Setting Gratings - Cannot Continue");
    EXPECT_EQ(s.state.GratingsReady, -1);
    EXPECT_NEAR(s.box.RotorCycles(1), s.box.FineEdge(1), 0.01);
    EXPECT_NEAR(s.box.RotorCycles(2), s.box.FineEdge(2), 0.01);
  }
}

TEST(StartUp, ACoarseFlagNeverFoundFailsHomingThreeTimes) {
  BoxStart s;
  s.box.HideCoarseFlag(2);
  EXPECT_EQ(s.Start(), "Fatal Error 60, Parking or Setting Gratings - Cannot Continue");
  EXPECT_EQ(s.state.GratingsReady, 0);
  EXPECT_EQ(s.state.Grating1Angle, 0);
  EXPECT_EQ(s.sim.console().Label_Park.Caption(), "ERROR: 60, grating positions not initialised");
}

}  // namespace
}  // namespace uv

namespace uv {
namespace {

TEST(MoveOnTheBox, ForwardAndReverseMovesLeaveTheRotorsWhereTheAnglesSay) {
  BoxStart s;
  ASSERT_EQ(s.Start(), "");
  const ModeSettings& m = s.program.settings;
  const double step = TwoPi() / (m.GearRatio * m.MotorCyclesPerRev) / 4;
  for (float target : {400.0f, 290.0f, 290.0f, 150.5f}) {
    SCOPED_TRACE(target);
    int16_t code = -99;
    MoveGratings(s.program, s.state, 0, target, 0, 1.5f, code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(s.state.Grating1Angle, GratingAngle(m, 1, target));
    EXPECT_EQ(s.state.Grating2Angle, GratingAngle(m, 2, target + 1.5f));
    EXPECT_NEAR(s.box.GratingAngle(1), s.state.Grating1Angle, step);
    EXPECT_NEAR(s.box.GratingAngle(2), s.state.Grating2Angle, step);
    EXPECT_EQ(s.sim.console().L_StatusLine.Caption(), "All interrupts completed.");
  }
}

// Targets and settings at the edge of sense. A move the drive cannot make
// (a sine below -1, where the grating equation has no angle, an angle that
// is not finite, a walk beyond 32-bit step indices) is refused with 70
// before anything is driven: no interrupt is served, the rotors and the
// angles stay. A target beyond the top of the range is clamped there, and a
// walk of more than a turn, or none at all (GearRatio 0), is an ordinary
// move.
TEST(MoveOnTheBox, MovesTheDriveCannotMakeAreRefusedAndOthersAreOrdinary) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float wavelength;
    float delta;  // grating 2's offset
    std::function<void(ModeSettings&, InterfaceState&)> arrange;
    int16_t code;
  };
  // Grating 1 put this many turns below the target of 300 nm.
  auto turnsBelow = [](float turns) {
    return [turns](ModeSettings& m, InterfaceState& st) {
      st.Grating1Angle = GratingAngle(m, 1, 300) - turns * TwoPi();
    };
  };
  const Case cases[] = {
      {"-1e6 nm", -1e6f, 0, nullptr, kMoveRefused},
      {"-1000 nm", -1000, 0, nullptr, kMoveRefused},
      {"grating 2 alone below the range", 300, -1e6f, nullptr, kMoveRefused},
      {"minus infinity", -inf, 0, nullptr, kMoveRefused},
      {"NaN", nan, 0, nullptr, kMoveRefused},
      {"an infinite Alpha1", 300, 0, [](ModeSettings& m, InterfaceState&) { m.Alpha1 = inf; },
       kMoveRefused},
      {"GearRatio 0", 300, 0, [](ModeSettings& m, InterfaceState&) { m.GearRatio = 0; }, 0},
      {"MotorCyclesPerRev NaN", 300, 0,
       [](ModeSettings& m, InterfaceState&) { m.MotorCyclesPerRev = nan; }, kMoveRefused},
      {"a present angle not finite", 300, 0,
       [](ModeSettings&, InterfaceState& st) { st.Grating2Angle = nan; }, kMoveRefused},
      {"a present angle past the step indices", 300, 0,
       [](ModeSettings&, InterfaceState& st) { st.Grating2Angle = 1e30f; }, kMoveRefused},
      {"GearRatio 1e30", 300, 0, [](ModeSettings& m, InterfaceState&) { m.GearRatio = 1e30f; },
       kMoveRefused},
      {"more than a turn to walk", 300, 0, turnsBelow(1.001f), 0},
      {"just under a turn to walk", 300, 0, turnsBelow(0.998f), 0},
      {"three turns to walk", 300, 0, turnsBelow(3.0f), 0},
      // -810.33 nm: a sine of -0.99995, within the equation's range.
      {"a sine just above -1", -0.99995f / 0.001234f, 0, nullptr, 0},
      {"a sine just below -1", -1.00005f / 0.001234f, 0, nullptr, kMoveRefused},
      {"1e30 nm", 1e30f, 0, nullptr, 0},
      {"plus infinity", inf, 0, nullptr, 0},
      {"grating 2 alone above the range", 300, 1e30f, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxStart s;
    ASSERT_EQ(s.Start(), "");
    ModeSettings& m = s.program.settings;
    if (c.arrange) c.arrange(m, s.state);
    const float before1 = s.state.Grating1Angle, before2 = s.state.Grating2Angle;
    const double rotor1 = s.box.GratingAngle(1), rotor2 = s.box.GratingAngle(2);
    const int64_t served = s.box.InterruptsServed();
    const StepPlan plan1 = PlanSteps(m, before1, GratingAngle(m, 1, c.wavelength));
    const StepPlan plan2 = PlanSteps(m, before2, GratingAngle(m, 2, c.wavelength + c.delta));
    int16_t code = -99;
    MoveGratings(s.program, s.state, 0, c.wavelength, 0, c.delta, code);
    EXPECT_EQ(code, c.code);
    if (code == kMoveRefused) {
      EXPECT_EQ(s.box.InterruptsServed(), served);
      EXPECT_EQ(s.box.GratingAngle(1), rotor1);
      EXPECT_EQ(s.box.GratingAngle(2), rotor2);
      auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
      EXPECT_TRUE(same(s.state.Grating1Angle, before1)) << s.state.Grating1Angle;
      EXPECT_TRUE(same(s.state.Grating2Angle, before2)) << s.state.Grating2Angle;
    } else {
      // As many interrupts as the longer walk, and the angles of the target.
      EXPECT_EQ(ReadCounters(s.program).RingPointer, std::max(plan1.steps, plan2.steps));
      EXPECT_EQ(s.state.Grating1Angle, GratingAngle(m, 1, c.wavelength));
      EXPECT_EQ(s.state.Grating2Angle, GratingAngle(m, 2, c.wavelength + c.delta));
      EXPECT_TRUE(std::isfinite(s.state.Grating1Angle) && std::isfinite(s.state.Grating2Angle));
    }
  }
}

// With a MotorAmplitude far beyond 16 bits every coil value is held at the
// int16 range (without the clamp the swing overflowed), and the motors
// still walk in full steps to the target: each field lies within an eighth
// of a cycle of the drive's phase.
TEST(MoveOnTheBox, AHugeMotorAmplitudeHoldsTheCoilValuesAt16Bits) {
  BoxStart s;
  ASSERT_EQ(s.Start(), "");
  ModeSettings& m = s.program.settings;
  m.MotorAmplitude = 1e30f;
  int16_t code = -99;
  MoveGratings(s.program, s.state, 0, 300, 0, 0, code);
  ASSERT_EQ(code, 0);
  SharedTable table(s.state.RingLength);
  ASSERT_EQ(s.program.Zelkor1.ReadTable(table.Data()), table.Size());
  for (int ring = 1; ring <= 4; ++ring) {
    for (int32_t slot = 0; slot < table.RingLength(); ++slot) {
      const int32_t v = table.Ring(ring, slot);
      ASSERT_TRUE(v == -32768 || v == 32767 || v == m.MotorOffset)
          << "ring " << ring << " slot " << slot << ": " << v;
    }
  }
  const double cyclesPerRadian = m.GearRatio * m.MotorCyclesPerRev / TwoPi();
  EXPECT_NEAR(s.box.GratingAngle(1) * cyclesPerRadian, s.state.Grating1Angle * cyclesPerRadian,
              0.15);
  EXPECT_NEAR(s.box.GratingAngle(2) * cyclesPerRadian, s.state.Grating2Angle * cyclesPerRadian,
              0.15);
}

// Faults of the interrupt service end a move with their code and leave the
// program's angles where they were.
TEST(MoveOnTheBox, ServiceFaultsGiveTheirCodesAndKeepTheAngles) {
  struct Case {
    const char* fault;
    void (SimulatedBox::*set)(bool);
    int16_t code;
  };
  const Case cases[] = {{"lost interrupts", &SimulatedBox::LoseInterrupts, 50},
                        {"service stops", &SimulatedBox::StopService, 30},
                        {"service too fast", &SimulatedBox::ServiceTooFast, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    BoxStart s;
    ASSERT_EQ(s.Start(), "");
    const float before1 = s.state.Grating1Angle, before2 = s.state.Grating2Angle;
    (s.box.*c.set)(true);
    int16_t code = -99;
    MoveGratings(s.program, s.state, 0, 700.0f, 0, 0, code);  // some rings of steps
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(s.state.Grating1Angle, before1);
    EXPECT_EQ(s.state.Grating2Angle, before2);
  }
}

}  // namespace
}  // namespace uv
