// The simulated box driven the way the program drives it: the register
// sequences below are written out here, not borrowed from the program, so a
// fault in either shows up as a disagreement.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimulatedBox.h"
#include "sim/Simulation.h"
#include "support/BoxPortTraffic.h"

namespace uv {
namespace {

const double kTwoPi = 8 * std::atan(1.0);
constexpr uint32_t kProgramCommand = (1u << 25) + (1u << 21) + (1u << 15) + 625;  // 2 ms
constexpr uint32_t kCompared = 0xFEDFFFFFu;
constexpr int kMotorDrive = 16 * 2 + 72;

double Volts(int32_t word) { return word * 10.0 / 16777220.0 + 5.0; }

// Coil values for an electrical phase, sine coil signed by GratRot.
std::array<int32_t, 2> Coils(double phase, int gratRot = -1) {
  return {static_cast<int32_t>(std::nearbyint(1500 * std::sin(phase))) * gratRot + 2048,
          static_cast<int32_t>(std::nearbyint(1500 * std::cos(phase))) + 2048};
}
double FullStep(int q) { return (q + 0.5) / 4 * kTwoPi; }

struct Rig {
  double now = 0;
  bool mains = true;
  ClockReading clock{2026, 1, 15, 13, 0, 0, 13 * 3600.0};
  std::unique_ptr<SimulatedBox> box;
  int32_t n = 0;
  int32_t base = 0;
  int shadow = 0;

  explicit Rig(uint64_t seed = 1, int32_t ringLength = 1000) {
    SimulatedBox::Config config = SimulatedBox::Config::Defaults();
    config.seed = seed;
    config.ringLength = ringLength;
    box = std::make_unique<SimulatedBox>(
        config, [this] { return now; }, [this] { return clock; }, [this] { return mains; });
  }
  // Every port access takes a microsecond, as on the parallel port.
  int In(int offset) {
    int16_t address = static_cast<int16_t>(888 + offset);
    now += 1e-6;
    return box->ReadPort(address);
  }
  void Out(int offset, int value) {
    int16_t address = static_cast<int16_t>(888 + offset);
    now += 1e-6;
    box->WritePort(address, static_cast<int16_t>(value));
  }
  void Advance(double seconds) {
    now += seconds;
    box->ServeTo(now);
  }
  void Open() {
    box->PutOpen(0);
    box->PutOpen(1);
    int16_t address = 888, irq = 7;
    ASSERT_EQ(box->AttachPort(address, irq), 1);
    ASSERT_EQ(box->GetRingLength(n), 1);
    base = box->SharedAddress();
    ASSERT_NE(base, 0);
  }
  void Latch(int value) { testing::BoxLatch(*this, value); }
  // Logic power cycle and DSYNC pulse; EHT enabled.
  void PowerUp() {
    Latch(0);
    Latch(6);
    Latch(2);
    Latch(6 + 8);
  }
  // The bit-serial transfer with all eight converters at once.
  void Transfer(int value, std::array<uint32_t, 8>& data, int* status = nullptr) {
    testing::BoxTransfer(*this, value, data, status);
  }
  // Waits for data-ready low and then high, as before a transfer.
  bool WaitCycle() {
    int guard = 0;
    while ((In(1) & 64) != 0)
      if (++guard > 100000) return false;
    while ((In(1) & 64) == 0)
      if (++guard > 200000) return false;
    return true;
  }
  std::array<uint32_t, 8> Program(uint32_t command = kProgramCommand) {
    std::array<uint32_t, 8> data;
    data.fill(command);
    EXPECT_TRUE(WaitCycle());
    Transfer(0x64, data);
    EXPECT_TRUE(WaitCycle());
    Transfer(0xE4, data);
    return data;
  }
  int32_t Word(int word) { return box->PeekShared(base, 4 * (word - 1)); }
  void Poke(int word, int32_t value) { box->PokeShared(base, 4 * (word - 1), value); }
  struct Counters {
    int32_t hw, enable, count, overlap, pointer;
  };
  Counters Read() {
    Counters c{};
    box->ReadCounters(c.hw, c.enable, c.count, c.overlap, c.pointer);
    return c;
  }
  // A fresh table with the program's header, handed over from word 8 on.
  std::vector<int32_t> Setup() {
    std::vector<int32_t> table(static_cast<size_t>(13 * n), 0);
    table[8] = 1;
    table[13] = kMotorDrive;
    table[14] = -1;
    table[15] = 192;
    table[16] = shadow;
    table[17] = -1;
    Poke(8, 0);
    box->WriteTable(table.data(), 8, 13 * n);
    return table;
  }
  void SetSlot(std::vector<int32_t>& table, int slot, std::array<int32_t, 2> m1,
               std::array<int32_t, 2> m2) {
    table[static_cast<size_t>(n + slot)] = m1[0];
    table[static_cast<size_t>(2 * n + slot)] = m1[1];
    table[static_cast<size_t>(3 * n + slot)] = m2[0];
    table[static_cast<size_t>(4 * n + slot)] = m2[1];
  }
  void SendRings(const std::vector<int32_t>& table) { box->WriteTable(table.data(), n + 1, 5 * n); }
  void Start(int32_t count) {
    Poke(8, count);
    In(2);
    Out(2, 0);
    Out(2, 16);
  }
  // The status register with the select register's bit 6 low: the flags.
  int Flags() {
    Out(2, 22);
    Out(0, kMotorDrive & 0xBF);
    Out(2, 23);
    Out(2, 22);
    const int flags = In(1);
    Out(0, kMotorDrive);
    Out(2, 23);
    Out(2, 22);
    return flags & (128 | 32 | 16 | 8);
  }
  // The rotor at a whole number of cycles plus a full-step phase.
  void Place(int grating, double cycles) { box->SetGratingAngle(grating, cycles * kTwoPi / 5000); }
  void Ready() {
    Open();
    PowerUp();
    Program();
  }
};

TEST(SimulatedBox, OutputLatchTakesTheDataLinesOnlyOnTheStrobe) {
  Rig r;
  r.Open();
  r.Latch(0x5A);
  EXPECT_EQ(r.box->OutputRegister(), 0x5A);
  EXPECT_TRUE(r.box->Out16());
  // Data lines changed without the 30-31 strobe: nothing latched.
  r.Out(0, 0x01);
  r.Out(2, 28);
  r.Out(2, 29);
  EXPECT_EQ(r.box->OutputRegister(), 0x5A);
  r.Latch(0x06);
  EXPECT_FALSE(r.box->Out16());
}

TEST(SimulatedBox, CommandRegisterWrittenAndReadBackOverTheSerialLine) {
  Rig r;
  r.Open();
  r.PowerUp();
  // Before any write every converter holds its power-up command.
  std::array<uint32_t, 8> data{};
  ASSERT_TRUE(r.WaitCycle());
  r.Transfer(0xE4, data);
  for (int c = 0; c < 8; ++c) EXPECT_NE((data[c] ^ kProgramCommand) & kCompared, 0u) << c;

  // Converter c gets its own value on data line c-1.
  std::array<uint32_t, 8> written;
  for (int c = 0; c < 8; ++c) written[c] = kProgramCommand + static_cast<uint32_t>(c) * 16;
  data = written;
  ASSERT_TRUE(r.WaitCycle());
  r.Transfer(0x64, data);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(r.box->CommandRegister(c + 1), written[c] & ~(1u << 21));
  // Read back straight after data-ready falls: bit 24 shows it, the mode bit
  // 21 reads 0 after the self-calibration, and the rest is as written.
  while ((r.In(1) & 64) != 0) {
  }
  r.Transfer(0xE4, data);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(data[c] & (1u << 21), 0u);
    EXPECT_NE(data[c] & (1u << 24), 0u);
    EXPECT_EQ((data[c] ^ written[c]) & kCompared, 0u);
  }
  EXPECT_EQ(r.shadow & 1, 1);  // a read leaves the serial direction bit set

