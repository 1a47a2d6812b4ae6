// The start-up against the simulated box on the virtual station: the whole
// sequence from a closed driver to the dark wavelength, its texts, and the
// faults that end it.
#include "hardware/Startup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "hardware/Engine.h"
#include "hardware/GratingDrive.h"
#include "hardware/HardwareRig.h"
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
    program.driver = &program.Zelkor1;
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
  for (const Case& c :
       {Case{3, "Fatal Error: 104, setting ADS1210 chips - Cannot Continue"},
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

TEST(StartUp, ACoarseFlagNeverFoundFailsHomingThreeTimes) {
  BoxStart s;
  s.box.HideCoarseFlag(2);
  EXPECT_EQ(s.Start(), "Fatal Error 60, Parking or Setting Gratings - Cannot Continue");
  EXPECT_EQ(s.state.GratingsReady, 0);
  EXPECT_EQ(s.state.Grating1Angle, 0);
  EXPECT_EQ(s.sim.console().Label_Park.Caption(),
            "ERROR: 60, grating positions not initialised");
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
  ASSERT_EQ(s.program.driver->ReadTable(table.Data()), table.Size());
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
