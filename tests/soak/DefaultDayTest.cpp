// A day at the station with the settings it ships with: "SZA + Midday" and
// "Sun + Sky" preselected, PTime set for this box, everything else at its
// default (500 conversions a second, 825 samples of 400/200/40 conversions).
// Every run falls on a zenith-angle step or on the midday grid, and every one
// is filed whole, as its log line says.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "e2e/StationRun.h"

namespace uv {
namespace {

using testing::RunStarted;

std::vector<RunStarted> DefaultDay(testing::TempDir& dir, int year, int month, int day) {
  dir.Write("Mode.Dat", "RunOption=SZA+Midday\r\nSourceOption=Sun+Sky\r\nPTime=9\r\n");
  Simulation sim({year, month, day, 0, 0, 30}, dir.str());
  std::vector<RunStarted> runs;
  testing::RecordRunsStarted(sim, runs);
  // Until the midnight run, with its no-EHT dark, is filed.
  EXPECT_EQ(sim.Run(24 * 3600.0 + 900), "time");
  return runs;
}

void ExpectADayOfSteps(const std::vector<RunStarted>& runs, size_t szaRuns) {
  size_t midday = 0, sza = 0, midnight = 0;
  for (const RunStarted& r : runs) {
    const float hour = static_cast<float>(r.time.hour) + static_cast<float>(r.time.minute) / 60.0f;
    if (r.midnight != 0) {
      ++midnight;
    } else if (hour >= 12.0f && hour <= 13.5f && r.time.minute % 10 == 0 && r.time.second == 0) {
      ++midday;
    } else {
      EXPECT_LT(std::fabs(r.sza - 5.0f * std::round(r.sza / 5.0f)), 0.05f) << r.sza;
      ++sza;
    }
  }
  EXPECT_EQ(midday, 10u);
  EXPECT_EQ(sza, szaRuns);
  EXPECT_EQ(midnight, 1u);
}

TEST(DefaultDay, MidsummerFilesEveryStepAndTheMiddayGrid) {
  testing::TempDir dir;
  const auto runs = DefaultDay(dir, 2026, 12, 21);
  testing::ExpectEveryRunFiledAsLogged(dir, runs);
  // SZA 95 down to 25 in the morning and 25 up to 95 in the afternoon, none
  // inside the midday window: the same count as with short runs.
  ExpectADayOfSteps(runs, 30u);
}

TEST(DefaultDay, MidwinterFilesEveryStepAndTheMiddayGrid) {
  testing::TempDir dir;
  const auto runs = DefaultDay(dir, 2026, 6, 21);
  testing::ExpectEveryRunFiledAsLogged(dir, runs);
  ExpectADayOfSteps(runs, 12u);
}

}  // namespace
}  // namespace uv