  // A logic power cycle restores the power-up command.
  r.PowerUp();
  EXPECT_EQ(r.box->CommandRegister(1), SimulatedBox::kPowerUpCommand);
}

TEST(SimulatedBox, BadReadbackFaultSpoilsOneConverterOnly) {
  Rig r;
  r.Ready();
  r.box->BadReadback(3);
  const auto data = r.Program();
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ((data[c] ^ kProgramCommand) & kCompared, c == 2 ? 1u << 10 : 0u) << c;
  }
}

TEST(SimulatedBox, DataRegisterReadOverTheSerialLineGivesEachConvertersWord) {
  Rig r;
  r.Ready();
  r.Place(1, 100.125);  // about 100 nm: no light reaches the PMT
  std::array<uint32_t, 8> data{};
  r.Transfer(192, data);  // three bytes of the data register
  const double expected[8] = {0.010, 1000.0 / 198, 0.350, 0.250, 0.002, 0.002, 0.002, 0.002};
  for (int c = 0; c < 8; ++c) {
    ASSERT_EQ(data[c] >> 24, 0u);
    const int32_t word = static_cast<int32_t>(data[c] << 8) >> 8;  // 24-bit two's complement
    EXPECT_NEAR(Volts(word), expected[c], c == 1 ? 0.03 : 0.005) << c;
  }
}

TEST(SimulatedBox, ConversionPeriodFollowsTheDecimationRatio) {
  struct Case {
    uint32_t dr;
    double rateFactor;
    double periodMs;
  } cases[] = {{625, 1, 2.0}, {1250, 1, 4.0}, {3125, 1, 10.0}, {625, 2, 1.0}, {625, 0.5, 4.0}};
  for (const Case& c : cases) {
    Rig r;
    r.Open();
    r.PowerUp();
    r.Program((1u << 25) + (1u << 21) + (1u << 15) + c.dr);
    r.box->SetRateFactor(c.rateFactor);
    // Sample data-ready every 10 us over 40 ms.
    int falls = 0, low = 0, samples = 0;
    int last = r.In(1) & 64;
    const double end = r.now + 0.040;
    while (r.now < end) {
      const int bit = r.In(1) & 64;
      if (last != 0 && bit == 0) ++falls;
      if (bit == 0) ++low;
      ++samples;
      last = bit;
      r.now += 9e-6;
    }
    EXPECT_NEAR(falls, 40.0 / c.periodMs, 1.0) << c.dr << " x" << c.rateFactor;
    EXPECT_NEAR(static_cast<double>(low) / samples, 0.25, 0.03);
    EXPECT_NEAR(r.box->ConversionPeriodSeconds(), c.periodMs * 1e-3, 1e-12);
  }
}

