// Settings through the whole program: what once stopped the station (a
// crash, a division by zero, a wait without end, a move into the grating's
// end stop) is brought into range with a note on the information box and
// the run is filed; legal values are used as given, without a note; a value
// with no safe stand-in stops the start-up naming the setting on the
// information box and in status.json, the message box and FATAL.LOG holding
// the program's own message; what the reading does not understand is shown
// without stopping the station; and a wait the settings make endless still
// answers the operator's halt.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/StationRun.h"
#include "status/StatusKeeper.h"
#include "support/DefaultModeFile.h"

namespace uv {
namespace {

using Json = nlohmann::json;
using testing::Cell;
using testing::StationRun;

// A run of a few seconds at the default conversion rate, always filed.
constexpr const char* kQuickRun =
    "IntCycles1=4\r\nIntCycles2=2\r\nIntCycles3=1\r\nTimeErrMax=0\r\n";

constexpr int kRows = 825 + 50;

// Every line end a CR LF.
bool CrLfThroughout(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
  }
  return true;
}

bool HasLine(const std::string& text, const std::string& line) {
  const auto lines = testing::CrLfLines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The run was filed as the first record of the month, its day file the same.
void ExpectOneRunFiled(const StationRun& t, size_t rows) {
  const auto log = t.LogLines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].substr(log[1].size() - 18), "UVx26DEC.FPN 00001") << log[1];
  const std::string month = t.dir_.Read("UVx26DEC.FPN");
  EXPECT_EQ(month.size(), rows * 12u);
  EXPECT_TRUE(t.dir_.Read("UVx26355.FPN") == month);
}

