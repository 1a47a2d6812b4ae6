// Homing against the simulated box: the park search and the two creep
// stages find the flags' edge; forced parking moves nothing; a fine flag
// never seen stops a stage at its step limit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hardware/FakeZelkor.h"
#include "hardware/GratingDrive.h"
#include "hardware/HardwareRig.h"
#include "hardware/Homing.h"
#include "hardware/Startup.h"
#include "sim/Simulation.h"

namespace uv {
namespace {

// The simulated station with its box, brought to the point where homing can start. sim must stay
// the first member, because program and box are references into it.
struct HomingRig {
  Simulation sim{LocalStart{2026, 6, 1, 12, 0, 0}, ".", SimulatedBox::Config::Defaults()};
  Program& program = sim.program();
  SimulatedBox& box = *sim.box();
  InterfaceState state{};

  HomingRig() {
    program.settings = testing::DefaultSettings();
    for (int k = 1; k <= 31; ++k) state.BitMask(k) = static_cast<int32_t>(1u << (k - 1));
    state.BitMask(32) = static_cast<int32_t>(0x80000000u);
    int16_t code = 0;
    // The driver is opened first, as that call fills in the ring length; then the electronics are
    // powered up and the converters programmed.
    OpenDriver(program, state.RingLength, code);
    PowerUpElectronics(program, state);
    ProgramConverters(program, state, code);
    EXPECT_EQ(code, 0);
  }
  // The code starts at -99 so that one never set cannot pass for success. The timer and the park
  // frame must be off on return, after a failure as well.
  int16_t Home() {
    int16_t code = -99;
    InitialiseGratings(program, state, code);
    EXPECT_FALSE(sim.console().Timer10MS.Enabled());
    EXPECT_FALSE(sim.console().Frame_Park.Visible());
    return code;
  }
  // Motor cycles per turn of the grating: an angle in radians times K() / TwoPi() gives rotor
  // cycles.
  double K() const { return program.settings.GearRatio * program.settings.MotorCyclesPerRev; }
};

TEST(Homing, FindsTheFineFlagEdgeOfBothGratings) {
  HomingRig rig;
  ASSERT_EQ(rig.Home(), 0);
  EXPECT_EQ(rig.state.GratingsReady, -1);
  for (int g = 1; g <= 2; ++g) {
    SCOPED_TRACE(g);
    const float angle = g == 1 ? rig.state.Grating1Angle : rig.state.Grating2Angle;
    // The program's angle is the rotor's, which stopped just past the edge.
    EXPECT_NEAR(angle * rig.K() / TwoPi(), rig.box.RotorCycles(g), 0.01);
    // The rotor may stop on the edge or up to 0.006 of a cycle past it, but not short of it.
    EXPECT_GE(rig.box.RotorCycles(g), rig.box.FineEdge(g));
    EXPECT_LT(rig.box.RotorCycles(g), rig.box.FineEdge(g) + 0.006);
  }
  EXPECT_EQ(rig.sim.console().Label_Park.Caption(), "Monochromator grating positions initialised");
}

TEST(Homing, EachCoilGoesToItsRegistersAsTheLowAndHighByteOfItsSixteenBits) {
  testing::HardwareRig<testing::FakeZelkor> rig(10);
  int16_t status = 0;
  // The four coil values cover both signs and the lowest 16-bit number. -500 is 0xFE0C and goes
  // out as 0C, FE; 2500 is 0x09C4 and goes out as C4, 09.
  FindGratingFlags(rig.program, 1, 888, 104, -500, 2500, -1, -32768, status);
  // Each register: its select byte, then its data byte on the data lines.
  std::vector<int> bytes;
  int dataWrites = 0;
  for (const auto& access : rig.driver.port) {
    // The counter advances only for writes to the data lines, because the tests before it fail
    // first for other accesses. Every second such write is a data byte.
    if (access.write && access.address == 888 && dataWrites++ % 2 == 1) {
      bytes.push_back(access.value & 0xFF);
    }
    if (bytes.size() == 8) break;
  }
  EXPECT_EQ(bytes, (std::vector<int>{0x0C, 0xFE, 0xC4, 0x09, 0xFF, 0xFF, 0x00, 0x80}));
}

TEST(Homing, AForcedParkTakesTheAnglesFromTheSettingsAndMovesNothing) {
  HomingRig rig;
  rig.program.settings.ParkFlagForce = 1;
  // -249.6 is rounded to -250 steps, and 250 of 5000 is a twentieth of a turn, so the angle is
  // about -0.314 radians.
  rig.program.settings.ParkError2 = -249.6f;
  const double rotor1 = rig.box.RotorCycles(1);
  ASSERT_EQ(rig.Home(), 0);
  EXPECT_EQ(rig.box.RotorCycles(1), rotor1);
  EXPECT_FLOAT_EQ(rig.state.Grating1Angle, -250 * TwoPi() / 5000);
  EXPECT_FLOAT_EQ(rig.state.Grating2Angle, -250 * TwoPi() / 5000);
  EXPECT_EQ(rig.sim.console().Text_ParkGrat2.Text(),
            "No stepping of grating motor 2 - Park Forced ");
}

TEST(Homing, AFineFlagNeverSeenStopsAtTheStepLimit) {
  struct Case {
    int grating;
    int16_t code;
  };
  for (const Case& c : {Case{1, 80}, Case{2, 90}}) {
    SCOPED_TRACE(c.grating);
    // A new rig for each grating, since the hidden flag belongs to the box.
    HomingRig rig;
    rig.box.HideFineFlag(c.grating);
    EXPECT_EQ(rig.Home(), c.code);
    // A failure of either grating leaves both angles at 0.
    EXPECT_EQ(rig.state.Grating1Angle, 0);
    EXPECT_EQ(rig.state.Grating2Angle, 0);
    EXPECT_EQ(rig.state.GratingsReady, 0);
    EXPECT_EQ(rig.sim.console().Label_Park.Caption(),
              "ERROR: " + std::to_string(c.code) + ", grating positions not initialised");
  }
}

}  // namespace
}  // namespace uv
