// Whole measurement runs against the simulated box on the virtual station:
// a run that is filed, its record header and texts, and the outcomes that end
// a run early, each followed by the tidy-up.
#include "run/MeasureRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "hardware/Engine.h"
#include "hardware/HardwareRig.h"
#include "hardware/Startup.h"
#include "schedule/Clock.h"
#include "sim/Simulation.h"
#include "supervisor/Estimates.h"

namespace uv {
namespace {

struct RunBox {
  Simulation sim{LocalStart{2026, 6, 1, 12, 0, 0}, ".", SimulatedBox::Config::Defaults()};
  Program& program = sim.program();
  SimulatedBox& box = *sim.box();
  ModeSettings& settings = program.settings;
  ConsoleModel& console = sim.console();
  InterfaceState state{};
  std::vector<std::string> reports;  // every Text_LogReport shown, in order
  std::function<void(const std::string&)> onReport;
  int16_t result = -99;
  int16_t analogError = -99;
  double centreShift = 0.0;

  RunBox() {
    settings = testing::DefaultSettings();
    program.driver = &program.Zelkor1;
    for (int k = 1; k <= 31; ++k) state.BitMask(k) = static_cast<int32_t>(1u << (k - 1));
    state.BitMask(32) = static_cast<int32_t>(0x80000000u);
    std::string fatal = "unset";
    InitialiseInterface(program, state, fatal);
    EXPECT_EQ(fatal, "");
    // Small integrations keep the runs short.
    settings.IntCycles(1) = 4;
    settings.IntCycles(2) = 2;
    settings.IntCycles(3) = 1;
    settings.IntCycles(4) = 0;
    console.AddListener([this](const Control& c, bool) {
      if (c.Name() != "Text_LogReport") return;
      reports.push_back(c.Text());
      if (onReport) onReport(c.Text());
    });
  }
  // The centre as the scheduler places it: now plus half the run's length.
  void ScheduleCentre(double shift) {
    DateRecord date;
    TimeRecord time;
    double serial = 0.0;
    ReadClock(program, date, time, serial);
    const double half = EstimateRunDuration(program, state) / 2.0;
    const long hundredths = std::lround((half + shift) * 100.0);  // shift under 5 hours
    time.second = static_cast<int16_t>(time.second + hundredths / 100);
    time.hundredths = static_cast<int16_t>(time.hundredths + hundredths % 100);
    NormaliseDateTime(date, time);
    state.CentreDate = date;
    state.CentreTime = time;
    state.CentreSerial = SerialSeconds(date, time);
  }
  RunRecord Run(double centreShift = 0.0) {
    ScheduleCentre(centreShift);
    RunRecord record(settings.SpectSize);
    MeasureRun(program, state, record, result, analogError);
    return record;
  }
  bool Reported(const std::string& text) const {
    for (const auto& r : reports)
      if (r == text) return true;
    return false;
  }
};

// After every outcome: the result frames hidden and blank, the hatch closed
// when used, the engine free running, the status line empty.
void ExpectTidy(RunBox& b) {
  ConsoleModel& c = b.console;
  for (Control* frame : {&c.Frame_FirstDark, &c.Frame_SecondDark, &c.Frame_FwdStats,
                         &c.Frame_RevStats, &c.Frame_AnalogData, &c.Frame_IntSeq})
    EXPECT_FALSE(frame->Visible()) << frame->Name();
  for (Control* text : {&c.Text_FirstDark, &c.Text_SecondDark, &c.Text_FwdStats, &c.Text_RevStats,
                        &c.Label_FirstDark, &c.Label_RevStats})
    EXPECT_EQ(text->Text(), "") << text->Name();
  EXPECT_EQ(c.Text_LogReport.Text(), "");
  // Free running: the interrupt count never runs out.
  EXPECT_LT(SharedRead(b.program, kWordInterruptsRemaining), 0);
  if (b.settings.HatchUsed != 0) {
    EXPECT_EQ(b.state.Out16, b.settings.HatchSwPol != 0 ? 0 : 1);
  }
}

TEST(MeasureRun, AWholeRunIsCentredAndPacksItsHeader) {
  RunBox b;
  b.settings.DeBugSwitch = 1;
  // The scheduler's centre misses the turning point by some 8.75 s with
  // these settings, so the check is off here; it is tested on its own below.
  b.settings.TimeErrMax = 0;
  const RunRecord record = b.Run();
  ASSERT_EQ(b.result, 0);
  EXPECT_EQ(b.analogError, 0);
  const int n = b.settings.SpectSize;
  EXPECT_EQ(record(n + 1, 1), b.state.CentreDate.year);
  EXPECT_EQ(record(n + 2, 2), DayOfYear(b.state.CentreDate));
  EXPECT_EQ(record(n + 3, 3), b.state.CentreTime.hour);
  EXPECT_EQ(record(n + 4, 1), b.state.CentreTime.minute);
  EXPECT_EQ(record(n + 5, 1), b.state.CentreTime.second);
  EXPECT_EQ(record(n + 12, 1), b.settings.WaveStart);
  EXPECT_EQ(record(n + 33, 1), 4);
  EXPECT_EQ(record(n + 38, 1), 2);
  for (int row : {n + 32, n + 33, n + 37, n + 38, n + 42, n + 43, n + 47, n + 48})
    EXPECT_EQ(record(row, 2), -999.0f) << row;
  // Both scans were recorded, the sun gives signal.
  EXPECT_GT(record(n / 2, 1), 0.0f);
  EXPECT_GT(record(n / 2, 2), 0.0f);
  EXPECT_NE(record(1, 3), 0.0f);
  EXPECT_NE(record(2, 3), 0.0f);
  EXPECT_EQ(b.console.Text_Info.Text().rfind("Rev/Fwd Start/End Times = ", 0), 0u)
      << b.console.Text_Info.Text();
  const std::vector<std::string> phases = {
      "STARTING NEW MEASUREMENT RUN",       "FIRST DARK MEASUREMENT IN PROGRESS",
      "REVERSE SCAN IN PROGRESS",           "FORWARD SCAN IN PROGRESS",
      "WAITING FOR PMT TO SETTLE",          "SECOND DARK MEASUREMENT IN PROGRESS"};
  for (const auto& text : phases) EXPECT_TRUE(b.Reported(text)) << text;
  EXPECT_FALSE(b.Reported("NO-EHT DARK IN PROGRESS"));
  ExpectTidy(b);
}

TEST(MeasureRun, ForwardOnlyMakesOneScanAndItsOwnTimesLine) {
  RunBox b;
  b.settings.DeBugSwitch = 1;
  b.settings.FwdOnly = 1;
  b.settings.TimeErrMax = 0;
  const RunRecord record = b.Run();
  EXPECT_EQ(b.result, 0);
  EXPECT_FALSE(b.Reported("REVERSE SCAN IN PROGRESS"));
  EXPECT_EQ(b.console.Text_Info.Text().rfind("Fwd Only Start/End Times = ", 0), 0u)
      << b.console.Text_Info.Text();
  const int n = b.settings.SpectSize;
  EXPECT_EQ(record(n / 2, 2), 0.0f);
  EXPECT_EQ(record(2, 3), 0.0f);
  EXPECT_EQ(record(n + 19, 3), 1.0f);
  ExpectTidy(b);
}

TEST(MeasureRun, EarlyEndsGiveTheirResultsAndStillTidyUp) {
  struct Case {
    const char* name;
    std::function<void(RunBox&)> arrange;
    int16_t result;
    int16_t analogError;
  };
  const Case cases[] = {
      {"EHT tripped", [](RunBox& b) { b.box.TripEHT(); }, 2, 0},
      {"mains off", [](RunBox& b) { b.sim.station().SetMains(b.sim.station().Now(), false); }, 1,
       0},
      {"rain with the hatch",
       [](RunBox& b) {
         b.settings.HatchUsed = 1;
         b.settings.HatchSwPol = 1;
         b.state.SourceOptionCode = 1;
         b.box.SetRain(true);
       },
       3, 0},
      {"halt after the first dark",
       [](RunBox& b) {
         b.console.AddListener([&b](const Control& c, bool) {
           if (c.Name() == "Frame_FirstDark" && c.Visible()) OperatorHalt(b.program, true);
         });
       },
       -1, 0},
      {"fault in the forward scan",
       [](RunBox& b) {
         b.onReport = [&b](const std::string& text) {
           if (text == "FORWARD SCAN IN PROGRESS") b.box.StopService(true);
         };
       },
       5, 4130},  // the approach of the scan fails: 100 + the move's 30
      {"park with the EHT switched off and on again",
       [](RunBox& b) {
         b.settings.ParkBeforeScan = 1;
         b.settings.ParkEHTOff = 1;
         b.settings.TimeErrMax = 0;
       },
       0, 0},
      {"centre an hour away", [](RunBox& b) { b.centreShift = 3600; }, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunBox b;
    c.arrange(b);
    b.Run(b.centreShift);
    EXPECT_EQ(b.result, c.result);
    EXPECT_EQ(b.analogError, c.analogError);
    EXPECT_EQ(b.state.HaltRequested, c.result == -1 ? 1 : 0);
    b.box.StopService(false);
    b.sim.station().SetMains(b.sim.station().Now(), true);
    ExpectTidy(b);
  }
}

}  // namespace
}  // namespace uv
