// The run criterion evaluated on records made by hand: SZA targets and their
// crossings, the time grid and its trigger, the window, arming, captions.
#include <gtest/gtest.h>

#include <string>

#include "schedule/Clock.h"
#include "schedule/Scheduler.h"
#include "supervisor/Estimates.h"
#include "support/TestProgram.h"

namespace uv {
namespace {

class SchedulerTest : public ::testing::Test {
 protected:
  SchedulerTest() {
    // The default site, SZA range 0..95 in 5-degree steps, the window
    // 1200..1330 with a 10-minute grid.
    program_.settings = testing::DefaultSettings();
    record_.RunOptionCode = 4;
    record_.SourceOptionCode = 1;
    At(9, 0, 0);
  }
  // A centre at this time of 21 December 2026.
  void At(int h, int m, int sec) {
    record_.CentreDate = {2026, 12, 21};
    record_.CentreTime = {static_cast<int16_t>(h), static_cast<int16_t>(m),
                          static_cast<int16_t>(sec), 0};
  }
  // Evaluates with the sun at this zenith angle and azimuth; returns RunDue.
  int16_t Evaluate(float sza, float azimuth) {
    record_.CentreSZA = sza;
    record_.CentreAzimuth = azimuth;
    ScheduleNextRun(program_, record_);
    return record_.RunDue;
  }
  // As the supervisor does after a run: RunDue back to 0.
  void RunDone() { record_.RunDue = 0; }

