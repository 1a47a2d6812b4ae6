// Settings that once stopped the station (a crash, a division by zero, a
// wait without end, a move into the grating's end stop), each through the
// whole program: what cannot be honoured is brought into range with a note
// on the information box, the run goes on and is filed, and a wait the
// settings make endless still answers the operator's halt.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "e2e/StationRun.h"

namespace uv {
namespace {

using testing::Cell;
using testing::StationRun;

// A run of a few seconds at the default conversion rate, always filed.
constexpr const char* kQuickRun =
    "IntCycles1=4\r\nIntCycles2=2\r\nIntCycles3=1\r\nTimeErrMax=0\r\n";

constexpr int kRows = 825 + 50;

TEST(SettingsFaults, ASettingTheProgramCannotHonourIsBroughtIntoRangeAndTheRunIsFiled) {
  struct Case {
    const char* settings;
    const char* note;  // on the information box; "" for none
    std::function<void(const std::string& month)> check;
    int rows = kRows;  // of the filed record: the scan's samples and the header
  };
  auto cell = [](int row, int col) {
    return [row, col](const std::string& month) { return Cell(month, kRows, 1, row, col); };
  };
  const auto channel7Mean = cell(825 + 26, 1);
  const auto firstDarkRange3 = cell(825 + 44, 2);
  const Case cases[] = {
      {"AuxChns=0\r\n", "SETTING AuxChns=0 is outside 3..7: 3 used", nullptr},
      {"AuxChns=2\r\n", "SETTING AuxChns=2 is outside 3..7: 3 used", nullptr},
      {"AuxChns=8\r\n", "SETTING AuxChns=8 is outside 3..7: 7 used",
       [&](const std::string& m) { EXPECT_NE(channel7Mean(m), 0.0f); }},
      {"AuxChns=9\r\n", "SETTING AuxChns=9 is outside 3..7: 7 used", nullptr},
      {"AuxChns=20\r\n", "SETTING AuxChns=20 is outside 3..7: 7 used", nullptr},
      {"AuxChns=32767\r\n", "SETTING AuxChns=32767 is outside 3..7: 7 used", nullptr},
      // Not a number: the setting keeps its value from the start, 0.
      {"AuxChns=three\r\n", "SETTING AuxChns=0 is outside 3..7: 3 used", nullptr},
      {"DarkIndex3=1000\r\nEHTOffDark=1\r\n",
       "SETTING DarkIndex3=1000 is beyond the 825 samples of a scan: 825 used",
       [&](const std::string& m) { EXPECT_NE(firstDarkRange3(m), 0.0f); }},
      {"DarkIndex3=1000\r\n",
       "SETTING DarkIndex3=1000 is beyond the 825 samples of a scan: 825 used",
       [&](const std::string& m) { EXPECT_NE(firstDarkRange3(m), 0.0f); }},
      {"IntCycles1=0\r\nDefaultOvSamp=0\r\n",
       "SETTING DefaultOvSamp=0 gives the first interval no conversions: 40 used", nullptr},
      {"WaveDark=-1e6\r\n", "SETTING WaveDark=-1e+06 is beyond the gratings' range: 150 used",
       [&](const std::string& m) { EXPECT_EQ(Cell(m, kRows, 1, 825 + 12, 3), 150.0f); }},
      {"WaveStart=1e30\r\n",
       "SETTING WaveStart=1e+30 and WaveStep=0.2 take the scan beyond the gratings' range: 285 "
       "and 0.2 used",
       [&](const std::string& m) { EXPECT_EQ(Cell(m, kRows, 1, 825 + 12, 1), 285.0f); }},
      {"MotorAmplitude=1e30\r\n",
       "SETTING MotorAmplitude=1e+30 takes the coil values outside 0..32767: 2048 used", nullptr},
      {"IntIndex3=100\r\n",
       "SETTING IntIndex3=100 is not above the samples before it (125): sampling intervals 3 to "
       "4 not used",
       nullptr, 125 + 50},
      // Nothing to bring into range: the signal's scale of 0 reads its offset.
      {"ScaleChnl01=0\r\n", "",
       [](const std::string& m) { EXPECT_EQ(Cell(m, kRows, 1, 100, 1), 5.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    StationRun t;
    // The case's lines come first: the first line of a key wins.
    t.Start(std::string(c.settings) + kQuickRun);
    ASSERT_EQ(t.sim_->Run(600), "time");
    const std::string info = t.sim_->console().Text_Info.Text();
    if (*c.note != '\0') {
      EXPECT_NE(info.find(c.note), std::string::npos) << info;
    } else {
      EXPECT_EQ(info.find("SETTING "), std::string::npos) << info;
    }
    const auto log = t.LogLines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].substr(log[1].size() - 18), "UVx26DEC.FPN 00001") << log[1];
    const std::string month = t.dir_.Read("UVx26DEC.FPN");
    ASSERT_EQ(month.size(), c.rows * 12u);
    if (c.check) c.check(month);
  }
}

TEST(SettingsFaults, AWaitTheSettingsMakeEndlessStillAnswersTheHalt) {
  struct Case {
    const char* settings;
    const char* waiting;
  };
  const Case cases[] = {
      {"WaitDark=1e30\r\n", "WAITING FOR PMT TO SETTLE"},
      {"EHTOffDark=1\r\nWaitEHT=90000\r\n", "WAITING EHT OFF TO SETTLE"},
      {"EHTOffDark=1\r\nWaitEHT=1e30\r\n", "WAITING EHT OFF TO SETTLE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    StationRun t;
    t.Start(std::string(kQuickRun) + c.settings);
    VirtualStation& s = t.sim_->station();
    double haltedAt = 0;
    t.OnShown(c.waiting, [&] {
      haltedAt = s.Now() + 60;
      s.At(haltedAt, [](ScriptedOperator& op) { op.Click("Command_StartProgram"); });
    });
    ASSERT_EQ(t.sim_->Run(1200), "time");
    ASSERT_GT(haltedAt, 0);
    const auto log = t.LogLines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].substr(20), " LOGGING HALTED AT OPERATORS REQUEST - NO DATA FILED");
    EXPECT_TRUE(t.NoDataFiles());
    // Back to the selection, as after every immediate run.
    EXPECT_TRUE(t.sim_->console().Frame_RunOption.Shown());
  }
}

TEST(SettingsReport, WhatWasNotUnderstoodIsShownWithoutStoppingTheStation) {
  struct Case {
    const char* lines;  // after RunOption and SourceOption, so from line 3
    const char* shown;
  };
  const Case cases[] = {
      {"Lat=-45,0446\r\n", "SETTING Lat=-45,0446 is not understood: 0 kept"},
      {"PTme=9\r\n", "SETTING line 3 'PTme=9': no such key, ignored"},
      {"PTime=9x\r\n", "SETTING PTime=9x is not understood: 0 kept"},
      {"DeBugSwitch=40000\r\n", "SETTING DeBugSwitch=40000 is outside -32768..32767: 0 kept"},
      {"Lat=-45\r\nlat = -46\r\n",
       "SETTING line 4 'lat = -46': Lat is given by an earlier line, so this one is ignored"},
      {"SiteLat=-45\r\n", "SETTING line 3 'SiteLat=-45' is read as Lat"},
      // Line feeds alone end no line: the rest of the file is Lat's value.
      {"Lat=-45\nLongt=169\n",
       "SETTING Mode.Dat has 2 line ends of a line feed alone, which end no line: the lines they "
       "separate are read as one (write the file with CR LF line ends)"},
      {"Lat=-45\nLongt=169\n", "SETTING Lat=-45?Longt=169?IntCycles1=4 is not understood: 0 kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    StationRun t;
    t.Start(std::string(c.lines) + kQuickRun);
    ASSERT_EQ(t.sim_->Run(600), "time");
    const std::string info = t.sim_->console().Text_Info.Text();
    const auto lines = testing::CrLfLines(info);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.shown), lines.end()) << info;
    // Only the completion box was asked, as before; the run was filed.
    EXPECT_LE(t.sim_->station().MessageBoxes().size(), 1u);
    EXPECT_EQ(t.dir_.Read("UVx26DEC.FPN").size(), 10500u);
  }
}

TEST(SettingsReport, AFatalStartUpCausedByASettingNamesIt) {
  struct Case {
    const char* lines;
    const char *starts, *ends;
  };
  const Case cases[] = {
      {"IntTimeAds=100\r\n", "Fatal Error: ADS1210 Frequency = ",
       "setting ADS1210 chips - Cannot Continue (IntTimeAds=100 is beyond what the converters "
       "take (0.0608 to 26.2 ms))"},
      {"IntTimeAds=0\r\n",
       "Fatal Error: ", "(IntTimeAds=0 is beyond what the converters take (0.0608 to 26.2 ms))"},
      {"MotorCyclesPerRev=0\r\n", "Fatal Error ",
       "Parking or Setting Gratings - Cannot Continue (MotorCyclesPerRev=0 with GearRatio=100 "
       "gives the gratings no whole motor cycles to turn by)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    StationRun t;
    t.Start(std::string(c.lines) + kQuickRun);
    t.sim_->Run(1800);
    const std::string fatal = t.dir_.Read("FATAL.LOG");
    EXPECT_EQ(fatal.rfind(c.starts, 0), 0u) << fatal;
    EXPECT_NE(fatal.find(std::string(c.ends) + "\r\n\r\n"), std::string::npos) << fatal;
  }
  // A fault of the box names no setting.
  StationRun t;
  t.Start(kQuickRun);
  t.sim_->box()->SetRateFactor(1.5);
  t.sim_->Run(600);
  EXPECT_EQ(t.dir_.Read("FATAL.LOG").find('('), std::string::npos) << t.dir_.Read("FATAL.LOG");
}

}  // namespace
}  // namespace uv
