// Whole simulated days of the program at the default site: the settings
// preselect the options, the scheduler raises the runs, and the supervisor
// starts them. Every run started is listed with its scheduled centre, and
// every one of them must be filed: a whole record in the month and the day
// file whose header names the centre its run-log line names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/Format.h"
#include "e2e/StationRun.h"
#include "schedule/Clock.h"
#include "sim/Simulation.h"
#include "support/TempDir.h"

namespace uv {
namespace {

using testing::ExpectEveryRunFiledAsLogged;
using testing::RunStarted;

std::string Describe(const std::vector<RunStarted>& runs) {
  std::ostringstream out;
  for (const RunStarted& r : runs) {
    out << FormatTimestamp(r.date, r.time) << "  SZA " << r.sza << "  azimuth " << r.azimuth
        << (r.midnight ? "  midnight" : "") << "  next " << r.timeNext << " / " << r.angleNext
        << "\n";
  }
  return out.str();
}

bool NearMultipleOf5(float sza) { return std::fabs(sza - 5.0f * std::round(sza / 5.0f)) < 0.05f; }

bool OnTheTenMinuteGrid(const RunStarted& r) {
  return r.time.minute % 10 == 0 && r.time.second == 0;
}

float HourOf(const RunStarted& r) {
  return static_cast<float>(r.time.hour) + static_cast<float>(r.time.minute) / 60.0f;
}

class ScheduleDayTest : public ::testing::Test {
 protected:
  // Runs a day from 00:00:30 with the given options preselected.
  std::vector<RunStarted> RunDay(int year, int month, int day, const std::string& runOption,
                                 const std::string& sepMinutes = "") {
    // Conversions every 20 ms rather than 2, and few of them per sample, keep
    // a simulated day quick and every run about two minutes long; the
    // scheduling does not depend on either. At 20 ms a conversion the reverse
    // scan's approach from the dark wavelength takes some 42 s, which PTime 34
    // makes up for, so the runs are centred and filed.
    dir_.Write("Mode.Dat", "RunOption=" + runOption +
                               "\r\nSourceOption=Sun+Sky\r\nIntTimeAds=20\r\n"
                               "IntCycles1=4\r\nIntCycles2=2\r\nIntCycles3=1\r\nPTime=34\r\n");
    Simulation sim({year, month, day, 0, 0, 30}, dir_.str());
    std::vector<RunStarted> runs;
    testing::RecordRunsStarted(sim, runs);
    if (!sepMinutes.empty()) {
      sim.station().When(
          VirtualStation::Visible("Frame_SepMin"),
          [sepMinutes](ScriptedOperator& op) { op.SetText("Text_SepMin", sepMinutes); });
    }
    EXPECT_EQ(sim.Run(24 * 3600.0 + 400), "time");
    for (const MessageRecord& m : sim.station().MessageBoxes()) {
      EXPECT_EQ(m.title, "MODE FILE CHANGE REQUEST") << m.text;
    }
    ExpectEveryRunFiledAsLogged(dir_, runs);
    return runs;
  }

  // The runs of a half day by the SZA: consecutive multiples of 5, falling
  // before noon and rising after it.
  static void ExpectSzaSteps(const std::vector<RunStarted>& runs, bool morning) {
    for (size_t i = 1; i < runs.size(); ++i) {
      const float step = runs[i].sza - runs[i - 1].sza;
      EXPECT_NEAR(step, morning ? -5.0f : 5.0f, 0.1f) << Describe(runs);
    }
  }