TEST(SimulatedBox, CountedRunPlaysRingsFillsInputsAndCountsDown) {
  Rig r;
  r.Ready();
  r.Place(1, 100.125);
  r.Place(2, 40.125);
  auto table = r.Setup();
  // Motor 1 walks forwards one full step per interrupt; motor 2 holds.
  const int steps = 40;
  for (int k = 0; k < r.n; ++k) r.SetSlot(table, k, Coils(FullStep(k + 1)), Coils(FullStep(0)));
  r.SendRings(table);
  r.Start(steps);
  r.Advance(0.001);
  auto c = r.Read();
  EXPECT_LE(c.pointer, 1);  // at most one conversion ended in the first millisecond
  EXPECT_EQ(c.enable, steps - c.pointer);

  r.Advance(0.040);
  c = r.Read();
  EXPECT_GE(c.pointer, 19);
  EXPECT_LE(c.pointer, 21);
  EXPECT_EQ(c.enable, steps - c.pointer);
  EXPECT_EQ(r.Word(8), steps - c.pointer);

  r.Advance(1.0);
  c = r.Read();
  EXPECT_EQ(c.pointer, steps);
  EXPECT_EQ(c.enable, 0);
  EXPECT_EQ(c.overlap, 0);
  EXPECT_EQ(r.Word(8), 0);
  EXPECT_EQ(r.Word(13), steps);
  EXPECT_EQ(r.box->InterruptsServed(), steps);
  EXPECT_NEAR(r.box->RotorCycles(1), 110.125, 1e-9);
  EXPECT_NEAR(r.box->RotorCycles(2), 40.125, 1e-9);

  // The input rings carry the converters' volts at each slot.
  const double expected[8] = {0.010, 1000.0 / 198, 0.350, 0.250, 0.002, 0.002, 0.002, 0.002};
  const double tolerance[8] = {0.005, 0.03, 0.002, 0.002, 0.002, 0.002, 0.002, 0.002};
  for (int conv = 1; conv <= 8; ++conv) {
    for (int slot = 0; slot < steps; slot += 13) {
      EXPECT_NEAR(Volts(r.Word((4 + conv) * r.n + 1 + slot)), expected[conv - 1],
                  tolerance[conv - 1])
          << "converter " << conv << " slot " << slot;
    }
    EXPECT_EQ(r.Word((4 + conv) * r.n + 1 + steps), 0);  // not reached
  }
  // Status words: flags (grating 1 far above its coarse flag) and inputs.
  EXPECT_EQ(r.Word(15) & 32, 32);
  EXPECT_EQ(r.Word(18) & (128 | 32 | 16), 32);

  // A new table starts the counters again.
  r.Setup();
  c = r.Read();
  EXPECT_EQ(c.pointer, 0);
  EXPECT_EQ(c.enable, 0);
}

TEST(SimulatedBox, EndlessRunCountsDownFromMinusOneWithoutEnd) {
  Rig r;
  r.Ready();
  auto table = r.Setup();
  for (int k = 0; k < r.n; ++k) r.SetSlot(table, k, Coils(FullStep(0)), Coils(FullStep(0)));
  r.SendRings(table);
  r.Start(-1);
  const int32_t c1 = r.Word(8);
  r.Advance(1.0);
  const int32_t c2 = r.Word(8);
  EXPECT_NEAR(c1 - c2, 500, 1);  // the program's rate check: interrupts in one second
  r.Advance(5.0);
  const auto c = r.Read();
  EXPECT_NE(c.enable, 0);
  EXPECT_NEAR(c.pointer, 3000, 1);  // well past one ring
  // Stopping: word 8 <- 0 ends the service at once.
  r.Poke(8, 0);
  r.Advance(1.0);
  EXPECT_EQ(r.Read().pointer, c.pointer);
  EXPECT_EQ(r.Read().enable, 0);
}

