// The ppdev driver's own interrupt service against the simulated box at the
// port level: whole runs in virtual time file the same records as the box's
// built-in service, byte for byte, and on the real clock the service thread
// serves a counted run from poll() without losing an interrupt.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sim/PpdevRigs.h"
#include "sim/Simulation.h"
#include "support/TempDir.h"

namespace uv {
namespace {

using testing::TempDir;

// About two minutes a run: conversions every 20 ms, few of them a sample.
constexpr const char* kShortRun =
    "IntTimeAds=20\r\nIntCycles1=4\r\nIntCycles2=2\r\nIntCycles3=1\r\nPTime=34\r\n";

TEST(PpdevPortLevel, WholeRunsFileTheSameRecordsAsTheBoxsOwnService) {
  struct Case {
    const char* what;
    const char* settings;
    uint64_t seed;
    double seconds;
    std::vector<std::string> files;  // compared byte for byte
    bool shortRuns = true;
    // The coils' zero as the box is wired, MotorOffset to match.
    int16_t boxMotorOffset = 2048;
  };
  const Case cases[] = {
      // Time Only every 10 minutes from 10:10: the 10:10 and 10:20 runs.
      {"two timed runs",
       "RunOption=TimeOnly\r\nSourceOption=Sun+Sky\r\n",
       1,
       1500,
       {"UVx26DEC.FPN", "UVx26355.FPN", "UVx26DEC.LOG"}},
      {"a run at once, another seed, a dark without EHT",
       "RunOption=Immed\r\nSourceOption=Sun+Sky\r\nEHTOffDark=1\r\n",
       7,
       400,
       {"UVx26DEC.FPN", "UVx26355.FPN", "UVx26DEC.LOG"}},
      // At the default rate, the settling time set so the run's centre
      // falls where it is filed.
      {"a run at once at the default rate",
       "RunOption=Immed\r\nSourceOption=Sun+Sky\r\nPTime=9\r\n",
       1,
       600,
       {"UVx26DEC.FPN", "UVx26355.FPN", "UVx26DEC.LOG"},
       false},
      // Coil values from -500 to 2500: those below 0 go to the coil
      // registers as two's complement.
      {"a run at once with coil values below 0",
       "RunOption=Immed\r\nSourceOption=Sun+Sky\r\nMotorOffset=1000\r\nMotorAmplitude=1500\r\n",
       1,
       400,
       {"UVx26DEC.FPN", "UVx26355.FPN", "UVx26DEC.LOG"},
       true,
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string mode = std::string(c.settings) + (c.shortRuns ? kShortRun : "");
    SimulatedBox::Config config = SimulatedBox::Config::Defaults();
    config.seed = c.seed;
    config.settings.MotorOffset = c.boxMotorOffset;
    const LocalStart start{2026, 12, 21, 10, 0, 0};

    TempDir builtInDir;
    builtInDir.Write("Mode.Dat", mode);
    Simulation builtIn(start, builtInDir.str(), config);
    ASSERT_EQ(builtIn.Run(c.seconds), "time");

    TempDir ppdevDir;
    ppdevDir.Write("Mode.Dat", mode);
    PpdevSimulation ppdev(start, ppdevDir.str(), config);
    ASSERT_EQ(ppdev.sim().Run(c.seconds), "time");

    for (const std::string& file : c.files) {
      SCOPED_TRACE(file);
      const std::string expected = builtInDir.Read(file);
      ASSERT_FALSE(expected.empty());
      EXPECT_TRUE(ppdevDir.Read(file) == expected);
    }
    for (int g : {1, 2}) {
      EXPECT_EQ(ppdev.box().RotorCycles(g), builtIn.box()->RotorCycles(g)) << "grating " << g;
    }
    EXPECT_EQ(ppdev.box().ProtocolFaults(), 0);
    EXPECT_EQ(builtIn.box()->ProtocolFaults(), 0);
    for (const std::string& note : ppdev.box().ProtocolFaultNotes()) ADD_FAILURE() << note;
    EXPECT_TRUE(ppdev.Said().empty());
    EXPECT_GT(ppdev.box().InterruptsRaised(), 0);
  }
}

TEST(PpdevPortLevel, TheServiceThreadServesACountedRunOnTheRealClockWithoutLoss) {
  // Ten conversions a second, so that even a busy machine serves each
  // interrupt long before the next.
  PpdevRealTime::Options options;
  options.rate = 10;
  PpdevRealTime rig(options);
  rig.Open();
  constexpr int32_t kRun = 20;
  rig.Start(kRun);
  // A safety net only: the run takes two seconds.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  ServiceCounters c = rig.Counters();
  while (c.intEnable != 0 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c = rig.Counters();
  }
  rig.Stop();
  EXPECT_EQ(c.intEnable, 0);
  EXPECT_EQ(c.intCount, kRun);
  EXPECT_EQ(c.ringPointer, kRun);
  EXPECT_EQ(c.intOverlap, 0);
  EXPECT_EQ(rig.box().ProtocolFaults(), 0);
  for (const std::string& note : rig.box().ProtocolFaultNotes()) ADD_FAILURE() << note;

  // The conversions came in through the port: each converter's ring holds
  // a word in each slot served and nothing after them.
  const int32_t n = PpdevDriver::kRingLength;
  std::vector<int32_t> table(13 * n);
  ASSERT_EQ(rig.driver().ReadTable(table.data()), 13 * n);
  EXPECT_EQ(table[12], kRun);  // word 13, the input count
  for (int converter = 1; converter <= 8; ++converter) {
    SCOPED_TRACE(converter);
    const int32_t* ring = table.data() + (4 + converter) * n;
    int words = 0;
    for (int32_t slot = 0; slot < kRun; ++slot) words += ring[slot] != 0 ? 1 : 0;
    if (converter == 1) {
      EXPECT_EQ(words, kRun);  // the offset and noise of the PMT
    }
    for (int32_t slot = kRun; slot < n; ++slot) ASSERT_EQ(ring[slot], 0) << slot;
  }
  // Only the priority may have been refused on this machine.
  for (const std::string& text : rig.Said()) {
    EXPECT_EQ(text.rfind("the interrupt service runs without real-time priority: ", 0), 0u) << text;
  }
}

}  // namespace
}  // namespace uv