  testing::TempDir dir_;
};

TEST_F(ScheduleDayTest, SzaAndMiddayRunsOnTheLongestDay) {
  const auto runs = RunDay(2026, 12, 21, "SZA+Midday");
  std::vector<RunStarted> morning, midday, afternoon, midnight;
  for (const RunStarted& r : runs) {
    if (r.midnight) {
      midnight.push_back(r);
    } else if (HourOf(r) >= 12.0f && HourOf(r) <= 13.5f && OnTheTenMinuteGrid(r)) {
      midday.push_back(r);
    } else {
      ASSERT_TRUE(NearMultipleOf5(r.sza)) << Describe(runs);
      ASSERT_LE(r.sza, 95.05f) << Describe(runs);
      (r.azimuth < 180 ? morning : afternoon).push_back(r);
      // The step it ran for is the one shown as the next run's SZA.
      EXPECT_EQ(r.angleNext, Format(5.0f * std::round(r.sza / 5.0f), "##0.00"));
    }
  }
  // The midday grid: 12:00 to 13:30 every 10 minutes.
  ASSERT_EQ(midday.size(), 10u) << Describe(runs);
  for (size_t i = 0; i < midday.size(); ++i) {
    EXPECT_EQ(midday[i].time.hour * 60 + midday[i].time.minute, 720 + 10 * static_cast<int>(i));
  }
  // SZA steps from 95 down towards noon and up again to 95, none inside the
  // window, none at the noon reversal.
  ASSERT_FALSE(morning.empty());
  ASSERT_FALSE(afternoon.empty());
  EXPECT_NEAR(morning.front().sza, 95.0f, 0.05f) << Describe(runs);
  EXPECT_NEAR(afternoon.back().sza, 95.0f, 0.05f) << Describe(runs);
  ExpectSzaSteps(morning, true);
  ExpectSzaSteps(afternoon, false);
  EXPECT_LT(HourOf(morning.back()), 12.0f);
  EXPECT_GT(HourOf(afternoon.front()), 13.5f);
  // The day ends with the midnight run, flagged.
  ASSERT_EQ(midnight.size(), 1u) << Describe(runs);
  EXPECT_EQ(midnight[0].date.day, 22);
  EXPECT_EQ(midnight[0].time.hour, 0);
  EXPECT_EQ(midnight[0].time.minute, 0);
}

TEST_F(ScheduleDayTest, SzaOnlyInMidwinterStepsDownToNoonAndUpAgain) {
  const auto runs = RunDay(2026, 6, 21, "SZAOnly");
  std::vector<RunStarted> morning, afternoon;
  for (const RunStarted& r : runs) {
    ASSERT_TRUE(NearMultipleOf5(r.sza)) << Describe(runs);
    EXPECT_EQ(r.midnight, 0);
    (r.azimuth < 180 ? morning : afternoon).push_back(r);
  }
  // The noon SZA there is about 68.5 degrees: runs at 95 .. 70 and 70 .. 95.
  ASSERT_EQ(morning.size(), 6u) << Describe(runs);
  ASSERT_EQ(afternoon.size(), 6u) << Describe(runs);
  EXPECT_NEAR(morning.front().sza, 95.0f, 0.05f);
  EXPECT_NEAR(morning.back().sza, 70.0f, 0.05f);
  EXPECT_NEAR(afternoon.front().sza, 70.0f, 0.05f);
  ExpectSzaSteps(morning, true);
  ExpectSzaSteps(afternoon, false);
  EXPECT_EQ(morning.back().angleNext, "70.00");
}

TEST_F(ScheduleDayTest, TimeOnlyRunsOnTheGridWhileTheSunIsInRange) {
  const auto runs = RunDay(2026, 12, 21, "TimeOnly");
  size_t daytime = 0;
  for (const RunStarted& r : runs) {
    ASSERT_TRUE(OnTheTenMinuteGrid(r)) << Describe(runs);
    if (r.midnight) continue;
    ++daytime;
    EXPECT_LE(r.sza, 95.5f) << Describe(runs);
  }
  // From about SZA 95 in the morning to SZA 95 in the evening, every ten
  // minutes: some sixteen hours of runs.
  EXPECT_GT(daytime, 90u) << Describe(runs);
  EXPECT_LT(daytime, 110u) << Describe(runs);
  for (size_t i = 1; i < runs.size(); ++i) {
    const double gap = SerialSeconds(runs[i].date, runs[i].time) -
                       SerialSeconds(runs[i - 1].date, runs[i - 1].time);
    if (!runs[i].midnight) {
      EXPECT_NEAR(gap, 600.0, 1.0) << Describe(runs);
    }
  }
  EXPECT_EQ(runs.back().midnight, 1);
}

TEST_F(ScheduleDayTest, TimedSeriesRunsEveryIntervalAllDay) {
  const auto runs = RunDay(2026, 12, 21, "TimedSeries", "25");  // rounded to 30
  ASSERT_GE(runs.size(), 47u) << Describe(runs);
  size_t midnights = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].time.minute % 30, 0) << Describe(runs);
    EXPECT_EQ(runs[i].time.second, 0);
    if (i > 0) {
      EXPECT_NEAR(SerialSeconds(runs[i].date, runs[i].time) -
                      SerialSeconds(runs[i - 1].date, runs[i - 1].time),
                  1800.0, 1.0)
          << Describe(runs);
    }
    if (runs[i].midnight) {
      ++midnights;
      EXPECT_EQ(runs[i].date.day, 22);
      EXPECT_EQ(runs[i].time.hour, 0);
    }
  }
  EXPECT_EQ(midnights, 1u) << Describe(runs);
}

TEST_F(ScheduleDayTest, AnImmediateRunRunsOnce) {
  const auto runs = RunDay(2026, 12, 21, "Immed");
  ASSERT_EQ(runs.size(), 1u) << Describe(runs);
  EXPECT_EQ(runs[0].date.day, 21);
  EXPECT_EQ(runs[0].time.hour, 0);  // started as soon as the interface was up
}

TEST_F(ScheduleDayTest, ManualWavelengthSettingStartsNoRuns) {
  EXPECT_TRUE(RunDay(2026, 12, 21, "SetWaveL").empty());
}

}  // namespace
}  // namespace uv
