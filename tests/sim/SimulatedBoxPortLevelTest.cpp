// The simulated box at the port level, with the driver's interrupt service
// serving it from the box's interrupt line, against the box's own service on
// a twin of the same seed; and the faults the port-level box finds in the
// traffic it sees. The program's side (power-up, converter programming, the
// table and the start of the service) is written out here as register
// sequences, as in SimulatedBoxTest.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/InterruptService.h"
#include "driver/PortAccess.h"
#include "sim/SimulatedBox.h"
#include "support/BoxPortTraffic.h"

namespace uv {
namespace {

using Fault = SimulatedBox::PortFault;

const double kTwoPi = 8 * std::atan(1.0);
constexpr uint32_t kProgramCommand = (1u << 25) + (1u << 21) + (1u << 15) + 625;  // 2 ms
constexpr double kPeriod = 0.002;
constexpr int kMotorDrive = 16 * 2 + 72;
// Logic power, DSYNC high and the EHT on.
constexpr int kControlLatch = 2 + 4 + 8;

uint32_t Bit(int k) { return 1u << (k - 1); }

// Coil values for an electrical phase, sine coil signed by GratRot.
std::array<int32_t, 2> Coils(double phase, int gratRot = -1) {
  return {static_cast<int32_t>(std::nearbyint(1500 * std::sin(phase))) * gratRot + 2048,
          static_cast<int32_t>(std::nearbyint(1500 * std::cos(phase))) + 2048};
}

// One box driven the program's way: through the box's own interrupt service,
// or at the port level with the interrupt service on its interrupt line.
// Every program access to the port takes a microsecond and first lets the
// box serve what has fallen due, as the driver's operations do.
class BoxRig : public PortAccess {
 public:
  BoxRig(bool portLevel, int32_t ringLength,
         SimulatedBox::Light light = SimulatedBox::Light::SunSky, uint64_t seed = 7)
      : n(ringLength), portLevel_(portLevel), service_(*this) {
    SimulatedBox::Config config = SimulatedBox::Config::Defaults();
    config.seed = seed;
    config.ringLength = ringLength;
    config.light = light;
    box = std::make_unique<SimulatedBox>(
        config, [this] { return now; }, [this] { return clock; }, [] { return true; });
  }

  double now = 0;
  ClockReading clock{2026, 6, 21, 12, 0, 0, 12 * 3600.0};
  std::unique_ptr<SimulatedBox> box;
  int32_t n;
  int shadow = 0;
  // Interrupts the line raised while word 8 was 0: the service counts them
  // in HwCounter, where the box's own service raises none.
  int32_t idleRaised = 0;
  // The service on the line; unset, the line only counts in `pending`.
  bool serveOnLine = true;
  int32_t pending = 0;
  // Service writes that never reach the port.
  std::function<bool(int offset, uint8_t value)> drop;

  // --- the service's port ---
  uint8_t Read(int offset) override { return box->PortLevelRead(offset); }
  void Write(int offset, uint8_t value) override {
    if (drop && drop(offset, value)) return;
    box->PortLevelWrite(offset, value);
  }

  InterruptService& Service() { return service_; }

  void Open() {
    if (portLevel_) {
      box->SetPortLevel(true);
      service_.Attach(n);
      box->OnInterruptLine([this] {
        if (!serveOnLine) {
          ++pending;
          return;
        }
        if (service_.Shared()[7] == 0) ++idleRaised;
        service_.Serve();
      });
      return;
    }
    box->PutOpen(1);
    int16_t address = 888, irq = 7;
    ASSERT_EQ(box->AttachPort(address, irq), 1);
    int32_t length = 0;
    ASSERT_EQ(box->GetRingLength(length), 1);
    ASSERT_EQ(length, n);
    base_ = box->SharedAddress();
  }
  int In(int offset) {
    now += 1e-6;
    if (portLevel_) {
      box->ServeTo(now);
      return box->PortLevelRead(offset);
    }
    int16_t address = static_cast<int16_t>(888 + offset);
    return box->ReadPort(address);
  }
  void Out(int offset, int value) {
    now += 1e-6;
    if (portLevel_) {
      box->ServeTo(now);
      box->PortLevelWrite(offset, static_cast<uint8_t>(value & 0xFF));
      return;
    }
    int16_t address = static_cast<int16_t>(888 + offset);
    box->WritePort(address, static_cast<int16_t>(value));
  }
  void Advance(double seconds) {
    now += seconds;
    box->ServeTo(now);
  }

