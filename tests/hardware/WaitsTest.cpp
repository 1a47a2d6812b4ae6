// The program's wait on the virtual clock.
#include "hardware/Waits.h"

#include <gtest/gtest.h>

#include "hardware/FakeZelkor.h"
#include "hardware/HardwareRig.h"

namespace uv {
namespace {

// Now() counts from the station's start, so it measures the wait alone. The second case starts at
// 23:59:59 and waits 2 s: the time of day falls back to 0 halfway, yet the wait must last 2.0 to
// 2.11 s.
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

}  // namespace
}  // namespace uv