// A steady free run served in bulk and the same run served one interrupt at
// a time, step by step with the same calls at the same times: the counters,
// the status words, the rotors and every word of the table agree exactly,
// noise included, and so does the noise drawn afterwards. The steps mix
// calls with a few interrupts due and calls with more than a ring's worth,
// change the status inputs, the light and the station's clock (the sun)
// between them, take word 8 across its wrap among the interrupts a bulk
// service skips and among those it serves, and leave the bulk path (a ring
// slot that moves a motor, lost interrupts) and come back to it. A short
// ring makes the served stretch fall within one second of the sun.
TEST(SimulatedBox, BulkServiceAndPortableConversionMatchServingOneInterruptAtATime) {
  const auto ringSlot = [](Rig& r, int ring, int slot) { return ring * r.n + 1 + slot; };
  const auto laterClock = [](Rig& r, int minutes) {
    const int total = r.clock.hour * 60 + r.clock.minute + minutes;
    r.clock.hour = static_cast<int16_t>(total / 60);
    r.clock.minute = static_cast<int16_t>(total % 60);
    r.clock.secondsSinceMidnight = total * 60.0;
  };
  // 6 s of conversions at 2 ms, word 8 reaching its most negative value
  // after `m` of them and going on from -1.
  const auto wrapAfter = [](Rig& r, int m) {
    r.Poke(8, std::numeric_limits<int32_t>::min() + m);
    const int32_t before = r.Read().pointer;
    r.Advance(6.0);
    const int32_t served = r.Read().pointer - before;
    ASSERT_GT(served, m);
    EXPECT_EQ(r.Word(8), m - served);
  };
  struct Step {
    const char* what;
    std::function<void(Rig&)> act;
  } steps[] = {
      {"the first conversions", [](Rig& r) { r.Advance(0.0031); }},
      {"a few at a time, the clock moving",
       [&](Rig& r) {
         for (int i = 0; i < 30; ++i) {
           laterClock(r, 1);
           r.Advance(0.0007 * i);
         }
       }},
      {"the clock moved, then into the next second",
       [&](Rig& r) {
         const double end = std::floor(r.now) + 1.01;
         laterClock(r, 5);
         r.Advance(end - r.now);
       }},
      {"more than a ring at once", [](Rig& r) { r.Advance(7.3); }},
      {"the clock moved, then several rings",
       [&](Rig& r) {
         laterClock(r, 9);
         r.Advance(3.05);
       }},
      {"the sun last worked out for a later second, then the clock moved",
       [&](Rig& r) {
         const double end = std::floor(r.now) + 8.6;
         r.box->InputVolts(1, end - 0.05);
         laterClock(r, 11);
         r.Advance(end - r.now);
       }},
      {"mains off and rain in the middle",
       [](Rig& r) {
         r.Advance(2.5);
         r.mains = false;
         r.box->SetRain(true);
         r.Advance(4.1);
         r.Advance(0.01);
       }},
      {"mains back, rain stops",
       [](Rig& r) {
         r.mains = true;
         r.box->SetRain(false);
         r.Advance(5.0);
       }},
      {"lamp light",
       [](Rig& r) {
         r.box->SetLight(SimulatedBox::Light::Lamp);
         r.Advance(2.7);
         r.box->SetLight(SimulatedBox::Light::SunSky);
       }},
      {"word 8 wraps among the skipped interrupts", [&](Rig& r) { wrapAfter(r, r.n / 2); }},
      {"word 8 wraps among the served interrupts", [&](Rig& r) { wrapAfter(r, 3000 - r.n / 2); }},
      {"one ring slot moves motor 1",
       [&](Rig& r) {
         const auto other = Coils(FullStep(2));
         r.Poke(ringSlot(r, 1, 5), other[0]);
         r.Poke(ringSlot(r, 2, 5), other[1]);
         r.Advance(3.1);
         r.Advance(0.0104);
       }},
      {"the slot holds the field again",
       [&](Rig& r) {
         const auto same = Coils(FullStep(1));
         r.Poke(ringSlot(r, 1, 5), same[0]);
         r.Poke(ringSlot(r, 2, 5), same[1]);
         r.Advance(4.4);
       }},
      {"the rings written again, motor 1 walking",
       [](Rig& r) {
         std::vector<int32_t> table(static_cast<size_t>(13 * r.n), 0);
         for (int k = 0; k < r.n; ++k)
           r.SetSlot(table, k, Coils(FullStep(k + 2)), Coils(FullStep(3)));
         r.SendRings(table);
         r.Advance(2.6);
       }},
      {"the rings written again, holding",
       [](Rig& r) {
         std::vector<int32_t> table(static_cast<size_t>(13 * r.n), 0);
         for (int k = 0; k < r.n; ++k) r.SetSlot(table, k, Coils(FullStep(2)), Coils(FullStep(3)));
         r.SendRings(table);
         r.Advance(2.6);
       }},
      {"lost interrupts",
       [](Rig& r) {
         r.box->LoseInterrupts(true);
         r.Advance(2.3);
         r.box->LoseInterrupts(false);
         r.Advance(2.3);
       }},
      {"interrupts faster than the conversions, then twice the rate",
       [](Rig& r) {
         r.box->ServiceTooFast(true);
         r.Advance(0.3);
         r.box->ServiceTooFast(false);
         r.box->SetRateFactor(2);
         r.Advance(3.2);
         r.box->SetRateFactor(1);
       }},
      {"EHT tripped",
       [](Rig& r) {
         r.box->TripEHT();
         r.Advance(3.3);
       }},
      {"EHT cycled back on, the run restarted",
       [](Rig& r) {
         r.Latch(6);
         r.Latch(14);
         r.Start(-1);
         r.Advance(2.9);
       }},
  };

  for (const int32_t ringLength : {1000, 100}) {
    // One at a time and with the arithmetic of a machine without SSE2: the
    // slowest way, which the other two must give word for word.
    Rig bulk(7, ringLength), single(7, ringLength);
    single.box->SetBulkService(false);
    single.box->SetPortableConversion(true);
    for (Rig* r : {&bulk, &single}) {
      r->Ready();
      // At 320 nm the PMT sees the sun, so converter 1 follows the clock.
      r->box->SetGratingAngle(1, 1.004 * std::asin(320 * 0.001234));
      r->Place(2, 40.3);
      auto table = r->Setup();
      for (int k = 0; k < r->n; ++k) r->SetSlot(table, k, Coils(FullStep(1)), Coils(FullStep(3)));
      r->SendRings(table);
      r->Start(-1);
    }
    for (const Step& step : steps) {
      step.act(bulk);
      step.act(single);
      const std::string what = std::string(step.what) + ", ring " + std::to_string(ringLength);
      const auto a = bulk.Read(), b = single.Read();
      EXPECT_EQ(a.hw, b.hw) << what;
      EXPECT_EQ(a.enable, b.enable) << what;
      EXPECT_EQ(a.count, b.count) << what;
      EXPECT_EQ(a.overlap, b.overlap) << what;
      EXPECT_EQ(a.pointer, b.pointer) << what;
      EXPECT_EQ(bulk.box->InterruptsServed(), single.box->InterruptsServed()) << what;
      for (int g = 1; g <= 2; ++g) {
        EXPECT_EQ(bulk.box->RotorCycles(g), single.box->RotorCycles(g)) << what << " grating " << g;
      }
      std::vector<int32_t> ta(static_cast<size_t>(13 * bulk.n)), tb(ta.size());
      ASSERT_EQ(bulk.box->ReadTable(ta.data()), single.box->ReadTable(tb.data()));
      const auto differ = std::mismatch(ta.begin(), ta.end(), tb.begin());
      EXPECT_TRUE(differ.first == ta.end())
          << what << ": word " << (differ.first - ta.begin()) + 1 << " is " << *differ.first
          << " in bulk, " << *differ.second << " one by one";
    }
    EXPECT_GT(bulk.box->InterruptsSkipped(), 0) << ringLength;
    EXPECT_EQ(single.box->InterruptsSkipped(), 0) << ringLength;
    // The noise generators stand at the same draw: a read of the data
    // register gives the same words.
    std::array<uint32_t, 8> a{}, b{};
    bulk.Transfer(192, a);
    single.Transfer(192, b);
    EXPECT_EQ(a, b) << ringLength;
  }
}

