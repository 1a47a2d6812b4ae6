// The live readings from the input rings on a scripted driver: the last
// second of conversions, the ring's limit, the overflow threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "common/Format.h"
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

// The sums go slot by slot in the order of the conversions, as the plain
// loop below adds them, across the end of the rings too: noisy inputs of
// 9.5 V, where the float sums of another order round to other shown digits.
TEST(Monitor, SumsTheSecondInTheOrderOfItsConversions) {
  for (const int32_t stored : {1700, 1300, 500}) {  // no wrap, a wrap, from slot 0
    MonitorRig rig(1000);
    ModeSettings& s = rig.program.settings;
    for (int c = 1; c <= 4; ++c) {
      s.ScaleChnl(c) = 10.0f;
      s.OffsetChnl(c) = 9.5f - 0.01f * static_cast<float>(c);
    }
    s.EHTDivision = 198;
    s.TempOffset = 0.5f;
    uint32_t noise = 12345;
    for (int32_t k = 0; k < 1000; ++k) {
      for (int c = 1; c <= 4; ++c) {
        noise = noise * 1664525u + 1013904223u;
        rig.Input(c, k) = static_cast<int32_t>(noise >> 13) - (1 << 18);
      }
    }
    rig.driver.Word(13) = stored;
    MonitorSignal(rig.program, rig.state);

    double signal = 0, squares = 0;
    float eht = 0, diode = 0, temperature = 0;
    auto volts = [&](int c, int32_t k) {
      return static_cast<float>(rig.Input(c, k)) * s.ScaleChnl(c) / 16777220.0f + s.OffsetChnl(c);
    };
    for (int32_t k = stored - 500; k < stored; ++k) {
      const double v =
          static_cast<double>(rig.Input(1, k)) * static_cast<double>(s.ScaleChnl(1)) / 16777220.0 +
          static_cast<double>(s.OffsetChnl(1));
      signal += v;
      squares += v * v;
      eht += volts(2, k);
      diode += volts(3, k);
      temperature += volts(4, k);
    }
    const double mean = signal / 500;
    const double radicand = squares / 500 - mean * mean;
    EXPECT_EQ(rig.console.L_SigVolts.Caption(), Format(mean, "#0.0000000")) << stored;
    EXPECT_EQ(rig.console.L_SigStd.Caption(),
              Format(radicand > 0 ? std::sqrt(radicand) : 0.0, "#0.0000000"))
        << stored;
    EXPECT_EQ(rig.console.L_EHT.Caption(), Format(s.EHTDivision * (eht / 500.0f), "#000.00"))
        << stored;
    EXPECT_EQ(rig.console.L_Diode.Caption(), Format(1000.0f * (diode / 500.0f), "#000.00"))
        << stored;
    EXPECT_EQ(rig.console.L_Temperature.Caption(),
              Format(100.0f * (temperature / 500.0f) + s.TempOffset, "00.00"))
        << stored;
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
