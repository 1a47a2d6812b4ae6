// The plan against the whole program: for each run option that starts runs,
// the runs a Simulation starts over whole days are the runs planned, each
// started within 0.3 s of its planned start, the planner's tick that raises
// it. A tick is not enough: after a run the program's timer ticks on a grid
// of its own, from a late pump at the run's end, and its runs differ in
// length with the sun (here by some 16 s over a morning), which the plan
// takes as the one run measured; and the supervisor polls RunDue every 100 ms
// after the tick that raised it. Planned runs start 0.06 to 0.27 s before the
// program's here, an immediate run 0.1 s after (its grid is the start-up's).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "sim/Plan.h"
#include "sim/Simulation.h"
#include "support/TempDir.h"

namespace uv {
namespace {

struct PlanCase {
  const char* name;
  LocalStart start;
  int days;
  const char* runOption;
  const char* sepMinutes;
};

// Short integrations keep every run about two minutes long (as in the day
// tests), so a simulated day is quick; the scheduling does not depend on it.
std::string ModeText(const std::string& runOption) {
  return "RunOption=" + runOption +
         "\r\nSourceOption=Sun+Sky\r\nIntTimeAds=20\r\nIntCycles1=4\r\nIntCycles2=2\r\n"
         "IntCycles3=1\r\nPTime=34\r\n";
}

std::vector<double> SimulatedStarts(const PlanCase& c, const testing::TempDir& dir) {
  dir.Write("Mode.Dat", ModeText(c.runOption));
  Simulation sim(c.start, dir.str());
  std::vector<double> starts;
  ConsoleModel& console = sim.console();
  console.AddListener([&](const Control& control, bool) {
    if (&control == &console.Command_StartProgram && control.Caption() == "Halt Run") {
      starts.push_back(sim.station().Now());
    }
  });
  const std::string sep = c.sepMinutes;
  if (!sep.empty()) {
    sim.station().When(VirtualStation::Visible("Frame_SepMin"),
                       [sep](ScriptedOperator& op) { op.SetText("Text_SepMin", sep); });
  }
  EXPECT_EQ(sim.Run(c.days * 86400.0), "time");
  return starts;
}

constexpr double kTolerance = 0.3;

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, PlansTheRunsTheProgramStarts) {
  const PlanCase& c = GetParam();
  testing::TempDir simDir;
  testing::TempDir scratch;
  const std::vector<double> simulated = SimulatedStarts(c, simDir);

  PlanRequest request;
  request.start = c.start;
  request.days = c.days;
  request.modeText = ModeText(c.runOption);
  request.sepMinutes = c.sepMinutes;
  request.scratchDir = scratch.str();
  const StationTimings timings = MeasureStation(request);
  ASSERT_TRUE(timings.chosen);
  const std::vector<PlannedRun> planned = PlanRuns(request, timings);

  std::ostringstream both;
  for (size_t i = 0; i < std::max(planned.size(), simulated.size()); ++i) {
    both << (i < planned.size() ? planned[i].startSeconds : -1) << "  "
         << (i < simulated.size() ? simulated[i] : -1) << "\n";
  }
  ASSERT_FALSE(planned.empty());
  ASSERT_EQ(planned.size(), simulated.size()) << both.str();
  for (size_t i = 0; i < planned.size(); ++i) {
    EXPECT_LE(std::fabs(planned[i].startSeconds - simulated[i]), kTolerance) << i << "\n"
                                                                             << both.str();
  }
}

TEST(Plan, AStartUpThatFailsGivesItsMessageAndTheSettingsReport) {
  testing::TempDir scratch;
  PlanRequest request;
  request.start = {2026, 12, 21, 0, 0, 0};
  request.days = 1;
  request.modeText = ModeText("SZA+Midday") + "Lat=91\r\n";
  request.scratchDir = scratch.str();
  const StationTimings timings = MeasureStation(request);
  EXPECT_FALSE(timings.chosen);
  EXPECT_EQ(timings.fatal, "Fatal Error: setting Lat=91 cannot be used - Check Mode.Dat");
  EXPECT_NE(std::find(timings.report.begin(), timings.report.end(),
                      "SETTING Lat=91 is outside -90..90 degrees: logging cannot start"),
            timings.report.end());
  EXPECT_TRUE(PlanRuns(request, timings).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Days, PlanTest,
    ::testing::Values(PlanCase{"SzaAndMidday", {2026, 12, 21, 0, 0, 0}, 1, "SZA+Midday", ""},
                      PlanCase{"TimeOnlyOverMidnight", {2026, 3, 20, 0, 0, 0}, 2, "TimeOnly", ""},
                      PlanCase{"SzaOnlyMidwinter", {2026, 6, 21, 0, 0, 0}, 1, "SZAOnly", ""},
                      PlanCase{"TimedSeries", {2026, 9, 1, 0, 0, 0}, 1, "TimedSeries", "25"},
                      PlanCase{"Immediate", {2026, 12, 21, 6, 0, 0}, 1, "Immed", ""}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace uv
