// Whole runs of the program on the simulated box, from the operator's choice
// to the data files: a run filed at the default integration settings with its
// record, report and log line, what happens to the run's centre at the
// defaults, and runs ended by faults that file nothing and restart the
// supervisor where they should.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "e2e/StationRun.h"

namespace uv {
namespace {

using testing::Cell;
using testing::CrLfLines;
using testing::kLogHeader;
using testing::StationRun;

TEST(RunFiling, ARunAtTheDefaultIntegrationIsFiledWholeAndReported) {
  StationRun t;
  // The settling time counted in the run's estimate, set so the scheduled
  // centre falls on the turning point of the two scans on this box.
  t.Start("PTime=9\r\n");
  ASSERT_EQ(t.sim_->Run(600), "time");
  ASSERT_EQ(t.sim_->program().scheduler.Shared.LastResultCode, 0) << t.LogLines().back();

  const std::string month = t.dir_.Read("UVx26DEC.FPN");
  ASSERT_EQ(month.size(), 10500u);
  EXPECT_EQ(t.dir_.Read("UVx26355.FPN"), month);

  const auto log = t.LogLines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], kLogHeader);
  // "2026 12 21  10 mm ss  0zz.z  3 1  UVx26DEC.FPN 00001"
  const std::string& line = log[1];
  ASSERT_EQ(line.size(), 52u) << line;
  EXPECT_EQ(line.substr(0, 14), "2026 12 21  10");
  EXPECT_EQ(line.substr(27), "  3 1  UVx26DEC.FPN 00001") << line;
  EXPECT_EQ(line.substr(20, 3), "  0") << line;
  const float minute = std::stof(line.substr(15, 2)), second = std::stof(line.substr(18, 2));
  const float sza = std::stof(line.substr(22, 5));
  EXPECT_EQ(t.sim_->console().Text_RunReport.Text(),
            "Yr  Mn Dy  Hr Mn Sc  SZA    R S           File            Rec#\r\n" + log[1] + "\r\n");

  // The header agrees with the log line and holds the settings.
  const int n = 825, rows = n + 50;
  auto cell = [&](int row, int col) { return Cell(month, rows, 1, row, col); };
  for (int col = 1; col <= 3; ++col) {
    EXPECT_EQ(cell(n + 1, col), 2026.0f);
    EXPECT_EQ(cell(n + 2, col), 355.0f);
    EXPECT_EQ(cell(n + 3, col), 10.0f);
    EXPECT_EQ(cell(n + 4, col), minute);
    EXPECT_EQ(cell(n + 5, col), second);
    EXPECT_NEAR(cell(n + 8, col), sza, 0.051f);
    EXPECT_EQ(cell(n + 10, col), 1.0f);
  }
  EXPECT_FLOAT_EQ(cell(n + 6, 1), -45.0446f);
  EXPECT_FLOAT_EQ(cell(n + 7, 1), 169.684f);
  EXPECT_EQ(cell(n + 11, 3), 12.0f);
  // The turning point within TimeErrMax of the centre: the reverse scan
  // ends and the forward scan starts about one scan length either side.
  EXPECT_NEAR(cell(n + 11, 2), -140.0f, 8.0f);
  EXPECT_NEAR(cell(n + 11, 1), 0.0f, 1.0f);
  EXPECT_EQ(cell(n + 12, 1), 285.0f);
  EXPECT_FLOAT_EQ(cell(n + 12, 2), 285.0f + 824 * 0.2f);
  EXPECT_EQ(cell(n + 12, 3), 150.0f);
  EXPECT_FLOAT_EQ(cell(n + 13, 1), 0.2f);
  EXPECT_FLOAT_EQ(cell(n + 13, 2), -0.2f);
  const float grid[][3] = {{75, 20, 400}, {125, 50, 200}, {825, 100, 40}, {0, 0, 0}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(cell(n + 31 + 5 * k, 1), grid[k][0]) << k;
    EXPECT_EQ(cell(n + 31 + 5 * k, 2), grid[k][1]) << k;
    EXPECT_EQ(cell(n + 33 + 5 * k, 1), grid[k][2]) << k;
    EXPECT_EQ(cell(n + 32 + 5 * k, 1), k < 3 ? 2.0f : 0.0f) << k;
  }
  for (int row : {n + 32, n + 33, n + 37, n + 38, n + 42, n + 43, n + 47, n + 48})
    EXPECT_EQ(cell(row, 2), -999.0f) << row;
  // The sun's spectrum: nothing below 290 nm worth the name, plenty at 400.
  EXPECT_GT(cell(576, 1), 10 * std::max(cell(1, 1), 0.001f));
  EXPECT_GT(cell(576, 2), 10 * std::max(cell(1, 2), 0.001f));
  EXPECT_GT(cell(n + 16, 1), 100.0f);  // the EHT monitor, scaled
}