  void Latch(int value) { testing::BoxLatch(*this, value); }
  void Transfer(int value, std::array<uint32_t, 8>& data) {
    testing::BoxTransfer(*this, value, data);
  }
  void WaitCycle() {
    while ((In(1) & 64) != 0) {
    }
    while ((In(1) & 64) == 0) {
    }
  }
  // Power-up, the converters programmed at 2 ms and read back: the port
  // left with the converters driving the data lines, as the program leaves
  // it before its first free run.
  void Ready() {
    Open();
    for (int latch : {0, 6, 2, kControlLatch}) Latch(latch);
    std::array<uint32_t, 8> data;
    data.fill(kProgramCommand);
    WaitCycle();
    Transfer(0x64, data);
    WaitCycle();
    Transfer(0xE4, data);
  }

  // --- the table, as the driver's operations reach it ---
  void WriteTable(const std::vector<int32_t>& table, int32_t first, int32_t last) {
    if (!portLevel_) {
      box->WriteTable(table.data(), first, last);
      return;
    }
    box->ServeTo(now);
    std::copy(table.begin() + (first - 1), table.begin() + last, service_.Shared() + (first - 1));
    service_.TableWritten(first, last);
  }
  void Poke(int word, int32_t value) {
    if (!portLevel_) {
      box->PokeShared(base_, 4 * (word - 1), value);
      return;
    }
    box->ServeTo(now);
    service_.Shared()[word - 1] = value;
  }
  std::vector<int32_t> Table() {
    std::vector<int32_t> words(static_cast<size_t>(13 * n));
    if (portLevel_) {
      std::copy(service_.Shared(), service_.Shared() + 13 * n, words.begin());
    } else {
      box->ReadTable(words.data());
    }
    return words;
  }
  ServiceCounters Counters() {
    if (portLevel_) return service_.Counters();
    ServiceCounters c;
    box->ReadCounters(c.hwCounter, c.intEnable, c.intCount, c.intOverlap, c.ringPointer);
    return c;
  }

  // A fresh table with the program's header and these rings, then the
  // service started for `count` interrupts the program's way.
  void Run(int32_t count, const std::function<std::array<int32_t, 4>(int slot)>& rings,
           int32_t instruction = 192, int32_t drive = kMotorDrive, int32_t latch = kControlLatch) {
    std::vector<int32_t> table(static_cast<size_t>(13 * n), 0);
    table[8] = 1;
    table[13] = drive;
    table[14] = -1;
    table[15] = instruction;
    table[16] = latch;
    table[17] = -1;
    Poke(8, 0);
    WriteTable(table, 8, 13 * n);
    for (int slot = 0; slot < n; ++slot) {
      const auto values = rings(slot);
      for (int r = 0; r < 4; ++r) table[static_cast<size_t>((r + 1) * n + slot)] = values[r];
    }
    WriteTable(table, n + 1, 5 * n);
    Poke(8, count);
    now += 0.1;
    In(2);
    Out(2, 0);
    Out(2, 16);
  }

