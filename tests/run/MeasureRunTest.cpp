// Whole measurement runs against the simulated box on the virtual station:
// a run that is filed, its record header and texts, and the outcomes that end
// a run early, each followed by the tidy-up.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hardware/Engine.h"
#include "hardware/GratingDrive.h"
#include "hardware/HardwareRig.h"
#include "hardware/SampleTables.h"
#include "hardware/Startup.h"
#include "run/MeasureRun.h"
#include "schedule/Clock.h"
#include "sim/Simulation.h"
#include "supervisor/Estimates.h"
#include "support/TempDir.h"

namespace uv {
namespace {

struct RunBox {
  testing::TempDir dir;
  Simulation sim{LocalStart{2026, 6, 1, 12, 0, 0}, dir.str(), SimulatedBox::Config::Defaults()};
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
    // The interval periods the estimate of the run's length needs.
    SampleTable table{};
    int16_t count = 0;
    BuildScanTable(program, state, table, count);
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
  // Calls act once, when the status line first shows text.
  void OnReport(const std::string& text, std::function<void()> act) {
    onReport = [this, text, act, done = false](const std::string& shown) mutable {
      if (!done && shown == text) {
        done = true;
        act();
      }
    };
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
  // With the default PTime the scans turn some seconds before the scheduled
  // centre on this box, so the check is off here; it is tested on its own
  // below and through the supervisor.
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
      "STARTING NEW MEASUREMENT RUN", "FIRST DARK MEASUREMENT IN PROGRESS",
      "REVERSE SCAN IN PROGRESS",     "FORWARD SCAN IN PROGRESS",
      "WAITING FOR PMT TO SETTLE",    "SECOND DARK MEASUREMENT IN PROGRESS"};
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

namespace uv {
namespace {

// The grating angle the run leaves the first grating at after moving to the
// dark wavelength.
bool AtTheDarkWavelength(RunBox& b) {
  return std::fabs(b.state.Grating1Angle - GratingAngle(b.settings, 1, b.settings.WaveDark)) <
         1e-4f;
}

TEST(MeasureRun, AHardwareFaultInEachPhaseCarriesThatPhasesOffset) {
  struct Case {
    const char* phase;
    const char* shownWhenItStrikes;
    int offset;
    std::function<void(RunBox&)> arrange;
  };
  const Case cases[] = {
      {"park", "PARKING GRATINGS", 1400, [](RunBox& b) { b.settings.ParkBeforeScan = 1; }},
      {"move to the dark", "STARTING NEW MEASUREMENT RUN", 1500,
       [](RunBox& b) { b.state.Grating1Angle = b.state.Grating2Angle = 0.0f; }},
      {"first dark", "FIRST DARK MEASUREMENT IN PROGRESS", 2000, nullptr},
      {"reverse scan", "REVERSE SCAN IN PROGRESS", 3000, nullptr},
      {"forward scan", "FORWARD SCAN IN PROGRESS", 4000, nullptr},
      {"move before the second dark", "WAITING FOR PMT TO SETTLE", 5000, nullptr},
      {"second dark", "SECOND DARK MEASUREMENT IN PROGRESS", 5500, nullptr},
      {"no-EHT dark", "NO-EHT DARK IN PROGRESS", 6000,
       [](RunBox& b) { b.settings.EHTOffDark = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    RunBox b;
    if (c.arrange) c.arrange(b);
    b.OnReport(c.shownWhenItStrikes, [&b] { b.box.StopService(true); });
    b.Run();
    EXPECT_EQ(b.result, 5);
    EXPECT_GT(b.analogError, c.offset);
    EXPECT_LT(b.analogError, c.offset + 300);
    b.box.StopService(false);
    ExpectTidy(b);
  }
}

TEST(MeasureRun, AHaltInEachPhaseReturnsTheGratingsToTheDark) {
  const char* phases[] = {
      "STARTING NEW MEASUREMENT RUN", "FIRST DARK MEASUREMENT IN PROGRESS",
      "REVERSE SCAN IN PROGRESS",     "FORWARD SCAN IN PROGRESS",
      "WAITING FOR PMT TO SETTLE",    "SECOND DARK MEASUREMENT IN PROGRESS",
      "WAITING EHT OFF TO SETTLE",    "NO-EHT DARK IN PROGRESS",
  };
  for (const char* phase : phases) {
    SCOPED_TRACE(phase);
    RunBox b;
    b.settings.EHTOffDark = 1;
    b.OnReport(phase, [&b] { OperatorHalt(b.program, true); });
    b.Run();
    EXPECT_EQ(b.result, -1);
    EXPECT_EQ(b.analogError, 0);
    EXPECT_TRUE(AtTheDarkWavelength(b));
    OperatorHalt(b.program, false);
    ExpectTidy(b);
  }
  // The gratings cannot be moved back after the halt: a fault of that move.
  RunBox b;
  b.console.AddListener([&b](const Control& c, bool) {
    if (c.Name() != "Frame_FirstDark" || !c.Visible()) return;
    OperatorHalt(b.program, true);
    b.box.StopService(true);
  });
  b.Run();
  EXPECT_EQ(b.result, 5);
  EXPECT_GT(b.analogError, 6500);
  EXPECT_LT(b.analogError, 6800);
}

// Where the rotors stand, against the angles the program keeps for them, in
// motor cycles; and the wavelength grating g's rotor is at.
double RotorOffsetCycles(RunBox& b, int grating) {
  const float kept = grating == 1 ? b.state.Grating1Angle : b.state.Grating2Angle;
  return (b.box.GratingAngle(grating) - kept) * b.settings.GearRatio *
         b.settings.MotorCyclesPerRev / TwoPi();
}
double RotorWavelength(RunBox& b, int grating) {
  const ModeSettings& m = b.settings;
  const double alpha = grating == 1 ? m.Alpha1 : m.Alpha2;
  const double scale = grating == 1 ? m.GratScale1 : m.GratScale2;
  return std::sin(b.box.GratingAngle(grating) / alpha) / scale - m.WError;
}

TEST(MeasureRun, AHaltInTheReverseScanKeepsTheGratingsPositionForTheNextRun) {
  RunBox b;
  b.settings.TimeErrMax = 0;
  // Scans of the default integrations, so that a halt falls while the rings
  // are still being refilled.
  b.settings.IntCycles(1) = 400;
  b.settings.IntCycles(2) = 200;
  b.settings.IntCycles(3) = 40;
  // The operator halts part way through the first run's reverse scan.
  bool reverse = false, halted = false;
  b.console.AddListener([&b, &reverse, &halted](const Control& c, bool) {
    if (c.Name() == "Text_LogReport") reverse = c.Text() == "REVERSE SCAN IN PROGRESS";
    if (reverse && !halted && c.Name() == "L_StatusLine" &&
        c.Text().rfind("Buffer Read Count = ", 0) == 0 &&
        std::stoi(b.console.L_RingPointer.Caption()) >= 20500) {
      halted = true;
      OperatorHalt(b.program, true);
    }
  });
  b.Run();
  ASSERT_TRUE(halted);
  ASSERT_EQ(b.result, -1);
  OperatorHalt(b.program, false);
  for (int g = 1; g <= 2; ++g) {
    SCOPED_TRACE("after the halted run, grating " + std::to_string(g));
    EXPECT_NEAR(RotorOffsetCycles(b, g), 0.0, 0.01);
    EXPECT_NEAR(RotorWavelength(b, g), b.settings.WaveDark, 0.05);
  }
  b.Run();
  EXPECT_EQ(b.result, 0);
  for (int g = 1; g <= 2; ++g) {
    SCOPED_TRACE("after the next run, grating " + std::to_string(g));
    EXPECT_NEAR(RotorOffsetCycles(b, g), 0.0, 0.01);
    EXPECT_NEAR(RotorWavelength(b, g), b.settings.WaveDark, 0.05);
  }
}

// A dark wavelength the gratings cannot be set to: the move is refused, which
// the run reports as a hard analog error of its first move, and nothing moves.
TEST(MeasureRun, ADarkWavelengthOutsideTheGratingsRangeIsAHardAnalogError) {
  RunBox b;
  b.settings.WaveDark = -1e6f;
  const float kept1 = b.state.Grating1Angle, kept2 = b.state.Grating2Angle;
  const double rotor1 = b.box.GratingAngle(1), rotor2 = b.box.GratingAngle(2);
  b.Run();
  EXPECT_EQ(b.result, 5);
  EXPECT_EQ(b.analogError, 1500 + kMoveRefused);
  EXPECT_FALSE(b.Reported("FIRST DARK MEASUREMENT IN PROGRESS"));
  EXPECT_EQ(b.state.Grating1Angle, kept1);
  EXPECT_EQ(b.state.Grating2Angle, kept2);
  EXPECT_EQ(b.box.GratingAngle(1), rotor1);
  EXPECT_EQ(b.box.GratingAngle(2), rotor2);
  ExpectTidy(b);
}

TEST(MeasureRun, EveryStatusCheckEndsTheRunOnAnEHTTripMainsOrRain) {
  struct Case {
    const char* shownWhenItStrikes;
    const char* fault;
    int16_t result;
    bool reachesTheSecondDark;
  };
  const Case cases[] = {
      {"FIRST DARK MEASUREMENT IN PROGRESS", "eht", 2, false},
      {"REVERSE SCAN IN PROGRESS", "eht", 2, false},
      {"FORWARD SCAN IN PROGRESS", "mains", 1, false},
      {"SECOND DARK MEASUREMENT IN PROGRESS", "mains", 1, true},
      {"SECOND DARK MEASUREMENT IN PROGRESS", "eht", 2, true},
      {"NO-EHT DARK IN PROGRESS", "mains", 1, true},
      // The closing rain check, after the hatch was open for the whole run.
      {"SECOND DARK MEASUREMENT IN PROGRESS", "rain", 3, true},
      // Mains and the EHT lost together read as the EHT.
      {"REVERSE SCAN IN PROGRESS", "both", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " at " + c.shownWhenItStrikes);
    RunBox b;
    b.settings.HatchUsed = 1;
    b.settings.HatchSwPol = 1;
    b.state.SourceOptionCode = 1;
    b.settings.EHTOffDark = 1;
    const std::string fault = c.fault;
    b.OnReport(c.shownWhenItStrikes, [&b, fault] {
      if (fault == "eht" || fault == "both") b.box.TripEHT();
      if (fault == "mains" || fault == "both")
        b.sim.station().SetMains(b.sim.station().Now(), false);
      if (fault == "rain") b.box.SetRain(true);
    });
    b.Run();
    EXPECT_EQ(b.result, c.result);
    EXPECT_EQ(b.Reported("SECOND DARK MEASUREMENT IN PROGRESS"), c.reachesTheSecondDark);
    EXPECT_FALSE(b.box.Out16());  // the hatch closed again
  }
}

TEST(MeasureRun, MidnightRunMakesTheNoEHTDarkAndLeavesTheHatchShut) {
  RunBox b;
  b.settings.HatchUsed = 1;
  b.settings.HatchSwPol = 1;
  b.settings.DeBugSwitch = 1;
  b.settings.TimeErrMax = 0;
  b.state.SourceOptionCode = 1;
  b.state.MidnightFlag = 1;
  b.box.SetRain(true);  // no rain check is made at midnight
  bool hatchOpened = false;
  b.onReport = [&](const std::string&) { hatchOpened = hatchOpened || b.box.Out16(); };
  const RunRecord record = b.Run();
  ASSERT_EQ(b.result, 0);
  EXPECT_FALSE(hatchOpened);
  EXPECT_TRUE(b.Reported("WAITING EHT OFF TO SETTLE"));
  EXPECT_TRUE(b.Reported("NO-EHT DARK IN PROGRESS"));
  const int n = b.settings.SpectSize;
  for (int row : {n + 32, n + 33, n + 37, n + 38, n + 42, n + 43})
    EXPECT_NE(record(row, 2), -999.0f) << row;
  // IntIndex4 and DarkIndex4 are 0: range 4 has no samples.
  EXPECT_EQ(record(n + 47, 2), 0.0f);
  EXPECT_EQ(record(n + 48, 2), 0.0f);
  // The EHT monitor reads far less with the EHT off than during the scans.
  EXPECT_LT(record(n + 16, 3), record(n + 16, 1) / 10.0f);
  EXPECT_TRUE(b.box.EHTOn());  // switched on again after the dark
  EXPECT_EQ(b.console.Text_Info.Text().rfind("Rev/Fwd Start/End Times = ", 0), 0u);
}

TEST(MeasureRun, LampRunsMakeNoRainChecksAndFiveChannelsFillTheirRows) {
  RunBox b;
  b.settings.HatchUsed = 1;
  b.settings.AuxChns = 5;
  b.settings.TimeErrMax = 0;
  b.box.SetLight(SimulatedBox::Light::Lamp);
  b.box.SetRain(true);
  b.state.SourceOptionCode = 5;
  b.state.CalUnitID = 17;
  b.state.CalLampID = 4;
  b.state.CalLampVolts = 11.5f;
  const RunRecord record = b.Run();
  ASSERT_EQ(b.result, 0);
  const int n = b.settings.SpectSize;
  for (int col = 1; col <= 3; ++col) EXPECT_EQ(record(n + 10, col), 5.0f);
  EXPECT_EQ(record(n + 14, 3), 17.0f);
  EXPECT_EQ(record(n + 26, 3), 4.0f);
  EXPECT_EQ(record(n + 29, 3), 11.5f);
  // Channels 4 and 5 were read; 6 and 7 were not.
  for (int col = 1; col <= 2; ++col) {
    EXPECT_NE(record(n + 21, col), 0.0f) << col;
    EXPECT_NE(record(n + 23, col), 0.0f) << col;
    for (int row = n + 24; row <= n + 27; ++row) EXPECT_EQ(record(row, col), 0.0f) << row;
  }
}

TEST(MeasureRun, DebugTwoWritesEveryDiagnosticFileAndAFailedOneCostsNothing) {
  RunBox b;
  b.settings.DeBugSwitch = 2;
  b.settings.EHTOffDark = 1;
  b.settings.TimeErrMax = 0;
  b.Run();
  ASSERT_EQ(b.result, 0);
  for (const char* name : {"Dark1.dat", "Dark2.dat", "EHTOff.dat", "SCAN.DAT", "Time_Err.DAT"})
    EXPECT_TRUE(b.dir.Exists(name)) << name;
  // 100 dark samples, each line followed by an empty one.
  EXPECT_EQ(testing::CrLfLines(b.dir.Read("Dark1.dat")).size(), 200u);
  EXPECT_EQ(testing::CrLfLines(b.dir.Read("SCAN.DAT")).size(), 2u + 2u * 825u);
  const auto timeLines = testing::CrLfLines(b.dir.Read("Time_Err.DAT"));
  ASSERT_EQ(timeLines.size(), 3u);
  EXPECT_EQ(timeLines[1], b.console.Text_Info.Text());

  // A directory where SCAN.DAT should be: the run is still filed whole and
  // the failure is listed after the times line.
  RunBox c;
  c.settings.DeBugSwitch = 2;
  c.settings.TimeErrMax = 0;
  std::filesystem::create_directory(c.dir / "SCAN.DAT");
  const RunRecord record = c.Run();
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(record(c.settings.SpectSize + 1, 1), c.state.CentreDate.year);
  const auto info = testing::CrLfLines(c.console.Text_Info.Text() + "\r\n");
  ASSERT_EQ(info.size(), 2u) << c.console.Text_Info.Text();
  EXPECT_EQ(info[0].rfind("Rev/Fwd Start/End Times = ", 0), 0u);
  EXPECT_EQ(info[1].rfind("SCAN.DAT NOT WRITTEN: ", 0), 0u);
  EXPECT_TRUE(c.dir.Exists("Time_Err.DAT"));
}

TEST(MeasureRun, WithoutDebugNoFileIsWrittenAndTheInfoBoxKeepsItsText) {
  RunBox b;
  b.settings.DeBugSwitch = 0;
  b.settings.EHTOffDark = 1;
  b.settings.TimeErrMax = 0;
  b.console.Text_Info.SetText("before");
  b.Run();
  EXPECT_EQ(b.result, 0);
  EXPECT_TRUE(b.dir.Files().empty());
  EXPECT_EQ(b.console.Text_Info.Text(), "before");
}

}  // namespace
}  // namespace uv