TEST(RunFiling, AtTheDefaultSettingsTheScansTurnNineSecondsBeforeTheCentre) {
  StationRun t;
  // Every setting at its default: the estimate counts PTime (18 s) before the
  // centre, but the run waits only some 2 s before its scans, while the two
  // approach moves add some 6 s. The check is not loosened: the run is
  // reported and not filed.
  t.Start("DeBugSwitch=1\r\n");
  ASSERT_EQ(t.sim_->Run(600), "time");
  EXPECT_EQ(t.sim_->program().scheduler.Shared.LastResultCode, 4);
  EXPECT_TRUE(t.NoDataFiles());
  const auto log = t.LogLines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].substr(20), " RUN NOT FILED BECAUSE RUN CENTER TIME INCORRECT");

  const std::string times = t.sim_->console().Text_Info.Text();
  float revStart = 0, revEnd = 0, fwdStart = 0, fwdEnd = 0;
  ASSERT_EQ(std::sscanf(times.c_str(), "Rev/Fwd Start/End Times = %f %f %f %f", &revStart, &revEnd,
                        &fwdStart, &fwdEnd),
            4)
      << times;
  const float turning = (revEnd + fwdStart) / 2;
  EXPECT_LT(turning, -7.0f) << times;
  EXPECT_GT(turning, -11.0f) << times;
  // Each scan takes its 136 s of conversions and a few seconds of approach.
  EXPECT_NEAR(revEnd - revStart, 140.0f, 3.0f) << times;
  EXPECT_NEAR(fwdEnd - fwdStart, 138.0f, 3.0f) << times;
}

TEST(RunFiling, ARunThatMissesItsCentreSaysByHowMuchAndWhichPTimeWouldCentreIt) {
  std::string advice;
  float suggested = 0;
  {
    StationRun t;
    t.Start("");  // PTime 18 at the default rate: the turning point comes early
    ASSERT_EQ(t.sim_->Run(600), "time");
    EXPECT_EQ(t.sim_->program().scheduler.Shared.LastResultCode, 4);
    ASSERT_TRUE(t.sim_->program().lastCentreMiss.has_value());
    const float miss = *t.sim_->program().lastCentreMiss;
    EXPECT_GT(miss, 5.0f);
    for (const std::string& line : testing::CrLfLines(t.sim_->console().Text_Info.Text())) {
      if (line.rfind("CENTRE TIME MISSED BY ", 0) == 0) advice = line;
    }
    ASSERT_EQ(std::sscanf(advice.c_str(),
                          "CENTRE TIME MISSED BY %*f s EARLY: PTime=%f WOULD CENTRE RUNS LIKE THIS "
                          "ONE",
                          &suggested),
              1)
        << advice;
    EXPECT_EQ(advice.substr(22, advice.find(" s ") - 22), Format(miss, "0.0")) << advice;
  }
  // The advice taken: the same run is centred and filed.
  StationRun t;
  t.Start("PTime=" + Format(suggested, "0.0") + "\r\n");
  ASSERT_EQ(t.sim_->Run(600), "time");
  EXPECT_EQ(t.sim_->program().scheduler.Shared.LastResultCode, 0);
  ASSERT_TRUE(t.sim_->program().lastCentreMiss.has_value());
  EXPECT_LT(std::fabs(*t.sim_->program().lastCentreMiss), 1.0f);
  EXPECT_EQ(t.dir_.Read("UVx26DEC.FPN").size(), 10500u);
}