// The memos of the service (field phases, light, fine flags) against
// working everything out at every interrupt: both motors microstep across
// their flags' edges and back, twice, so the second time round comes from
// the memos, under the sun and then the lamp, grating 1 through the sun's
// cut-off near 310 nm. Every interrupt's status byte, the rotors and every
// word of the rings must agree.
TEST(SimulatedBox, ServiceMemosMatchWorkingEverythingOutAfresh) {
  Rig memo(5), afresh(5);
  afresh.box->SetServiceMemos(false);
  for (Rig* r : {&memo, &afresh}) {
    r->Ready();
    r->Place(1, 280.0);
    r->Place(2, -240.0);
  }

  // Motor 1 (278 to 353 nm) through its fine flag's windows [290.5, 300.5)
  // and [340.5, 350.5), motor 2 through its coarse edge at -254.5 and its
  // window [-259.5, -249.5).
  struct Leg {
    double from1, to1, from2, to2;
    SimulatedBox::Light light;
  };
  const Leg legs[] = {
      {280, 360, -240, -270, SimulatedBox::Light::SunSky},
      {360, 280, -270, -240, SimulatedBox::Light::SunSky},
      {280, 360, -240, -270, SimulatedBox::Light::SunSky},
      {360, 280, -270, -240, SimulatedBox::Light::Lamp},
      {280, 360, -240, -270, SimulatedBox::Light::Lamp},
  };
  constexpr int kEntries = 80 * 160;  // 160 microsteps a cycle of motor 1
  int everSet = 0, everClear = 0;
  for (const Leg& leg : legs) {
    for (Rig* r : {&memo, &afresh}) r->box->SetLight(leg.light);
    for (int first = 0; first < kEntries; first += 1000) {
      const int count = std::min(1000, kEntries - first);
      for (Rig* r : {&memo, &afresh}) {
        auto table = r->Setup();
        for (int k = 0; k < count; ++k) {
          const double f = static_cast<double>(first + k + 1) / kEntries;
          r->SetSlot(table, k, Coils(kTwoPi * (leg.from1 + f * (leg.to1 - leg.from1))),
                     Coils(kTwoPi * (leg.from2 + f * (leg.to2 - leg.from2))));
        }
        r->SendRings(table);
        r->Start(count);
      }
      for (int k = 0; k < count + 2; ++k) {
        memo.Advance(0.002);
        afresh.Advance(0.002);
        ASSERT_EQ(memo.Word(15), afresh.Word(15)) << "entry " << first + k;
        everSet |= memo.Word(15);
        everClear |= ~memo.Word(15);
        ASSERT_EQ(memo.box->RotorCycles(1), afresh.box->RotorCycles(1)) << "entry " << first + k;
        ASSERT_EQ(memo.box->RotorCycles(2), afresh.box->RotorCycles(2)) << "entry " << first + k;
      }
      std::vector<int32_t> ta(static_cast<size_t>(13 * memo.n)), tb(ta.size());
      memo.box->ReadTable(ta.data());
      afresh.box->ReadTable(tb.data());
      const auto differ = std::mismatch(ta.begin(), ta.end(), tb.begin());
      ASSERT_TRUE(differ.first == ta.end())
          << "word " << (differ.first - ta.begin()) + 1 << " after entry " << first;
    }
  }
  // The legs did cross the edges: the fine flags and motor 2's coarse flag
  // were seen on and off (motor 1 stays above its coarse edge).
  EXPECT_EQ(everSet & (128 | 32 | 16 | 8), 128 | 32 | 16 | 8);
  EXPECT_EQ(everClear & (128 | 16 | 8), 128 | 16 | 8);
  EXPECT_NEAR(memo.box->RotorCycles(1), 360, 0.01);
  EXPECT_NEAR(memo.box->RotorCycles(2), -270, 0.01);
}

TEST(SimulatedBox, RotorFollowsFullStepsAndLosesThemOnLargeJumps) {
  struct Case {
    int gratRot;
    int jump;      // full steps per interrupt
    double start;  // rotor cycles, at the field of the first entry's predecessor
    double cyclesAfterTen;
  } cases[] = {
      {-1, 1, 200.125, 2.5},   // the right sense: forwards a quarter cycle per step
      {+1, 1, 199.875, -2.5},  // wrong GratRot: the motor runs backwards
      {-1, 2, 200.125, 0.0},   // half a cycle: the field is opposite, the rotor stays
      {-1, 3, 200.125, -2.5},  // three quarters: the rotor goes the short way, backwards
  };
  for (const Case& c : cases) {
    Rig r;
    r.Ready();
    r.Place(1, c.start);
    r.Place(2, 200.125);
    auto table = r.Setup();
    for (int k = 0; k < r.n; ++k) {
      r.SetSlot(table, k, Coils(FullStep((k + 1) * c.jump), c.gratRot), Coils(FullStep(0)));
    }
    r.SendRings(table);
    r.Start(10);
    r.Advance(0.1);
    ASSERT_EQ(r.Read().pointer, 10);
    EXPECT_NEAR(r.box->RotorCycles(1) - c.start, c.cyclesAfterTen, 1e-9)
        << "GratRot " << c.gratRot << " jump " << c.jump;
  }
}

