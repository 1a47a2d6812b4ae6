// The shared block and the interrupt service behind the ppdev driver: peeks,
// pokes and table copies reach the service's block, the interrupts counted
// by the kernel since the last wake-up are one service (the ones before the
// newest lost), and the program's copies are whole while the service thread
// runs beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ppdev/PpdevDriver.h"
#include "sim/FakePpdev.h"

namespace uv {
namespace {

constexpr const char* kDevice = "/dev/parport0";
constexpr int32_t kWords = 13 * PpdevDriver::kRingLength;

struct Rig {
  explicit Rig(bool thread = false) {
    ppdev.AddDevice(kDevice);
    PpdevDriver::Options options;
    options.serviceThread = thread;
    options.pollTimeoutMs = 5;
    driver = std::make_unique<PpdevDriver>(
        ppdev, options, [this](const std::string& text) { said.push_back(text); });
    driver->PutOpen(1);
    int16_t address = 888, irq = 7;
    driver->AttachPort(address, irq);
  }
  // A table setup as the program makes it: words 8 .. 13 n, word 8 =
  // count; then the port handed to the service (control 0, then 16).
  void Setup(int32_t count, bool handOver = true) {
    std::vector<int32_t> table(kWords, 0);
    table[7] = count;
    table[8] = 1;
    table[15] = 192;
    EXPECT_EQ(driver->WriteTable(table.data(), 8, kWords), kWords - 7);
    if (handOver) {
      Control(0);
      Control(16);
    }
  }
  void Control(int16_t value) {
    int16_t control = 890;
    driver->WritePort(control, value);
  }
  ServiceCounters Counters() {
    ServiceCounters c;
    driver->ReadCounters(c.hwCounter, c.intEnable, c.intCount, c.intOverlap, c.ringPointer);
    return c;
  }
  FakePpdev ppdev;
  std::vector<std::string> said;
  std::unique_ptr<PpdevDriver> driver;
};

TEST(PpdevService, PeeksPokesAndTableCopiesReachTheServicesBlock) {
  Rig rig;
  const int32_t at = rig.driver->SharedAddress();
  ASSERT_NE(at, 0);
  rig.driver->PokeShared(at, 4 * 7, -1);
  rig.driver->PokeShared(at, 4 * (kWords - 1), 1234);
  EXPECT_EQ(rig.driver->PeekShared(at, 4 * 7), -1);
  EXPECT_EQ(rig.driver->PeekShared(at, 4 * (kWords - 1)), 1234);
  // Outside the block, or at another address: nothing.
  rig.driver->PokeShared(at, 4 * kWords, 5);
  rig.driver->PokeShared(at + 4, 0, 5);
  rig.driver->PokeShared(at, -4, 5);
  EXPECT_EQ(rig.driver->PeekShared(at, 4 * kWords), 0);
  EXPECT_EQ(rig.driver->PeekShared(at + 4, 4 * 7), 0);
  EXPECT_EQ(rig.driver->PeekShared(at, -4), 0);

  // Table words first..last (from 1), clipped to the block.
  std::vector<int32_t> table(kWords + 10);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<int32_t>(i + 1);
  EXPECT_EQ(rig.driver->WriteTable(table.data(), 1001, 1003), 3);
  EXPECT_EQ(rig.driver->WriteTable(table.data(), -5, 2), 2);
  EXPECT_EQ(rig.driver->WriteTable(table.data(), kWords - 1, kWords + 10), 2);
  EXPECT_EQ(rig.driver->WriteTable(table.data(), 9, 8), 0);
  std::vector<int32_t> copy(kWords, -7);
  EXPECT_EQ(rig.driver->ReadTable(copy.data()), kWords);
  const std::vector<std::pair<int, int32_t>> words = {
      {1, 1},          {2, 2},       {3, 0},    {8, -1},         {1000, 0},
      {1001, 1001},    {1003, 1003}, {1004, 0}, {kWords - 2, 0}, {kWords - 1, kWords - 1},
      {kWords, kWords}};
  for (const auto& [word, value] : words) EXPECT_EQ(copy[word - 1], value) << word;

  rig.driver->PutOpen(0);
  EXPECT_EQ(rig.driver->SharedAddress(), 0);
  EXPECT_EQ(rig.driver->PeekShared(at, 0), 0);
  EXPECT_EQ(rig.driver->ReadTable(copy.data()), 0);
  EXPECT_EQ(rig.driver->WriteTable(table.data(), 1, 2), 0);
}

TEST(PpdevService, TheInterruptsSinceTheLastWakeUpAreOneServiceAndTheRestAreLost) {
  struct Case {
    const char* what;
    int32_t count;            // word 8 of the setup
    std::vector<int> raised;  // before each ServicePending
    ServiceCounters after;    // hw, enable, count, overlap, pointer
  };
  const Case cases[] = {
      {"one at a time", 5, {1, 1, 1}, {3, 2, 3, 0, 3}},
      {"three at once", 5, {3}, {3, 4, 1, 2, 1}},
      {"mixed", 5, {2, 0, 1, 4}, {7, 2, 3, 4, 3}},
      {"to the end and past it", 2, {1, 1, 1}, {3, 0, 2, 0, 2}},
      {"stopped", 0, {2, 1}, {3, 0, 0, 0, 0}},
      {"endless", -1, {1, 1}, {2, -1, 2, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Setup(c.count);
    for (int raised : c.raised) {
      for (int i = 0; i < raised; ++i) rig.ppdev.InterruptRaised();
      EXPECT_EQ(rig.driver->ServicePending(), raised);
      EXPECT_EQ(rig.ppdev.Pending(), 0);
    }
    const ServiceCounters got = rig.Counters();
    EXPECT_EQ(got.hwCounter, c.after.hwCounter);
    EXPECT_EQ(got.intEnable, c.after.intEnable);
    EXPECT_EQ(got.intCount, c.after.intCount);
    EXPECT_EQ(got.intOverlap, c.after.intOverlap);
    EXPECT_EQ(got.ringPointer, c.after.ringPointer);
    EXPECT_EQ(rig.driver->PeekShared(rig.driver->SharedAddress(), 4 * 12), c.after.intCount);

    // Rings handed over keep the run's counters; a new setup starts the
    // run's again, and the ones since the open go on.
    std::vector<int32_t> rings(kWords, 0);
    rig.driver->WriteTable(rings.data(), 1001, 5000);
    EXPECT_EQ(rig.Counters().ringPointer, c.after.ringPointer);
    EXPECT_EQ(rig.Counters().intOverlap, c.after.intOverlap);
    rig.Setup(0);
    const ServiceCounters fresh = rig.Counters();
    EXPECT_EQ(fresh.ringPointer, 0);
    EXPECT_EQ(fresh.intOverlap, 0);
    EXPECT_EQ(fresh.intEnable, 0);
    EXPECT_EQ(fresh.hwCounter, c.after.hwCounter);
    EXPECT_EQ(fresh.intCount, c.after.intCount);
  }
}

// The kernel keeps the port's interrupt on while it is claimed; the service
// runs only while the program has handed the port over, as on a PC's port.
TEST(PpdevService, InterruptsAreServedOnlyWhileTheProgramHasHandedThePortOver) {
  Rig rig;
  rig.Setup(-1, false);
  struct Step {
    std::vector<int16_t> controls;  // the program's writes before the interrupt
    int32_t served;                 // IntCount after it
  };
  const Step steps[] = {
      {{}, 0},           // not handed over yet
      {{0, 16}, 1},      // handed over
      {{}, 2},           // still
      {{30}, 2},         // taken back for a latch
      {{16}, 2},         // 16 alone does not hand it over
      {{0, 28, 16}, 2},  // nor 16 after anything but 0
      {{0, 16}, 3},
  };
  for (const Step& s : steps) {
    for (int16_t v : s.controls) rig.Control(v);
    rig.ppdev.InterruptRaised();
    EXPECT_EQ(rig.driver->ServicePending(), 1);
    EXPECT_EQ(rig.Counters().intCount, s.served);
  }
}

TEST(PpdevService, InterruptsComeOnlyToAClaimedPortAndAFreshOpenCountsAgain) {
  Rig rig;
  rig.Setup(-1);
  rig.ppdev.InterruptRaised();
  rig.driver->PutOpen(0);
  rig.ppdev.InterruptRaised();  // nobody has the port: nobody is told
  EXPECT_EQ(rig.driver->ServicePending(), 0);
  rig.driver->PutOpen(1);
  EXPECT_EQ(rig.ppdev.Pending(), 0);
  EXPECT_EQ(rig.driver->ServicePending(), 0);
  const ServiceCounters c = rig.Counters();
  EXPECT_EQ(c.hwCounter, 0);
  EXPECT_EQ(c.intCount, 0);
  EXPECT_EQ(c.intEnable, 0);  // a fresh block
}

// Every copy the program takes is of the block between two services, never
// in the middle of one: in each, the interrupts served and the ones left
// add up to the run's count.
TEST(PpdevService, TheProgramsCopiesAreWholeWhileTheServiceThreadRuns) {
  Rig rig(true);
  constexpr int32_t kRun = 3000;
  rig.Setup(kRun);
  std::atomic<bool> done{false};
  std::thread hardware([&rig, &done] {
    while (!done) {
      rig.ppdev.InterruptRaised();
      std::this_thread::yield();
    }
  });
  // A safety net only: the run ends long before on any machine.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::vector<int32_t> table(kWords);
  int torn = 0;
  ServiceCounters c;
  do {
    c = rig.Counters();
    if (c.ringPointer + c.intEnable != kRun) ++torn;
    rig.driver->ReadTable(table.data());
    if (table[12] + table[7] != kRun) ++torn;
  } while (c.intEnable != 0 && std::chrono::steady_clock::now() < giveUp);
  done = true;
  hardware.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(c.intEnable, 0);
  EXPECT_EQ(c.ringPointer, kRun);
  EXPECT_EQ(c.intCount, kRun);
  EXPECT_GE(c.hwCounter, kRun);
  rig.driver->PutOpen(0);
  EXPECT_EQ(rig.ppdev.OpenFiles(), 0);
}

}  // namespace
}  // namespace uv