// A minute-long run, so the faults below are quick to reach.
constexpr const char* kShortRun =
    "IntCycles1=4\r\nIntCycles2=2\r\nIntCycles3=1\r\nTimeErrMax=0\r\n";

TEST(RunFiling, ARunEndedByAFaultFilesNothingAndRestartsWhereItShould) {
  struct Case {
    const char* name;
    const char* extraSettings;
    const char* shownWhenItStrikes;
    std::function<void(StationRun&)> strike;
    const char* logged;
    bool restarts;
  };
  const Case cases[] = {
      {"EHT trip", "", "REVERSE SCAN IN PROGRESS", [](StationRun& t) { t.sim_->box()->TripEHT(); },
       "RUN HALTED BECAUSE EHT TRIPPED DURING SCAN", true},
      {"rain", "HatchUsed=1\r\n", "STARTING NEW MEASUREMENT RUN",
       [](StationRun& t) { t.sim_->box()->SetRain(true); }, "RAIN DETECTED SO RUN NOT ATTEMPTED",
       false},
      {"operator halt", "", "FORWARD SCAN IN PROGRESS",
       [](StationRun& t) {
         t.sim_->station().At(t.sim_->station().Now() + 0.5,
                              [](ScriptedOperator& op) { op.Click("Command_StartProgram"); });
       },
       "LOGGING HALTED AT OPERATORS REQUEST - NO DATA FILED", false},
      {"hardware fault", "", "FORWARD SCAN IN PROGRESS",
       [](StationRun& t) {
         t.sim_->box()->StopService(true);
         t.OnShown("HARD ANALOG ERROR", [&t] { t.sim_->box()->StopService(false); });
       },
       "RUN NOT FILED BECAUSE OF HARD ANALOG ERROR 4130", true},
      {"mains failure", "", "FIRST DARK MEASUREMENT IN PROGRESS",
       [](StationRun& t) {
         VirtualStation& s = t.sim_->station();
         s.SetMains(s.Now(), false);
         s.SetMains(s.Now() + 120, true);
       },
       "RUN HALTED: UPS REPORTS POWER FAILURE", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StationRun t;
    t.Start(std::string(kShortRun) + c.extraSettings);
    t.OnShown(c.shownWhenItStrikes, [&t, &c] { c.strike(t); });
    ASSERT_EQ(t.sim_->Run(400), "time");
    const auto log = t.LogLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], kLogHeader);
    EXPECT_EQ(log[1].substr(20), std::string(" ") + c.logged);
    bool shownOnTheStatusLine = false;
    for (const std::string& s : t.shown_) shownOnTheStatusLine |= s == log[1];
    EXPECT_TRUE(shownOnTheStatusLine);
    EXPECT_NE(t.sim_->console().Text_RunReport.Text().find("\r\n" + log[1] + "\r\n"),
              std::string::npos);
    EXPECT_EQ(t.startUps_, c.restarts ? 2 : 1);
    if (!c.restarts) {
      EXPECT_EQ(log.size(), 2u);
      EXPECT_TRUE(t.NoDataFiles());
      continue;
    }
    // The restarted program makes the immediate run again, and files it as
    // the month's first record.
    size_t next = 2;
    if (std::string(c.name) == "mains failure") {
      // The restart waits for the power and logs both ends of the wait once.
      ASSERT_EQ(log.size(), 5u);
      EXPECT_EQ(log[2].substr(20), " POWER OFF: WAITING FOR IT TO RECOVER");
      EXPECT_EQ(log[3].substr(20), " POWER ON");
      next = 4;
    }
    ASSERT_EQ(log.size(), next + 1);
    EXPECT_EQ(log[next].substr(log[next].size() - 18), "UVx26DEC.FPN 00001");
    EXPECT_EQ(t.dir_.Read("UVx26DEC.FPN").size(), 10500u);
  }
}

}  // namespace
}  // namespace uv