// Homing exactly as the program does it: park through the interrupt service
// watching word 15, then creep on the coil registers reading the flags.
class Homing {
 public:
  explicit Homing(Rig& r) : r_(r) {}

  std::array<double, 2> Run() {
    Park();
    for (double step : {kTwoPi / 20, kTwoPi / 200}) Creep(step);
    std::array<double, 2> angles;
    for (int g = 0; g < 2; ++g) angles[g] = (std::nearbyint(-250.0) * kTwoPi + psi_[g]) / 5000;
    return angles;
  }
  bool failed = false;

 private:
  static bool CoarseActive(int g, int flags) {
    return g == 0 ? (flags & 32) == 0 : (flags & 8) == 0;
  }
  static bool FineActive(int g, int flags) {
    return g == 0 ? (flags & 128) != 0 : (flags & 16) == 0;
  }

  void Park() {
    const int n = r_.n;
    const int a = -1;  // reverse from 0: R(4*0 - 1)
    const int steps = a - static_cast<int>(std::nearbyint(4 * (-2.1 * 5000) - 1)) + 1;
    auto entry = [&](int k) { return Coils(FullStep((a - k) % 4)); };
    auto table = r_.Setup();
    int filled = 0;
    std::array<bool, 2> held{};
    std::array<std::array<int32_t, 2>, 2> hold{};
    std::array<int, 2> parkedAt{};
    auto refill = [&](int pointer) {
      while (filled < pointer + n) {
        const auto e = entry(filled);
        r_.SetSlot(table, filled % n, held[0] ? hold[0] : e, held[1] ? hold[1] : e);
        ++filled;
      }
      r_.SendRings(table);
    };
    refill(0);
    r_.Start(steps);
    for (int pass = 0; pass < 60000; ++pass) {
      r_.Advance(0.002);  // one conversion
      const auto c = r_.Read();
      const int flags = r_.Word(15);
      const int i = c.pointer - 1;
      for (int g = 0; g < 2; ++g) {
        if (parkedAt[g] != 0 || !CoarseActive(g, flags) || i < 0) continue;
        const int slot = i % n;
        hold[g] = {table[static_cast<size_t>((1 + 2 * g) * n + slot)],
                   table[static_cast<size_t>((2 + 2 * g) * n + slot)]};
        held[g] = true;
        for (int s = 0; s < n; ++s) {
          table[static_cast<size_t>((1 + 2 * g) * n + s)] = hold[g][0];
          table[static_cast<size_t>((2 + 2 * g) * n + s)] = hold[g][1];
        }
        const double x = (hold[g][0] - 2048) / (-1.0 * 1500);
        double phi = std::abs(x - 1) <= 0.001 ? kTwoPi / 4 : std::asin(x);
        if (hold[g][1] - 2048 < 0) phi = kTwoPi / 2 - phi;
        psi_[g] = phi;
        parkedAt[g] = i;
      }
      if (parkedAt[0] != 0 && parkedAt[1] != 0) {
        r_.SendRings(table);
        r_.Poke(8, 0);
        r_.Advance(0.5);
        return;
      }
      if (c.enable == 0) break;
      refill(c.pointer);
    }
    failed = true;
  }

  int ReadFlags() {
    r_.Out(2, 22);
    r_.Out(0, kMotorDrive & 0xBF);
    r_.Out(2, 23);
    r_.Out(2, 22);
    const int status = r_.In(1);
    r_.Out(0, kMotorDrive);
    r_.Out(2, 23);
    r_.Out(2, 22);
    return status;
  }
  void WriteCoils(const std::array<int32_t, 4>& v) {
    for (int j = 0; j < 8; ++j) {
      r_.Out(2, 22);
      r_.Out(0, kMotorDrive | j);
      r_.Out(2, 23);
      r_.Out(2, 22);
      r_.Out(2, 20);
      r_.Out(0, j % 2 == 0 ? (v[j / 2] & 255) : v[j / 2] / 256);
      r_.Out(2, 21);
      r_.Out(2, 20);
    }
    r_.Out(2, 22);
    r_.Out(0, kMotorDrive & 0xF7);
    r_.Out(2, 23);
    r_.Out(2, 22);
    r_.Out(0, kMotorDrive);
    r_.Out(2, 23);
    r_.Out(2, 22);
  }
  void Creep(double step) {
    std::array<int, 2> k{};
    std::array<double, 2> phi{};
    for (;;) {
      const int flags = ReadFlags();
      std::array<bool, 2> done;
      for (int g = 0; g < 2; ++g) {
        done[g] = step > kTwoPi / 100 ? !CoarseActive(g, flags) && FineActive(g, flags)
                                      : !FineActive(g, flags);
      }
      if (done[0] && done[1]) break;
      for (int g = 0; g < 2; ++g) {
        phi[g] = k[g] * step + psi_[g];
        phi[g] -= std::floor(phi[g] / kTwoPi) * kTwoPi;
      }
      const auto m1 = Coils(phi[0]);
      const auto m2 = Coils(phi[1]);
      r_.now += 0.01;  // one step per timer tick
      WriteCoils({m1[0], m1[1], m2[0], m2[1]});
      for (int g = 0; g < 2; ++g) {
        if (!done[g]) ++k[g];
        if (k[g] > 5000) {
          failed = true;
          return;
        }
      }
    }
    psi_ = phi;
  }

