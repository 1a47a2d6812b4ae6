// The program's wait on the virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "hardware/FakeZelkor.h"
#include "hardware/HardwareRig.h"
#include "program/Waits.h"

namespace uv {
namespace {

// A fresh station for each case starts Now() at zero. The upper bound leaves 0.11 s for the step
// in which the wait notices that its time is up.
TEST(WaitSeconds, EndsAfterTheTimeAskedForAlsoAcrossMidnight) {
  struct Case {
    LocalStart start;
    float seconds;
  };
  for (const Case& c : {Case{{2026, 6, 1, 12, 0, 0}, 1.5f}, Case{{2026, 6, 1, 23, 59, 59}, 2.0f},
                        Case{{2026, 6, 1, 8, 0, 0}, 0.1f}}) {
    SCOPED_TRACE(c.start.hour);
    ConsoleModel console;
    VirtualStation station(c.start);
    testing::FakeZelkor driver;
    Program program(station, console, driver);
    WaitSeconds(program, c.seconds);
    EXPECT_GE(station.Now(), c.seconds);
    EXPECT_LT(station.Now(), c.seconds + 0.11);
  }
}

// The time of day alone cannot measure these waits: after 86400 s it reads the same as at the
// start, and 90000 s from 23:00 reaches midnight twice. NaN and -5 have 0.0 as their longest time,
// so the virtual clock must not move at all for them.
TEST(WaitSeconds, AWaitOfADayOrMoreEndsWhenItShouldAndNaNOrLessThanNothingAtOnce) {
  struct Case {
    float seconds;
    double shortest, longest;
  };
  const Case cases[] = {
      {90000.0f, 90000.0, 90000.2},
      {86400.0f, 86400.0, 86400.2},
      {172800.5f, 172800.5, 172800.7},
      {std::numeric_limits<float>::quiet_NaN(), 0.0, 0.0},
      {-5.0f, 0.0, 0.0},
      {0.3f, 0.3, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    ConsoleModel console;
    VirtualStation station({2026, 12, 21, 23, 0, 0});
    testing::FakeZelkor driver;
    Program program(station, console, driver);
    WaitSeconds(program, c.seconds);
    EXPECT_GE(station.Now(), c.shortest);
    EXPECT_LE(station.Now(), c.longest);
  }
}

TEST(WaitInRun, EndsAtOnceWhenTheOperatorHaltsOrMainsFailsAndSaysWhich) {
  struct Case {
    const char* what;
    std::function<void(Program&, VirtualStation&)> strike;
    RunWaitEnd end;
  };
  const Case cases[] = {
      {"halt", [](Program& p, VirtualStation&) { OperatorHalt(p, true); }, RunWaitEnd::Halted},
      {"mains", [](Program&, VirtualStation& s) { s.SetMains(s.Now(), false); },
       RunWaitEnd::MainsFailed},
      // Mains back a moment later: the failure has ended the wait already.
      {"mains blip",
       [](Program&, VirtualStation& s) {
         s.SetMains(s.Now(), false);
         s.SetMains(s.Now() + 0.05, true);
       },
       RunWaitEnd::MainsFailed},
      {"halt while mains fails",
       [](Program& p, VirtualStation& s) {
         OperatorHalt(p, true);
         s.SetMains(s.Now(), false);
       },
       RunWaitEnd::MainsFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::HardwareRig<testing::FakeZelkor> rig;
    rig.station.At(30, [&](ScriptedOperator&) { c.strike(rig.program, rig.station); });
    EXPECT_EQ(WaitInRun(rig.program, 1e30f), c.end);
    EXPECT_GE(rig.station.Now(), 30.0);
    EXPECT_LT(rig.station.Now(), 30.2);
  }
  testing::HardwareRig<testing::FakeZelkor> rig;
  EXPECT_EQ(WaitInRun(rig.program, 2.0f), RunWaitEnd::Elapsed);
  EXPECT_GE(rig.station.Now(), 2.0);
}

// The time of day set back or on by an hour or a day, in the polled first
// fifth of a wait or later: every wait lasts as long as asked, and a halt
// still ends a run's wait when the clock was set back.
TEST(Waits, AStepOfTheTimeOfDayNeitherLengthensNorShortensAWait) {
  struct Case {
    double stepAt, step;
  };
  const Case cases[] = {{2.0, -3600}, {2.0, 3600},  {2.0, -86400},
                        {2.0, 86400}, {0.1, -3600}, {0.1, 3600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.step) + " s at " + std::to_string(c.stepAt));
    for (const bool inRun : {false, true}) {
      SCOPED_TRACE(inRun ? "WaitInRun" : "WaitSeconds");
      ConsoleModel console;
      VirtualStation station({2026, 3, 29, 0, 59, 58});
      testing::FakeZelkor driver;
      Program program(station, console, driver);
      station.StepClock(c.stepAt, c.step);
      if (inRun) {
        EXPECT_EQ(WaitInRun(program, 5.0f), RunWaitEnd::Elapsed);
      } else {
        WaitSeconds(program, 5.0f);
      }
      EXPECT_GE(station.Now(), 5.0);
      EXPECT_LT(station.Now(), 5.11);
    }
  }
  testing::HardwareRig<testing::FakeZelkor> rig;
  rig.station.StepClock(1, -3600);
  rig.station.At(30, [&](ScriptedOperator&) { OperatorHalt(rig.program, true); });
  EXPECT_EQ(WaitInRun(rig.program, 1e30f), RunWaitEnd::Halted);
  EXPECT_LT(rig.station.Now(), 30.2);
}

// A station whose waits for events sleep until their bound, as the desktop's
// do when nothing happens.
class SleepingStation : public VirtualStation {
 public:
  using VirtualStation::VirtualStation;
  // The bound of each AwaitEvents call, in call order.
  std::vector<double> bounds;

  void AwaitEvents(double maxSeconds) override {
    bounds.push_back(maxSeconds);
    // Rounded up to whole milliseconds so that the sleep never ends short of its bound: 0.0004 s
    // becomes 1 ms, where truncation would give 0 and leave the clock standing.
    Sleep(static_cast<int32_t>(std::ceil(maxSeconds * 1000.0)));
    PumpEvents();
  }
};

TEST(WaitSeconds, SleepsThroughItsFirstFifthOfASecondInsteadOfPolling) {
  struct Case {
    float seconds;
    double firstBound;
  };
  for (const Case& c : {Case{0.1f, 0.1}, Case{0.2f, 0.2}, Case{1.5f, 0.2}}) {
    SCOPED_TRACE(c.seconds);
    ConsoleModel console;
    SleepingStation station({2026, 6, 1, 12, 0, 0});
    testing::FakeZelkor driver;
    Program program(station, console, driver);
    WaitSeconds(program, c.seconds);
    EXPECT_GE(station.Now(), c.seconds);
    EXPECT_LT(station.Now(), c.seconds + 0.11);
    ASSERT_FALSE(station.bounds.empty());
    // The tolerance is needed because 0.1f, widened to double, is not exactly 0.1.
    EXPECT_NEAR(station.bounds.front(), c.firstBound, 1e-6);
    // The sleep ends at the bound, so the rest of it is a pump or two.
    EXPECT_LE(station.bounds.size(), 3u);
    // A bound of zero would return without sleeping, which is polling again.
    for (double bound : station.bounds) EXPECT_GT(bound, 0.0);
  }
}

}  // namespace
}  // namespace uv