TEST(SettingsFaults, ASettingTheProgramCannotHonourIsBroughtIntoRangeAndTheRunIsFiled) {
  struct Case {
    std::string settings;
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
      // Below the grating equation's range the drive has no target.
      {"WaveDark=-1e6\r\n", "SETTING WaveDark=-1e+06 is beyond the gratings' range: 150 used",
       [&](const std::string& m) { EXPECT_EQ(Cell(m, kRows, 1, 825 + 12, 3), 150.0f); }},
      {"WaveStart=-1e30\r\n",
       "SETTING WaveStart=-1e+30 and WaveStep=0.2 take the scan beyond the gratings' range: 285 "
       "and 0.2 used",
       [&](const std::string& m) { EXPECT_EQ(Cell(m, kRows, 1, 825 + 12, 1), 285.0f); }},
      {"MotorAmplitude=1e30\r\n",
       "SETTING MotorAmplitude=1e+30 takes the coil values outside -32768..32767: 30719 used",
       nullptr},
      {"IntIndex3=100\r\n",
       "SETTING IntIndex3=100 is not above the samples before it (125): sampling intervals 3 to "
       "4 not used",
       nullptr, 125 + 50},
      // Every filing would fail "File name too long": the default names the files.
      {"Identity=" + std::string(300, 'I') + "\r\n",
       "SETTING Identity of 300 bytes makes file names too long (237 at most): UVx used", nullptr},
      // Nothing to bring into range: the signal's scale of 0 reads its offset.
      {"ScaleChnl01=0\r\n", "",
       [](const std::string& m) { EXPECT_EQ(Cell(m, kRows, 1, 100, 1), 5.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.substr(0, 40));
    StationRun t;
    // The case's lines come first: the first line of a key wins.
    t.Start(c.settings + kQuickRun);
    ASSERT_EQ(t.sim_->Run(600), "time");
    const std::string info = t.sim_->console().Text_Info.Text();
    if (*c.note != '\0') {
      EXPECT_TRUE(HasLine(info, c.note)) << info;
    } else {
      EXPECT_EQ(info.find("SETTING "), std::string::npos) << info;
    }
    ExpectOneRunFiled(t, static_cast<size_t>(c.rows));
    if (c.check) c.check(t.dir_.Read("UVx26DEC.FPN"));
  }
}

TEST(SettingsFaults, LegalSettingsAreUsedAsGivenWithoutANote) {
  // The run at the default settings, to hold the others against.
  StationRun plain;
  plain.Start(kQuickRun);
  ASSERT_EQ(plain.sim_->Run(600), "time");
  const std::string plainMonth = plain.dir_.Read("UVx26DEC.FPN");
  ASSERT_EQ(plainMonth.size(), kRows * 12u);

  struct Case {
    const char* settings;
    int16_t boxMotorOffset;  // the coils' zero as the box is wired
    std::function<void(const std::string& month)> check;
  };
  auto header = [](const std::string& m, int row, int col) {
    return Cell(m, kRows, 1, 825 + row, col);
  };
  const Case cases[] = {
      // Beyond the grating equation's range the drive clamps the sine: the
      // darks are taken at the top angle, and the scan is where it was.
      {"WaveDark=900\r\n", 2048,
       [&](const std::string& m) {
         EXPECT_EQ(header(m, 12, 3), 900.0f);
         for (int sample : {300, 500, 825}) {
           const float plainVolts = Cell(plainMonth, kRows, 1, sample, 1);
           EXPECT_NEAR(Cell(m, kRows, 1, sample, 1), plainVolts, 0.03 * plainVolts) << sample;
         }
       }},
      {"WaveStep=0.7\r\n", 2048,
       [&](const std::string& m) {
         EXPECT_EQ(header(m, 13, 1), 0.7f);
         EXPECT_FLOAT_EQ(header(m, 12, 2), 285.0f + 824 * 0.7f);
       }},
      {"WaveStart=645.4\r\n", 2048,
       [&](const std::string& m) {
         EXPECT_EQ(header(m, 12, 1), 645.4f);
         EXPECT_FLOAT_EQ(header(m, 12, 2), 645.4f + 824 * 0.2f);
       }},
      {"WaveStart=1e30\r\n", 2048,
       [&](const std::string& m) { EXPECT_EQ(header(m, 12, 1), 1e30f); }},
      // Coil values from -500 to 2500 on a box wired for them: the very
      // record of the default settings.
      {"MotorOffset=1000\r\nMotorAmplitude=1500\r\n", 1000,
       [&](const std::string& m) { EXPECT_TRUE(m == plainMonth); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    StationRun t;
    t.boxConfig_.settings.MotorOffset = c.boxMotorOffset;
    t.Start(std::string(c.settings) + kQuickRun);
    ASSERT_EQ(t.sim_->Run(600), "time");
    const std::string info = t.sim_->console().Text_Info.Text();
    EXPECT_EQ(info.find("SETTING "), std::string::npos) << info;
    ExpectOneRunFiled(t, kRows);
    c.check(t.dir_.Read("UVx26DEC.FPN"));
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
    const char* appended;  // the default line the completion adds; "" for none
  };
  const Case cases[] = {
      {"Lat=-45,0446\r\n", "SETTING Lat=-45,0446 is not understood: 0 kept", ""},
      {"PTme=9\r\n", "SETTING line 3 'PTme=9': no such key, ignored", "PTime=18\r\n"},
      {"PTime=9x\r\n", "SETTING PTime=9x is not understood: 0 kept", ""},
      {"DeBugSwitch=40000\r\n", "SETTING DeBugSwitch=40000 is outside -32768..32767: 0 kept", ""},
      {"Lat=-45\r\nlat = -46\r\n",
       "SETTING line 4 'lat = -46': Lat is given by an earlier line, so this one is ignored", ""},
      {"SiteLat=-45\r\n", "SETTING line 3 'SiteLat=-45' is read as Lat", ""},
      // Not key=value: ignored, and the key's default is added.
      {"PTime 9\r\n", "SETTING line 3 'PTime 9' is not understood (no \"=\"), ignored",
       "PTime=18\r\n"},
      {"Lat: -46.5\r\n", "SETTING line 3 'Lat: -46.5' is not understood (no \"=\"), ignored",
       "Lat=-45.0446\r\n"},
      // Lines ended by LF alone are lines, counted as such.
      {"Lat=-45\nLongt=169\nPTime 9\n",
       "SETTING line 5 'PTime 9' is not understood (no \"=\"), ignored", "PTime=18\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    StationRun t;
    t.Start(std::string(c.lines) + kQuickRun);
    ASSERT_EQ(t.sim_->Run(600), "time");
    const std::string info = t.sim_->console().Text_Info.Text();
    EXPECT_TRUE(HasLine(info, c.shown)) << info;
    // Only the completion box was asked, as before; the run was filed.
    EXPECT_LE(t.sim_->station().MessageBoxes().size(), 1u);
    EXPECT_EQ(t.dir_.Read("UVx26DEC.FPN").size(), 10500u);
    const std::string mode = t.dir_.Read("Mode.Dat");
    if (*c.appended != '\0') {
      EXPECT_NE(mode.find(c.appended), std::string::npos) << mode;
    }
    // The completed file has CR LF line ends throughout.
    EXPECT_TRUE(CrLfThroughout(mode));
  }
}

TEST(SettingsReport, AModeDatWithLfLineEndsIsReadAsWrittenAndNotRewritten) {
  // Every key, as an editor on Linux writes the file.
  std::string lf =
      "RunOption=Immed\nSourceOption=Sun+Sky\nLat=-46.5\n"
      "IntCycles1=4\nIntCycles2=2\nIntCycles3=1\nTimeErrMax=0\n";
  for (const char* line : testing::kDefaultLines) lf += std::string(line) + "\n";
  StationRun t;
  t.Start("");
  t.dir_.Write("Mode.Dat", lf);
  ASSERT_EQ(t.sim_->Run(600), "time");
  EXPECT_TRUE(t.sim_->station().MessageBoxes().empty());
  EXPECT_EQ(t.dir_.Read("Mode.Dat"), lf);
  EXPECT_FALSE(t.dir_.Exists("Mode.Bak"));
  EXPECT_EQ(t.sim_->program().settings.Lat, -46.5f);
  ExpectOneRunFiled(t, kRows);
  EXPECT_EQ(Cell(t.dir_.Read("UVx26DEC.FPN"), kRows, 1, 825 + 6, 1), -46.5f);
}

// A fatal start-up: FATAL.LOG and the message box hold the message as the
// start-up gives it; the setting behind it, with why, is on the information
// box and in status.json.
TEST(SettingsReport, AFatalStartUpCausedByASettingNamesItBesideTheMessage) {
  struct Case {
    const char* lines;
    std::string starts, ends;  // of the message
    std::string setting;       // the setting behind it, with why
    std::string note;          // its line in the settings report; "" for none
  };
  auto unusable = [](const std::string& setting, const std::string& why) {
    const std::string message =
        "Fatal Error: setting " + setting + " cannot be used - Check Mode.Dat";
    return Case{"", message, message, setting + " " + why,
                "SETTING " + setting + " " + why + ": logging cannot start"};
  };
  auto with = [](const char* lines, Case c) {
    c.lines = lines;
    return c;
  };
  const Case cases[] = {
      {"IntTimeAds=100\r\n",
       "Fatal Error: ADS1210 Frequency = ", "Hz, setting ADS1210 chips - Cannot Continue",
       "IntTimeAds=100 is beyond what the converters take (0.0608 to 26.2 ms)", ""},
      {"IntTimeAds=0\r\n", "Fatal Error: ", ", setting ADS1210 chips - Cannot Continue",
       "IntTimeAds=0 is beyond what the converters take (0.0608 to 26.2 ms)", ""},
      {"MotorCyclesPerRev=0\r\n", "Fatal Error ", ", Parking or Setting Gratings - Cannot Continue",
       "MotorCyclesPerRev=0 with GearRatio=100 gives the gratings no whole motor cycles to turn by",
       ""},
      // No stand-in is safe: the wrong sun schedules every run, the wrong
      // grating constant files every wavelength wrong.
      with("Lat=91\r\n", unusable("Lat=91", "is outside -90..90 degrees")),
      with("Lat=1e30\r\n", unusable("Lat=1e+30", "is outside -90..90 degrees")),
      with("Longt=-1e30\r\n", unusable("Longt=-1e+30", "is outside -360..360 degrees")),
      with("GMTLead=1e30\r\n", unusable("GMTLead=1e+30", "is outside -24..24 hours")),
      with("GMTLead=-1e9\r\n", unusable("GMTLead=-1e+09", "is outside -24..24 hours")),
      with("GratScale1=0\r\n", unusable("GratScale1=0", "is not above 0")),
      with("GratScale2=0\r\n", unusable("GratScale2=0", "is not above 0")),
      with("Alpha1=0\r\n", unusable("Alpha1=0", "is not above 0")),
      with("Alpha2=-1.004\r\n", unusable("Alpha2=-1.004", "is not above 0")),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    StationRun t;
    t.Start(std::string(c.lines) + kQuickRun);
    StatusKeeper keeper(t.sim_->program(), "uvsim");
    t.sim_->Run(1800);
    keeper.Flush();

    const auto fatal = testing::CrLfLines(t.dir_.Read("FATAL.LOG"));
    ASSERT_EQ(fatal.size(), 2u);
    const std::string& message = fatal[0];
    EXPECT_EQ(fatal[1], "");
    EXPECT_EQ(message.rfind(c.starts, 0), 0u) << message;
    EXPECT_TRUE(message.ends_with(c.ends)) << message;
    const auto& boxes = t.sim_->station().MessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, message);

    const std::string info = t.sim_->console().Text_Info.Text();
    EXPECT_TRUE(HasLine(info, "FATAL START-UP: " + c.setting)) << info;
    if (!c.note.empty()) {
      EXPECT_TRUE(HasLine(info, c.note)) << info;
    }

    const Json status = Json::parse(t.dir_.Read(kStatusFile));
    EXPECT_EQ(status.at("state"), StatusState::kFatal);
    EXPECT_EQ(status.at("last_fatal"), message);
    EXPECT_EQ(status.at("last_fatal_setting"), c.setting);
    if (!c.note.empty()) {
      const auto report = status.at("settings_report").get<std::vector<std::string>>();
      EXPECT_NE(std::find(report.begin(), report.end(), c.note.substr(8)), report.end());
      // The instrument was not touched, and nothing was filed.
      EXPECT_EQ(t.startUps_, 0);
    }
    EXPECT_TRUE(t.NoDataFiles());
    EXPECT_TRUE(t.sim_->console().Command_StartProgram.Enabled());
  }

  // A fault of the box names no setting.
  StationRun t;
  t.Start(kQuickRun);
  StatusKeeper keeper(t.sim_->program(), "uvsim");
  t.sim_->box()->SetRateFactor(1.5);
  t.sim_->Run(600);
  keeper.Flush();
  const std::string fatal = t.dir_.Read("FATAL.LOG");
  EXPECT_EQ(fatal.rfind("Fatal Error: ADS1210 Frequency = ", 0), 0u) << fatal;
  EXPECT_EQ(t.sim_->console().Text_Info.Text().find("FATAL START-UP: "), std::string::npos);
  const Json status = Json::parse(t.dir_.Read(kStatusFile));
  EXPECT_EQ(status.at("last_fatal_setting"), "");
}

TEST(SettingsReport, StartingAgainWithTheSettingMendedClearsTheCauseAndLogs) {
  StationRun t;
  t.Start(std::string("Lat=91\r\n") + kQuickRun);
  VirtualStation& s = t.sim_->station();
  s.At(120, [&t](ScriptedOperator& op) {
    t.dir_.Write("Mode.Dat", t.dir_.Read("Mode.Dat").replace(0, 0, "Lat=-45.5\r\n"));
    op.Click("Command_StartProgram");
  });
  ASSERT_EQ(t.sim_->Run(720), "time");
  const std::string info = t.sim_->console().Text_Info.Text();
  EXPECT_EQ(info.find("FATAL START-UP: "), std::string::npos) << info;
  EXPECT_EQ(info.find("SETTING Lat=91"), std::string::npos) << info;
  ExpectOneRunFiled(t, kRows);
  EXPECT_EQ(Cell(t.dir_.Read("UVx26DEC.FPN"), kRows, 1, 825 + 6, 1), -45.5f);
}

}  // namespace
}  // namespace uv