  Rig& r_;
  std::array<double, 2> psi_{};
};

TEST(SimulatedBox, HomingTheProgramsWayFindsTheTrueAngle) {
  for (uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
    Rig r(seed);
    r.Ready();
    Homing homing(r);
    const auto angles = homing.Run();
    ASSERT_FALSE(homing.failed) << "seed " << seed;
    for (int g = 1; g <= 2; ++g) {
      // Within a hundredth of a motor cycle, far less than a step.
      EXPECT_NEAR(angles[g - 1], r.box->GratingAngle(g), 0.01 * kTwoPi / 5000)
          << "seed " << seed << " grating " << g;
      EXPECT_NEAR(r.box->RotorCycles(g), r.box->FineEdge(g), 0.01);
    }
  }
}

TEST(SimulatedBox, HiddenFlagsAreNeverSeen) {
  struct Case {
    bool hideCoarse;
    int grating;
  } cases[] = {{true, 1}, {true, 2}, {false, 1}, {false, 2}};
  for (const Case& c : cases) {
    Rig r;
    r.Ready();
    if (c.hideCoarse) {
      r.box->HideCoarseFlag(c.grating);
    } else {
      r.box->HideFineFlag(c.grating);
    }
    Homing homing(r);
    homing.Run();
    EXPECT_TRUE(homing.failed) << c.hideCoarse << " " << c.grating;
  }
}

TEST(SimulatedBox, AHiddenFlagIsGoneFromTheNextRead) {
  Rig r;
  r.Ready();
  // Both rotors just below their coarse edges, inside a fine window: all
  // four flags active (coarse 1 clears bit 5, fine 1 sets bit 7, coarse 2
  // clears bit 3, fine 2 clears bit 4).
  for (int g = 1; g <= 2; ++g)
    r.box->SetGratingAngle(g, (r.box->CoarseEdge(g) - 0.01) * kTwoPi / 5000);
  EXPECT_EQ(r.Flags(), 128);
  struct Step {
    bool coarse;
    int grating;
    int flags;
  } steps[] = {{true, 1, 128 | 32}, {false, 1, 32}, {true, 2, 32 | 8}, {false, 2, 32 | 16 | 8}};
  for (const Step& s : steps) {
    if (s.coarse) {
      r.box->HideCoarseFlag(s.grating);
    } else {
      r.box->HideFineFlag(s.grating);
    }
    EXPECT_EQ(r.Flags(), s.flags) << (s.coarse ? "coarse " : "fine ") << s.grating;
  }
}

TEST(SimulatedBox, EhtFollowsEnableAndStaysOffAfterATripUntilCycled) {
  Rig r;
  r.Ready();
  auto table = r.Setup();
  for (int k = 0; k < r.n; ++k) r.SetSlot(table, k, Coils(FullStep(0)), Coils(FullStep(0)));
  r.SendRings(table);
  auto status24 = [&] {
    r.Start(1);
    r.Advance(0.01);
    return r.Word(18);
  };
  auto ehtMonitor = [&] { return Volts(r.Word(6 * r.n + 1 + (r.Read().pointer - 1) % r.n)); };
  EXPECT_TRUE(r.box->EHTOn());
  EXPECT_EQ(status24() & 128, 0);
  EXPECT_NEAR(ehtMonitor(), 1000.0 / 198, 0.03);

  struct Step {
    const char* what;
    int latch;  // -1: trip instead of a latch
    bool on;
  } steps[] = {{"enable 0", 6, false},        {"enable 1", 14, true}, {"trip", -1, false},
               {"enable 1 again", 14, false}, {"enable 0", 6, false}, {"enable 1", 14, true}};
  for (const Step& s : steps) {
    if (s.latch < 0) {
      r.box->TripEHT();
    } else {
      r.Latch(s.latch);
    }
    EXPECT_EQ(r.box->EHTOn(), s.on) << s.what;
    EXPECT_EQ((status24() & 128) == 0, s.on) << s.what;
    EXPECT_NEAR(ehtMonitor(), s.on ? 1000.0 / 198 : 0.0, 0.03) << s.what;
  }
}

TEST(SimulatedBox, RainAndMainsBitsInStatus24) {
  struct Case {
    bool mains, rain;
    int bits;
  } cases[] = {{true, false, 32}, {false, false, 0}, {true, true, 48}, {false, true, 16}};
  for (const Case& c : cases) {
    Rig r;
    r.Ready();
    auto table = r.Setup();
    for (int k = 0; k < r.n; ++k) r.SetSlot(table, k, Coils(FullStep(0)), Coils(FullStep(0)));
    r.SendRings(table);
    r.mains = c.mains;
    r.box->SetRain(c.rain);
    r.Start(1);
    r.Advance(0.01);
    EXPECT_EQ(r.Word(18) & (32 | 16), c.bits);
    EXPECT_EQ(r.In(1) & (32 | 16), c.bits);  // the normal status read shows the same
  }
}