 private:
  bool portLevel_;
  InterruptService service_;
  int32_t base_ = 0;
};

// Motor 1 forwards and motor 2 backwards one sixteenth of a cycle a slot.
std::array<int32_t, 4> Moving(int slot) {
  const double phase = kTwoPi * (slot + 1) / 16;
  const auto m1 = Coils(phase);
  const auto m2 = Coils(-phase);
  return {m1[0], m1[1], m2[0], m2[1]};
}
// Both motors held at one full step: the free run between measurements.
std::array<int32_t, 4> Holding(int) {
  const auto m = Coils(kTwoPi / 8);
  return {m[0], m[1], m[0], m[1]};
}

struct Stage {
  int32_t count;  // -1: endless
  bool moving;
  double step;  // seconds of each ServeTo
  int steps;
};

struct TwinCase {
  const char* name;
  int32_t ringLength;
  SimulatedBox::Light light;
  std::vector<Stage> stages;
};

// The twins run the same script with the same seed; everything the service
// writes and everything it moves is the same, noise included.
TEST(SimulatedBoxPortLevel, ServiceOnTheLineFillsTheTableAsTheBoxsOwnServiceDoes) {
  const std::vector<TwinCase> cases = {
      {"counted run moving both motors", 64, SimulatedBox::Light::SunSky, {{200, true, 0.01, 50}}},
      {"counted run on rings just past the header",
       18,
       SimulatedBox::Light::Lamp,
       {{50, true, 0.003, 40}}},
      // Served in bulk by the box's own service, most interrupts skipped.
      {"endless free run in one long step", 64, SimulatedBox::Light::SunSky, {{-1, false, 3.0, 1}}},
      {"endless free run in short steps",
       100,
       SimulatedBox::Light::Lamp,
       {{-1, false, 0.003, 300}}},
      // The second run is set up while the port is still in interrupt mode.
      {"a counted run, then a free run",
       64,
       SimulatedBox::Light::SunSky,
       {{40, true, 0.01, 20}, {-1, false, 0.25, 8}}},
  };
  for (const TwinCase& c : cases) {
    SCOPED_TRACE(c.name);
    BoxRig own(false, c.ringLength, c.light);
    BoxRig line(true, c.ringLength, c.light);
    for (BoxRig* rig : {&own, &line}) {
      // Grating 1 on the sun's ozone edge near 320 nm, where the light
      // changes with every step; grating 2 three cycles above its fine flag,
      // walking back through both flags' edges.
      rig->box->SetGratingAngle(1, 1.004 * std::asin(320 * 0.001234));
      rig->box->SetGratingAngle(2, (rig->box->FineEdge(2) + 3.1) * kTwoPi / 5000);
      rig->Ready();
      for (const Stage& run : c.stages) {
        rig->Run(run.count, run.moving ? Moving : Holding);
        for (int k = 0; k < run.steps; ++k) rig->Advance(run.step);
      }
    }
    const ServiceCounters a = own.Counters(), b = line.Counters();
    EXPECT_EQ(b.hwCounter, a.hwCounter + line.idleRaised);
    EXPECT_EQ(b.intEnable, a.intEnable);
    EXPECT_EQ(b.intCount, a.intCount);
    EXPECT_EQ(b.intOverlap, a.intOverlap);
    EXPECT_EQ(b.ringPointer, a.ringPointer);
    EXPECT_GT(b.intCount, c.ringLength);
    const std::vector<int32_t> ta = own.Table(), tb = line.Table();
    int differing = 0;
    for (size_t w = 0; w < ta.size(); ++w) {
      if (ta[w] != tb[w] && ++differing <= 5) {
        ADD_FAILURE() << "word " << w + 1 << ": " << ta[w] << " by the box, " << tb[w]
                      << " on the line";
      }
    }
    EXPECT_EQ(differing, 0);
    for (int g : {1, 2}) EXPECT_EQ(line.box->RotorCycles(g), own.box->RotorCycles(g)) << g;
    EXPECT_EQ(line.box->OutputRegister() & ~1, own.box->OutputRegister() & ~1);
    EXPECT_TRUE(line.box->InterruptMode());
    EXPECT_EQ(line.box->InterruptsRaised(), b.hwCounter);
    for (BoxRig* rig : {&own, &line}) {
      EXPECT_EQ(rig->box->ProtocolFaults(), 0)
          << ::testing::PrintToString(rig->box->ProtocolFaultNotes());
    }
  }
}

// A service with nothing to do touches nothing; the program's own traffic
// takes the port back and the line goes quiet.
TEST(SimulatedBoxPortLevel, LineRaisesOnlyInInterruptModeAndTheProgramTakesThePortBack) {
  BoxRig rig(true, 64);
  rig.Ready();
  rig.Advance(0.1);
  EXPECT_EQ(rig.box->InterruptsRaised(), 0);  // not handed over yet

  rig.Run(10, Moving);
  rig.Advance(0.1);
  // 50 conversions: 10 served, the rest only counted as raised.
  EXPECT_EQ(rig.Service().Counters().intCount, 10);
  EXPECT_NEAR(static_cast<double>(rig.box->InterruptsRaised()), 50, 1);
  EXPECT_EQ(rig.Service().Counters().hwCounter, rig.box->InterruptsRaised());
  EXPECT_TRUE(rig.box->InterruptMode());

  const int64_t raised = rig.box->InterruptsRaised();
  rig.Latch(kControlLatch);
  EXPECT_FALSE(rig.box->InterruptMode());
  rig.Advance(0.1);
  EXPECT_EQ(rig.box->InterruptsRaised(), raised);
  EXPECT_EQ(rig.box->ProtocolFaults(), 0);
}

// Each fault made once: found once, of its own kind, and nothing else.
TEST(SimulatedBoxPortLevel, ProtocolFaultsAreFoundOnceEach) {
  struct FaultCase {
    const char* name;
    Fault kind;
    std::function<void(BoxRig&)> make;
  };
  const auto oneInterrupt = [](int32_t instruction, int32_t drive, int32_t latch) {
    return [=](BoxRig& r) {
      r.Run(1, Moving, instruction, drive, latch);
      r.Advance(0.01);
    };
  };
  const std::vector<FaultCase> cases = {
      {"the command register's read instead of the data register's", Fault::Instruction,
       oneInterrupt(0xE4, kMotorDrive, kControlLatch)},
      {"a motor drive word without the load bit", Fault::MotorDrive,
       oneInterrupt(192, kMotorDrive & ~8, kControlLatch)},
      {"a control latch word with the EHT off", Fault::ControlLatch,
       oneInterrupt(192, kMotorDrive, kControlLatch & ~8)},
      {"a service that does not hand the port back", Fault::Handback,
       [](BoxRig& r) {
         r.drop = [](int offset, uint8_t value) { return offset == 2 && value == 16; };
         r.Run(1, Moving);
         r.Advance(0.01);
       }},
      {"a write clock while the converters drive", Fault::ConvertersDrive,
       [](BoxRig& r) {
         // The program's read left bit 0 set; a transfer that forgets to
         // clear it.
         r.Out(2, 28);
         for (int i = 0; i < 8; ++i) {
           r.Out(0, 0);
           r.Out(2, 29);
           r.Out(2, 28);
         }
       }},
      {"a read clock while the port drives", Fault::PortDrives,
       [](BoxRig& r) {
         r.Latch(kControlLatch);
         r.Out(2, 28);
         for (int i = 8; i >= 1; --i) {
           r.Out(0, (0xE4 & Bit(i)) != 0 ? 255 : 0);
           r.Out(2, 29);
           r.Out(2, 28);
         }
         r.Out(2, 60);
         for (int k = 0; k < 32; ++k) {
           r.Out(2, 61);
           r.In(0);
           r.Out(2, 60);
         }
       }},
      {"a service that reads after data-ready ended", Fault::LateRead,
       [](BoxRig& r) {
         r.serveOnLine = false;
         r.Run(1, Moving);
         while (r.pending == 0) r.Advance(kPeriod / 8);
         r.now += kPeriod / 2;
         r.Service().Serve(r.pending);
       }},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    BoxRig rig(true, 64);
    rig.Ready();
    ASSERT_EQ(rig.box->ProtocolFaults(), 0);
    c.make(rig);
    EXPECT_EQ(rig.box->ProtocolFaults(c.kind), 1);
    EXPECT_EQ(rig.box->ProtocolFaults(), 1)
        << ::testing::PrintToString(rig.box->ProtocolFaultNotes());
    ASSERT_EQ(rig.box->ProtocolFaultNotes().size(), 1u);
    EXPECT_FALSE(rig.box->ProtocolFaultNotes()[0].empty());
  }
}

}  // namespace
}  // namespace uv