  testing::TestProgram t_;
  Program& program_ = t_.program;
  ConsoleModel& c_ = t_.console;
  InterfaceState record_;
};

TEST_F(SchedulerTest, FallingSzaBeforeNoonRunsWhenItCrossesTheNextMultiple) {
  EXPECT_EQ(Evaluate(47.3f, 90), 0);  // first evaluation: only stores the target
  EXPECT_EQ(c_.Text_AngleNext.Text(), "45.00");
  EXPECT_EQ(c_.Text_TimeNext.Text(), "");
  EXPECT_EQ(Evaluate(45.01f, 90), 0);
  EXPECT_EQ(Evaluate(44.99f, 90), -1);
  EXPECT_EQ(c_.Text_AngleNext.Text(), "45.00");
  EXPECT_EQ(record_.ScheduleArmed, 0);
  RunDone();
  // The evaluation after the run stores the new target without a run.
  EXPECT_EQ(Evaluate(44.0f, 90), 0);
  EXPECT_EQ(c_.Text_AngleNext.Text(), "40.00");
  EXPECT_EQ(Evaluate(39.9f, 90), -1);
}

TEST_F(SchedulerTest, RisingSzaAfterNoonAimsAtTheNextMultipleAbove) {
  EXPECT_EQ(Evaluate(47.3f, 250), 0);
  EXPECT_EQ(c_.Text_AngleNext.Text(), "50.00");
  EXPECT_EQ(Evaluate(50.01f, 250), -1);
  EXPECT_EQ(c_.Text_AngleNext.Text(), "50.00");
}

TEST_F(SchedulerTest, TheNoonReversalIsNoCrossing) {
  EXPECT_EQ(Evaluate(22.1f, 179.9f), 0);
  EXPECT_EQ(Evaluate(22.1f, 179.95f), 0);  // target 20 before noon
  EXPECT_EQ(Evaluate(22.1f, 180.0f), 0);   // target 25 after it: disarmed, no run
  EXPECT_EQ(c_.Text_AngleNext.Text(), "25.00");
  EXPECT_EQ(Evaluate(24.9f, 185.0f), 0);
  EXPECT_EQ(Evaluate(25.1f, 185.0f), -1);
}

TEST_F(SchedulerTest, NoSzaRunOutsideTheRange) {
  program_.settings.SZAMax = 60;
  EXPECT_EQ(Evaluate(66.0f, 90), 0);
  EXPECT_EQ(c_.Text_AngleNext.Text(), "");  // target 65 is out of range
  EXPECT_EQ(Evaluate(64.9f, 90), 0);        // crossing 65: out of range, no run
  EXPECT_EQ(Evaluate(59.9f, 90), -1);       // crossing 60: in range
}

TEST_F(SchedulerTest, TheFirstEvaluationAfterTheOptionsAreChosenNeverRuns) {
  for (int16_t option : {1, 2, 4, 5}) {
    record_ = InterfaceState{};
    record_.RunOptionCode = option;
    record_.SepMinutes = 10;
    At(12, 59, 59);  // a slot and an SZA step are both about to pass
    EXPECT_EQ(Evaluate(45.0f, 90), 0) << option;
    At(13, 0, 1);
    EXPECT_EQ(Evaluate(44.9f, 90), -1) << option;
  }
}

TEST_F(SchedulerTest, TimeGridRunsAtTheSlotInsideTheWindow) {
  record_.RunOptionCode = 1;
  At(12, 55, 30);
  EXPECT_EQ(Evaluate(30, 300), 0);
  EXPECT_EQ(c_.Text_TimeNext.Text(), "2026 12 21  13 00 00.0");
  At(12, 59, 59);
  EXPECT_EQ(Evaluate(30, 300), 0);
  At(13, 0, 1);
  EXPECT_EQ(Evaluate(30, 300), -1);
  EXPECT_EQ(c_.Text_TimeNext.Text(), "2026 12 21  13 00 00.0");
  EXPECT_EQ(record_.MidnightFlag, 0);
}

TEST_F(SchedulerTest, WindowBoundsAreHoursAndMinutes) {
  // 1259 is 12:59, so a 12:59 slot lies inside and a 12:50 slot does not.
  program_.settings.HrMnStart = 1259;
  program_.settings.MinsGap = 1;
  record_.RunOptionCode = 1;
  At(12, 58, 10);
  Evaluate(30, 300);
  EXPECT_EQ(c_.Text_TimeNext.Text(), "2026 12 21  12 59 00.0");
  program_.settings.MinsGap = 10;
  record_.ScheduleArmed = 0;  // as after choosing the options again
  At(12, 45, 10);
  Evaluate(30, 300);
  EXPECT_EQ(c_.Text_TimeNext.Text(), "");
}

TEST_F(SchedulerTest, TimeOnlyRunsOnTheGridWhileTheCentreIsInTheSzaRange) {
  record_.RunOptionCode = 2;
  program_.settings.SZAMax = 80;
  At(7, 9, 0);
  EXPECT_EQ(Evaluate(79.0f, 90), 0);
  EXPECT_EQ(c_.Text_TimeNext.Text(), "2026 12 21  07 10 00.0");
  At(7, 10, 1);
  EXPECT_EQ(Evaluate(78.9f, 90), -1);
  RunDone();
  program_.settings.SZAMax = 70;  // now outside the range and the window
  At(7, 15, 0);
  EXPECT_EQ(Evaluate(78.0f, 90), 0);
  EXPECT_EQ(c_.Text_TimeNext.Text(), "");
  At(7, 20, 1);
  EXPECT_EQ(Evaluate(77.0f, 90), 0);
}

TEST_F(SchedulerTest, TimedSeriesRunsAllDayOnItsOwnGrid) {
  record_.RunOptionCode = 5;
  record_.SepMinutes = 7.5f;
  At(2, 14, 0);
  EXPECT_EQ(Evaluate(120, 150), 0);  // night: still runs
  EXPECT_EQ(c_.Text_TimeNext.Text(), "2026 12 21  02 15 00.0");
  At(2, 15, 0);
  EXPECT_EQ(Evaluate(120, 150), -1);
}

TEST_F(SchedulerTest, AnHourlyGridRunsOnceAnHourOnTheHour) {
  record_.RunOptionCode = 5;
  record_.SepMinutes = 60;
  int runs = 0;
  for (int minute = 0; minute < 3 * 60; ++minute) {
    At(9 + minute / 60, minute % 60, 30);
    if (Evaluate(50, 100) != 0) {
      ++runs;
      EXPECT_EQ(minute % 60, 0) << minute;
      RunDone();
    }
  }
  EXPECT_EQ(runs, 2);  // 10:00 and 11:00; 09:00 was passed before the first evaluation
}

TEST_F(SchedulerTest, AMidnightTargetIsFlaggedAndCountsAsInsideTheWindow) {
  record_.RunOptionCode = 1;
  At(23, 55, 30);
  EXPECT_EQ(Evaluate(110, 200), 0);
  EXPECT_EQ(c_.Text_TimeNext.Text(), "2026 12 22  00 00 00.0");
  EXPECT_EQ(record_.MidnightFlag, 1);
  record_.CentreDate = {2026, 12, 22};
  record_.CentreTime = {0, 0, 1, 0};
  EXPECT_EQ(Evaluate(110, 200), -1);
  EXPECT_EQ(record_.MidnightFlag, 1);
}

TEST_F(SchedulerTest, AGapOfNoWholeSecondsStillTargetsTheHourAndMidnight) {
  // 60/n minutes for n = 13, 29, 43, 53: the last slot of an hour is a hair
  // below the hour in 32-bit floats.
  record_.RunOptionCode = 2;
  // (MinsGap 4.6 and 2.05 reach the scheduler as 60/13 and 60/29.)
  for (const float gap : {60.0f / 13, 60.0f / 29, 60.0f / 43, 60.0f / 53, GapDividingHour(4.6f),
                          GapDividingHour(2.05f)}) {
    SCOPED_TRACE(gap);
    program_.settings.MinsGap = gap;
    record_.ScheduleArmed = 0;
    At(0, 59, 59);
    Evaluate(30, 90);
    EXPECT_EQ(c_.Text_TimeNext.Text(), "2026 12 21  01 00 00.0");
    record_.ScheduleArmed = 0;
    At(23, 59, 59);
    Evaluate(30, 90);
    EXPECT_EQ(c_.Text_TimeNext.Text(), "2026 12 22  00 00 00.0");
    EXPECT_EQ(record_.MidnightFlag, 1);
  }
}

TEST_F(SchedulerTest, ImmediateRunIsDueAtOnceAndManualSettingIsRequested) {
  record_.RunOptionCode = 3;
  At(10, 20, 30);
  EXPECT_EQ(Evaluate(40, 90), -1);
  EXPECT_EQ(record_.ScheduleArmed, 0);
  EXPECT_EQ(c_.Text_TimeNext.Text(), "2026 12 21  10 20 30.0");
  EXPECT_EQ(c_.Text_AngleNext.Text(), "40.00");

  record_ = InterfaceState{};
  record_.RunOptionCode = 6;
  c_.Text_TimeNext.SetText("kept");
  EXPECT_EQ(Evaluate(40, 90), 1);
  EXPECT_EQ(c_.Text_TimeNext.Text(), "kept");
}

TEST_F(SchedulerTest, CriterionCaptionsKeepTheirSpacing) {
  struct Case {
    int16_t option;
    int16_t source;
    std::string caption;
  };
  const std::string blanks12(12, ' '), blanks18(18, ' '), blanks21(21, ' '), blanks22(22, ' ');
  const std::string sza = "SZA: 0 - 95, ";
  const std::string both = sza + "5 deg steps  Time: 1200 - 1330, 10 min steps   Source = ";
  const Case cases[] = {
      {0, 1, ""},
      {1, 1, both + "Sun + Sky"},
      {2, 2, sza + "10 min steps" + blanks21 + "Source = Sky"},
      {3, 10, "Immediate Run" + blanks22 + "Source = White: C.Int"},
      {4, 9, sza + "5 deg steps" + blanks18 + "Source = Experimental"},
      {5, 8, "Continuous Runs: 7.5 min steps" + blanks12 + "Source = Dark"},
      {6, 0, "Manual Setting of Wavelength"},
      {1, 0, both},  // a source that names no button shows no name
      {4, 11, sza + "5 deg steps" + blanks18 + "Source = "},
  };
  for (const Case& c : cases) {
    record_ = InterfaceState{};
    record_.RunOptionCode = c.option;
    record_.SourceOptionCode = c.source;
    record_.SepMinutes = 7.5f;
    At(9, 0, 0);
    Evaluate(50, 90);
    EXPECT_EQ(c_.Label_TimeAngle.Caption(), c.caption) << c.option;
  }
}

TEST_F(SchedulerTest, AnUnknownOptionEmptiesTheCaptionAndChangesNothingElse) {
  record_.RunOptionCode = 7;
  c_.Label_TimeAngle.SetCaption("old");
  c_.Text_TimeNext.SetText("kept");
  const InterfaceState before = record_;
  Evaluate(50, 90);
  EXPECT_EQ(c_.Label_TimeAngle.Caption(), "");
  EXPECT_EQ(c_.Text_TimeNext.Text(), "kept");
  EXPECT_EQ(record_.RunDue, 0);
  EXPECT_EQ(record_.ScheduleArmed, before.ScheduleArmed);
}

TEST_F(SchedulerTest, StepsThatAreNotAboveZeroStartNoRunsAndSaySo) {
  program_.settings.RunsDeg = 0;
  program_.settings.MinsGap = -10;
  record_.RunOptionCode = 1;
  for (int second = 0; second < 600; second += 5) {
    At(12, 5 + second / 60, second % 60);
    EXPECT_EQ(Evaluate(47.0f - second * 0.01f, 90), 0);
  }
  EXPECT_EQ(c_.Label_TimeAngle.Caption(),
            "SZA: 0 - 95, RunsDeg not above 0  Time: 1200 - 1330, MinsGap not above 0   "
            "Source = Sun + Sky");
  EXPECT_EQ(c_.Text_AngleNext.Text(), "");
  // With a usable time grid the same criterion runs on the grid.
  program_.settings.MinsGap = 10;
  record_.ScheduleArmed = 0;
  At(12, 9, 59);
  Evaluate(40, 90);
  At(12, 10, 1);
  EXPECT_EQ(Evaluate(40, 90), -1);
}

class ScheduleTickTest : public ::testing::Test {
 protected:
  ScheduleTickTest() { program_.settings = testing::DefaultSettings(); }
  testing::TestProgram t_{{2026, 12, 21, 9, 59, 30}};
  Program& program_ = t_.program;
  ConsoleModel& c_ = t_.console;
};

TEST_F(ScheduleTickTest, TheCentreLiesHalfARunAheadAndIsShown) {
  InterfaceState mine{};
  mine.RunDuration = 372;
  mine.RunOptionCode = 4;
  mine.SourceOptionCode = 1;
  ExchangeSchedule(program_, ScheduleDirection::Write, mine);
  ScheduleTick(program_);
  const InterfaceState& shared = program_.scheduler.Shared;
  EXPECT_EQ(shared.CentreTime.hour, 10);
  EXPECT_EQ(shared.CentreTime.minute, 2);
  EXPECT_EQ(shared.CentreTime.second, 36);
  EXPECT_DOUBLE_EQ(shared.CentreSerial, SerialSeconds(shared.CentreDate, shared.CentreTime));
  EXPECT_EQ(c_.Text_TimeCenter.Text(), "2026 12 21  10 02 36.0");
  EXPECT_EQ(c_.Text_TimeCurrent.Text(), "2026 12 21  09 59 30.0");
  EXPECT_FALSE(c_.Text_AngleSZA.Text().empty());
  EXPECT_EQ(shared.ScheduleArmed, 1);
  EXPECT_EQ(shared.RunDuration, 372);  // everything else as the supervisor wrote it
}

TEST_F(ScheduleTickTest, WhileARunIsDueTheSharedCopyAndTheCentreFieldsStay) {
  InterfaceState mine{};
  mine.RunDuration = 372;
  mine.RunOptionCode = 3;
  ExchangeSchedule(program_, ScheduleDirection::Write, mine);
  ScheduleTick(program_);
  ASSERT_EQ(program_.scheduler.Shared.RunDue, -1);
  const std::string centre = c_.Text_TimeCenter.Text();
  const std::string sza = c_.Text_AngleSZA.Text();
  const InterfaceState due = program_.scheduler.Shared;
  t_.station.Advance(60);
  ScheduleTick(program_);
  EXPECT_EQ(c_.Text_TimeCenter.Text(), centre);
  EXPECT_EQ(c_.Text_AngleSZA.Text(), sza);
  EXPECT_EQ(c_.Text_TimeCurrent.Text(), "2026 12 21  10 00 30.0");
  EXPECT_EQ(program_.scheduler.Shared.CentreTime.minute, due.CentreTime.minute);
  InterfaceState back{};
  ExchangeSchedule(program_, ScheduleDirection::Read, back);
  EXPECT_EQ(back.RunDue, -1);
}

// The five ticks of a second share their sun position and their texts; a
// setting or an option changed between two of them must show at once, as a
// program that started with it shows it.
TEST_F(ScheduleTickTest, ASettingChangedWithinASecondShowsAtTheNextTick) {
  struct Case {
    const char* what;
    void (*change)(ModeSettings&, InterfaceState&);
  };
  const Case cases[] = {
      {"Lat", [](ModeSettings& s, InterfaceState&) { s.Lat = 10.5f; }},
      {"Longt", [](ModeSettings& s, InterfaceState&) { s.Longt = -20.0f; }},
      {"GMTLead", [](ModeSettings& s, InterfaceState&) { s.GMTLead = 3.0f; }},
      {"SZAMin", [](ModeSettings& s, InterfaceState&) { s.SZAMin = 12.0f; }},
      {"SZAMax", [](ModeSettings& s, InterfaceState&) { s.SZAMax = 80.0f; }},
      {"RunsDeg", [](ModeSettings& s, InterfaceState&) { s.RunsDeg = 2.0f; }},
      {"MinsGap", [](ModeSettings& s, InterfaceState&) { s.MinsGap = 15.0f; }},
      {"HrMnStart", [](ModeSettings& s, InterfaceState&) { s.HrMnStart = 1100; }},
      {"HrMnEnd", [](ModeSettings& s, InterfaceState&) { s.HrMnEnd = 1400; }},
      {"RunOptionCode", [](ModeSettings&, InterfaceState& r) { r.RunOptionCode = 2; }},
      {"SourceOptionCode", [](ModeSettings&, InterfaceState& r) { r.SourceOptionCode = 2; }},
      {"SepMinutes",
       [](ModeSettings&, InterfaceState& r) {
         r.RunOptionCode = 5;
         r.SepMinutes = 7.5f;
       }},
  };
  auto shown = [](ConsoleModel& c) {
    return c.Text_TimeCenter.Text() + "|" + c.Text_AngleSZA.Text() + "|" + c.Text_AngleAzim.Text() +
           "|" + c.Text_AngleNext.Text() + "|" + c.Label_TimeAngle.Caption();
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    InterfaceState first{};
    first.RunDuration = 372;
    first.RunOptionCode = 1;
    first.SourceOptionCode = 1;
    // One program ticks, has the setting changed and ticks again in the same
    // second; another starts with it.
    testing::TestProgram changed{{2026, 12, 21, 9, 59, 30}};
    changed.program.settings = testing::DefaultSettings();
    ExchangeSchedule(changed.program, ScheduleDirection::Write, first);
    ScheduleTick(changed.program);
    InterfaceState record{};
    ExchangeSchedule(changed.program, ScheduleDirection::Read, record);
    k.change(changed.program.settings, record);
    record.ScheduleArmed = 0;
    ExchangeSchedule(changed.program, ScheduleDirection::Write, record);
    ScheduleTick(changed.program);

    testing::TestProgram fresh{{2026, 12, 21, 9, 59, 30}};
    fresh.program.settings = testing::DefaultSettings();
    InterfaceState start = first;
    k.change(fresh.program.settings, start);
    ExchangeSchedule(fresh.program, ScheduleDirection::Write, start);
    ScheduleTick(fresh.program);

    EXPECT_EQ(shown(changed.console), shown(fresh.console));
    EXPECT_EQ(changed.program.scheduler.Shared.CentreSZA, fresh.program.scheduler.Shared.CentreSZA);
    EXPECT_EQ(changed.program.scheduler.Shared.CentreAzimuth,
              fresh.program.scheduler.Shared.CentreAzimuth);
  }
}

}  // namespace
}  // namespace uv