TEST(SimulatedBox, OpenSequenceFaults) {
  struct Case {
    const char* what;
    std::function<void(SimulatedBox&)> fault;
    int16_t address, irq;
    bool opens, attaches;
    int32_t ring;
  } cases[] = {
      {"none", [](SimulatedBox&) {}, 888, 7, true, true, 1000},
      {"open fails", [](SimulatedBox& b) { b.FailOpen(true); }, 888, 7, false, false, 0},
      {"attach fails", [](SimulatedBox& b) { b.FailAttach(true); }, 888, 7, true, false, 1000},
      {"wrong address", [](SimulatedBox&) {}, 0x278, 7, true, false, 1000},
      {"wrong irq", [](SimulatedBox&) {}, 888, 5, true, false, 1000},
      {"ring length 0", [](SimulatedBox& b) { b.ZeroRingLength(true); }, 888, 7, true, true, 0},
  };
  for (const Case& c : cases) {
    Rig r;
    c.fault(*r.box);
    r.box->PutOpen(0);
    r.box->PutOpen(1);
    EXPECT_EQ(r.box->GetOpen() != 0, c.opens) << c.what;
    int16_t address = c.address, irq = c.irq;
    EXPECT_EQ(r.box->AttachPort(address, irq) == 1, c.attaches) << c.what;
    int32_t ring = -5;
    const int16_t ok = r.box->GetRingLength(ring);
    if (c.opens) {
      EXPECT_EQ(ok, 1) << c.what;
      EXPECT_EQ(ring, c.ring) << c.what;
    }
  }
}

TEST(SimulatedBox, ServiceFaultsShowInTheCounters) {
  struct Case {
    const char* what;
    std::function<void(SimulatedBox&)> fault;
    int servedLow, servedHigh;  // in 0.2 s with 2 ms conversions
    bool overlap;
  } cases[] = {
      {"none", [](SimulatedBox&) {}, 99, 101, false},
      {"lost interrupts", [](SimulatedBox& b) { b.LoseInterrupts(true); }, 97, 99, true},
      {"stopped service", [](SimulatedBox& b) { b.StopService(true); }, 0, 0, false},
      {"too fast", [](SimulatedBox& b) { b.ServiceTooFast(true); }, 1990, 2010, false},
      {"rate x2", [](SimulatedBox& b) { b.SetRateFactor(2); }, 199, 201, false},
  };
  for (const Case& c : cases) {
    Rig r;
    r.Ready();
    auto table = r.Setup();
    for (int k = 0; k < r.n; ++k) r.SetSlot(table, k, Coils(FullStep(0)), Coils(FullStep(0)));
    r.SendRings(table);
    c.fault(*r.box);
    r.Start(100000);
    r.Advance(0.2);
    const auto counters = r.Read();
    EXPECT_GE(counters.pointer, c.servedLow) << c.what;
    EXPECT_LE(counters.pointer, c.servedHigh) << c.what;
    EXPECT_EQ(counters.overlap != 0, c.overlap) << c.what;
    EXPECT_EQ(counters.enable, 100000 - counters.pointer) << c.what;
    // A new table setup clears the run's counters, the lost count too.
    r.Setup();
    EXPECT_EQ(r.Read().overlap, 0) << c.what;
    EXPECT_EQ(r.Read().pointer, 0) << c.what;
  }
}

TEST(SimulatedBox, PmtSignalFollowsSourceWavelengthAndSun) {
  Rig r;
  r.Ready();
  auto at = [&](double nm) {
    r.box->SetGratingAngle(1, 1.004 * std::asin(nm * 0.001234));
    return r.box->InputVolts(1, r.now);
  };
  // Midday in summer at the site: steep rise from 280 to 320 nm, volts at 320.
  const double dark = 0.010;
  const double v280 = at(280) - dark, v300 = at(300) - dark, v320 = at(320) - dark;
  EXPECT_LT(v280, 0.001);
  EXPECT_GT(v300, 5 * v280);
  EXPECT_GT(v320, 5 * v300);
  EXPECT_GT(v320, 0.5);
  // Night: dark level only.
  r.clock = {2026, 1, 15, 1, 0, 0, 3600.0};
  r.Advance(2.0);
  EXPECT_NEAR(at(320), 0.010, 1e-6);
  r.box->SetLight(SimulatedBox::Light::Lamp);
  EXPECT_GT(at(300), 0.1);
  EXPECT_GT(at(400), at(300));
  r.box->SetLight(SimulatedBox::Light::Dark);
  EXPECT_NEAR(at(400), 0.010, 1e-6);
  r.Latch(6);  // EHT off
  EXPECT_LT(at(400), 0.001);
}

TEST(SimulatedBox, SimulationServesTheBoxAsTheVirtualClockMoves) {
  Simulation sim({2026, 1, 15, 12, 0, 0}, "/tmp", SimulatedBox::Config::Defaults());
  ASSERT_NE(sim.box(), nullptr);
  Zelkor& d = sim.driver();
  d.PutOpen(1);
  int16_t address = 888, irq = 7;
  ASSERT_EQ(d.AttachPort(address, irq), 1);
  int32_t n = 0;
  d.GetRingLength(n);
  auto port = [&](int offset, int value) {
    int16_t a = static_cast<int16_t>(888 + offset);
    d.WritePort(a, static_cast<int16_t>(value));
  };
  for (int v : {0, 6}) {
    port(2, 30);
    port(0, v);
    port(2, 31);
    port(2, 30);
  }
  std::vector<int32_t> table(static_cast<size_t>(13 * n), 0);
  table[7] = -1;
  d.WriteTable(table.data(), 8, 13 * n);
  port(2, 0);
  port(2, 16);
  sim.station().Advance(1.0);
  EXPECT_NEAR(static_cast<double>(sim.box()->InterruptsServed()), 250, 1);  // 4 ms power-up rate
  EXPECT_TRUE(sim.station().ACLineStatus() != 0);
}

}  // namespace
}  // namespace uv
