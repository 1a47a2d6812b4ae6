// The port primitives on a scripted driver: the latch and serial sequences
// on the registers, the read's bit 0, the priority around a transfer, and the
// converter command value and read-back comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hardware/FakeZelkor.h"
#include "hardware/HardwareRig.h"
#include "hardware/Port.h"
#include "hardware/Startup.h"

namespace uv {
namespace {

using testing::FakeZelkor;
using Access = FakeZelkor::PortAccess;
using Rig = testing::HardwareRig<FakeZelkor>;

constexpr int16_t kData = 888, kStatus = 889, kControl = 890;

// The expected traffic, built a step at a time.
struct Traffic {
  std::vector<Access> a;
  Traffic& Control(int16_t v) { return Write(kControl, v); }
  Traffic& Data(int16_t v) { return Write(kData, v); }
  Traffic& Write(int16_t address, int16_t v) {
    a.push_back({true, address, v});
    return *this;
  }
  Traffic& Read(int16_t address, int16_t v) {
    a.push_back({false, address, v});
    return *this;
  }
  Traffic& Latch(int16_t v) { return Control(30).Data(v).Control(31).Control(30); }
  // One bit clocked out on every data line.
  Traffic& Clock(int16_t v) { return Data(v).Control(29).Control(28); }
};

struct PortFixture : ::testing::Test {
  Rig rig{10};
  ConverterWords data;
  int16_t status = 0;
  void SetUp() override { testing::PrepareState(rig.state, 10); }
  void Transfer(int16_t mode, int16_t value) {
    PortTransfer(rig.program, kData, rig.state.BitMask, mode, value, data, status);
  }
};

TEST_F(PortFixture, ALatchStrobesTheByteBetweenIdleControls) {
  Transfer(0, 0x5A);
  EXPECT_EQ(rig.driver.port, Traffic{}.Latch(0x5A).a);
  EXPECT_EQ(rig.program.LatchShadow, 0x5A);
}

TEST_F(PortFixture, ASerialWriteSendsTheInstructionThenEachBitToEveryConverter) {
  // 0x04: write one byte. Converter 1 sends 0x80, converter 2 0x01.
  data(1) = 0x80;
  data(2) = 0x01;
  Transfer(1, 0x04);
  Traffic t;
  t.Control(28);
  for (int16_t bit : {0, 0, 0, 0, 0, -1, 0, 0}) t.Clock(bit);
  t.Clock(1);  // bit 8: converter 1 on line 0
  for (int k = 7; k >= 2; --k) t.Clock(0);
  t.Clock(2);  // bit 1: converter 2 on line 1
  EXPECT_EQ(rig.driver.port, t.a);
}

TEST_F(PortFixture, ASerialReadTurnsTheLinesAroundAndLeavesOutputBitZeroSet) {
  rig.program.LatchShadow = 6;
  // The converters' byte, one data-register reading per clock, MSB first:
  // line 0 reads 1 at bit 8, line 2 at bits 8 and 1.
  std::vector<int16_t> lines{5, 0, 0, 0, 0, 0, 0, 4};
  size_t next = 0;
  int32_t priorityDuring = 0;
  rig.driver.readPort = [&](int16_t address) -> int16_t {
    priorityDuring = rig.station.PriorityClass();
    if (address == kStatus) return 0x55;
    return lines.at(next++);
  };
  Transfer(1, 0x84);
  Traffic t;
  t.Control(28);
  for (int16_t bit : {-1, 0, 0, 0, 0, -1, 0, 0}) t.Clock(bit);
  t.Latch(7).Control(60);
  for (int k = 8; k >= 1; --k) {
    t.Control(61).Read(kData, lines[static_cast<size_t>(8 - k)]);
    if (k == 1) t.Read(kStatus, 0x55);
    t.Control(60);
  }
  EXPECT_EQ(rig.driver.port, t.a);
  EXPECT_EQ(data(1), 0x80);
  EXPECT_EQ(data(2), 0);
  EXPECT_EQ(data(3), 0x81);
  EXPECT_EQ(status, 0x55);
  EXPECT_EQ(rig.program.LatchShadow, 7);
  EXPECT_EQ(priorityDuring, kRealtimePriorityClass);
  EXPECT_EQ(rig.station.PriorityClass(), kNormalPriorityClass);

  // The next transfer first takes bit 0 back.
  rig.driver.port.clear();
  data(1) = 0;
  Transfer(1, 0x04);
  ASSERT_GE(rig.driver.port.size(), 5u);
  EXPECT_EQ(std::vector<Access>(rig.driver.port.begin(), rig.driver.port.begin() + 5),
            Traffic{}.Latch(6).Control(28).a);
}

TEST_F(PortFixture, WriteControlLatchStopsTheServiceAndKeepsTheLowBitsUnderTheFlags) {
  rig.driver.Word(8) = -1;
  rig.state.ControlLatch = 0xFF;
  rig.state.EHTEnable = 1;
  rig.state.Out64 = -1;
  WriteControlLatch(rig.program, rig.state);
  EXPECT_EQ(rig.driver.Word(8), 0);
  EXPECT_EQ(rig.state.ControlLatch, 7 + 8 + 64);
  EXPECT_EQ(rig.driver.port, Traffic{}.Latch(7 + 8 + 64).a);
}

TEST(ConverterCommand, IntTimeTwoGivesRatio625AndTwoMilliseconds) {
  InterfaceState state;
  testing::PrepareState(state, 10);
  int32_t ratio = 0;
  float period = 0;
  EXPECT_EQ(CommandValue(state, 2.0f, ratio, period), (1 << 25) + (1 << 21) + (1 << 15) + 625);
  EXPECT_EQ(ratio, 625);
  EXPECT_EQ(period, 2.0f);
}

TEST(ConverterCommand, ReadBackIgnoresModeAndDataReadyAndConvertersNotCompared) {
  ConverterWords written, readback;
  for (int j = 1; j <= 8; ++j) written(j) = readback(j) = 0x02208271;
  readback(1) ^= 1 << 21;
  readback(2) ^= 1 << 24;
  readback(3) ^= 1 << 10;
  readback(4) ^= (1 << 21) | (1 << 31);
  readback(5) ^= 1;  // beyond the compared converters
  EXPECT_EQ(ReadbackMismatch(written, readback, 4), 4 + 8);
  EXPECT_EQ(ReadbackMismatch(written, readback, 5), 4 + 8 + 16);
  EXPECT_EQ(ReadbackMismatch(written, written, 8), 0);
}

}  // namespace
}  // namespace uv

namespace uv {
namespace {

TEST(ConverterWait, DataReadyThatNeverFallsOrRisesGivesItsCode) {
  // Status register readings: the listed prefix, then the last value for ever.
  struct Case {
    std::vector<int16_t> status;
    int16_t code;
  };
  for (const Case& c :
       {Case{{64}, 20}, Case{{0}, 21}, Case{{64, 0, 64}, 110}, Case{{64, 0, 64, 0}, 111}}) {
    SCOPED_TRACE(c.code);
    testing::HardwareRig<testing::FakeZelkor> rig(10);
    testing::PrepareState(rig.state, 10);
    size_t reads = 0;
    rig.driver.readPort = [&](int16_t address) -> int16_t {
      if (address != 889) return 0;
      return c.status[std::min(reads++, c.status.size() - 1)];
    };
    int16_t code = -99;
    ProgramConverters(rig.program, rig.state, code);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(rig.state.ConversionPeriod, 2.0f);
    EXPECT_FALSE(rig.console.Timer10MS.Enabled());
  }
}

}  // namespace
}  // namespace uv
