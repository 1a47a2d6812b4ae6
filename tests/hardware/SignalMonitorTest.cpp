// The live readings from the input rings on a scripted driver: the last
// second of conversions, the ring's limit, the overflow threshold.
#include <gtest/gtest.h>

#include "hardware/FakeZelkor.h"
#include "hardware/GratingDrive.h"
#include "hardware/HardwareRig.h"
#include "hardware/SignalMonitor.h"

namespace uv {
namespace {

using testing::FakeZelkor;

struct MonitorRig : testing::HardwareRig<FakeZelkor> {
  explicit MonitorRig(int32_t n) : testing::HardwareRig<FakeZelkor>(n) {
    testing::PrepareState(state, static_cast<int16_t>(n));
    // Converter words read as volts one for one.
    for (int c = 1; c <= 4; ++c) {
      program.settings.ScaleChnl(c) = 16777220.0f;
      program.settings.OffsetChnl(c) = 0;
    }
  }
  // Converter c's word of conversion k.
  int32_t& Input(int c, int32_t k) { return driver.Word((4 + c) * driver.n + 1 + k % driver.n); }
};

TEST(Monitor, LessThanASecondOfConversionsChangesNoCaption) {
  MonitorRig rig(1000);
  rig.driver.Word(13) = 499;  // 500 conversions make a second at 2 ms
  rig.console.L_SigVolts.SetCaption("kept");
  MonitorSignal(rig.program, rig.state);
  EXPECT_EQ(rig.console.L_SigVolts.Caption(), "kept");
  EXPECT_EQ(rig.console.L_InputCount.Caption(), "");
}

TEST(Monitor, AveragesTheLastSecondIntoEveryReading) {
  MonitorRig rig(1000);
  rig.program.settings.TempOffset = 1;
  rig.program.settings.EHTDivision = 100;
  rig.driver.Word(13) = 700;
  rig.driver.Word(15) = 56;
  for (int32_t k = 0; k < 700; ++k) {
    const bool inSecond = k >= 200;
    rig.Input(1, k) = inSecond ? (k % 2 == 0 ? 1 : 3) : 50;  // mean 2, deviation 1
    rig.Input(2, k) = inSecond ? 4 : 0;
    rig.Input(3, k) = 0;
    rig.Input(4, k) = 0;
  }
  rig.state.Grating1Angle = GratingAngle(rig.program.settings, 1, 305.2f);
  rig.state.Grating2Angle = 0.5f;  // not consulted
  rig.driver.intEnable = -1;
  rig.driver.ringPointer = 700;
  MonitorSignal(rig.program, rig.state);
  EXPECT_EQ(rig.console.L_SigVolts.Caption(), "2.0000000");
  EXPECT_EQ(rig.console.L_SigStd.Caption(), "1.0000000");
  EXPECT_EQ(rig.console.L_EHT.Caption(), "400.00");
  EXPECT_EQ(rig.console.L_Diode.Caption(), "000.00");
  EXPECT_EQ(rig.console.L_Temperature.Caption(), "01.00");
  EXPECT_EQ(rig.console.L_Wavelength.Caption(), "305.2");
  EXPECT_EQ(rig.console.L_InputCount.Caption(), "200");
  EXPECT_EQ(rig.console.L_StatusByte.Caption(), "56");
  EXPECT_EQ(rig.console.L_StatusLine.Caption(), "Interrupts Enabled");
}

TEST(Monitor, ARingShorterThanASecondIsAveragedWhole) {
  MonitorRig rig(100);
  rig.driver.Word(13) = 250;
  for (int32_t k = 0; k < 100; ++k) rig.Input(1, k) = 2;
  MonitorSignal(rig.program, rig.state);
  EXPECT_EQ(rig.console.L_SigVolts.Caption(), "2.0000000");
  EXPECT_EQ(rig.console.L_InputCount.Caption(), "150");
}

TEST(Monitor, AMeanOfExactlyNinePointSevenShowsOverflow) {
  for (int32_t tens : {350, 349}) {
    MonitorRig rig(1000);
    rig.driver.Word(13) = 500;
    for (int32_t k = 0; k < 500; ++k) rig.Input(1, k) = k < tens ? 10 : 9;
    MonitorSignal(rig.program, rig.state);
    EXPECT_EQ(rig.console.L_SigVolts.Caption(), tens == 350 ? "OVERFLOW" : "9.6980000");
  }
}

// Each reading starts from what this second's read brought, whatever the
// monitor read before on this or another program: a driver that brings
// nothing leaves every caption as it was, as a read into a fresh table would.
TEST(Monitor, AReadThatBringsNothingShowsNothingOfAnEarlierOne) {
  MonitorRig full(1000);
  full.driver.Word(13) = 700;
  for (int32_t k = 0; k < 700; ++k) full.Input(1, k) = 2;
  MonitorSignal(full.program, full.state);
  ASSERT_EQ(full.console.L_SigVolts.Caption(), "2.0000000");

  for (const int32_t n : {1000, 100}) {
    MonitorRig empty(n);
    empty.driver.shared.clear();  // its read writes no word
    empty.console.L_SigVolts.SetCaption("kept");
    MonitorSignal(empty.program, empty.state);
    EXPECT_EQ(empty.console.L_SigVolts.Caption(), "kept") << n;
    EXPECT_EQ(empty.console.L_InputCount.Caption(), "") << n;
  }
}

}  // namespace
}  // namespace uv
