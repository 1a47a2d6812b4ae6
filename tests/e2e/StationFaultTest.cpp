// Faults the station meets, end to end in virtual time: mains failures in
// every state of the program and every phase of a run, start-up faults of
// the box, a full disk and a vanished working directory while filing, and a
// Mode.Dat edited between restarts. Whatever happens, nothing filed is torn
// or lost and logging goes on.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/StationRun.h"

namespace uv {
namespace {

using testing::kLogHeader;
using testing::kRecordBytes;
using testing::StationRun;

// About two minutes a run: conversions every 20 ms, few of them a sample, and
// PTime making up for the reverse scan's approach, so runs are filed.
constexpr const char* kShortRun =
    "IntTimeAds=20\r\nIntCycles1=4\r\nIntCycles2=2\r\nIntCycles3=1\r\nPTime=34\r\n";

size_t Count(const std::vector<std::string>& lines, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST(StationFaults, AMainsFailureInAnyStateRestartsLogsOnceAndTheNextRunIsFiled) {
  struct Case {
    const char* when;
    const char* runOption;
    const char* shownWhenItFails;  // or at 20 s, early in the start-up
    bool haltsARun;
  };
  const Case cases[] = {
      {"start-up", "Immed", nullptr, false},
      {"waiting for the next run", "TimeOnly", "WAITING TO START NEXT MEASUREMENT RUN", false},
      {"manual wavelength setting", "SetWaveL", "MANUALLY SETTING WAVELENGTH", false},
      {"start of a run", "Immed", "STARTING NEW MEASUREMENT RUN", true},
      {"first dark", "Immed", "FIRST DARK MEASUREMENT IN PROGRESS", true},
      {"reverse scan", "Immed", "REVERSE SCAN IN PROGRESS", true},
      {"forward scan", "Immed", "FORWARD SCAN IN PROGRESS", true},
      {"PMT settling", "Immed", "WAITING FOR PMT TO SETTLE", true},
      {"second dark", "Immed", "SECOND DARK MEASUREMENT IN PROGRESS", true},
      {"no-EHT dark", "Immed", "NO-EHT DARK IN PROGRESS", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    StationRun t;
    t.Start(std::string(kShortRun) + "EHTOffDark=1\r\n", c.runOption);
    VirtualStation& s = t.sim_->station();
    auto outage = [&s] {
      s.SetMains(s.Now(), false);
      s.SetMains(s.Now() + 200, true);  // longer than the start-up
    };
    if (c.shownWhenItFails) {
      t.OnShown(c.shownWhenItFails, outage);
    } else {
      s.At(20, [&outage](ScriptedOperator&) { outage(); });
    }
    ASSERT_EQ(t.sim_->Run(1500), "time");

    const auto log = t.LogLines();
    EXPECT_EQ(Count(log, " POWER OFF: WAITING FOR IT TO RECOVER"), 1u);
    EXPECT_EQ(Count(log, " POWER ON"), 1u);
    EXPECT_EQ(Count(log, "RUN HALTED: UPS REPORTS POWER FAILURE"), c.haltsARun ? 1u : 0u);
    // An outage the start-up outlasts is met by the power wait after it; any
    // later one restarts the program.
    if (c.shownWhenItFails) {
      EXPECT_GE(t.startUps_, 2);
    }
    const std::string month = t.dir_.Read("UVx26DEC.FPN");
    EXPECT_EQ(month.size() % kRecordBytes, 0u);
    if (std::string(c.runOption) == "SetWaveL") {
      EXPECT_TRUE(t.NoDataFiles());
      continue;
    }
    // The run after the power came back was filed as the month's first.
    ASSERT_GE(month.size(), kRecordBytes);
    size_t firstFiled = 0;
    while (firstFiled < log.size() && !EndsWith(log[firstFiled], "UVx26DEC.FPN 00001"))
      ++firstFiled;
    ASSERT_LT(firstFiled, log.size());
    for (size_t i = 0; i < firstFiled; ++i)
      EXPECT_EQ(log[i].find(".FPN"), std::string::npos) << log[i];
  }
}

TEST(StationFaults, EveryStartUpFaultOfTheBoxEndsInTheFatalLog) {
  struct Case {
    const char* fault;
    std::function<void(SimulatedBox&)> set;
    const char* messageStart;
  };
  const Case cases[] = {
      {"driver will not open", [](SimulatedBox& b) { b.FailOpen(true); }, "Fatal Error 1, opening"},
      {"port will not attach", [](SimulatedBox& b) { b.FailAttach(true); }, "Fatal Error 2, opening"},
      {"no ring", [](SimulatedBox& b) { b.ZeroRingLength(true); }, "Fatal Error 4, opening"},
      {"converter reads back wrong", [](SimulatedBox& b) { b.BadReadback(3); },
       "Fatal Error: "},
      {"wrong conversion rate", [](SimulatedBox& b) { b.SetRateFactor(1.5); },
       "Fatal Error: ADS1210 Frequency = "},
      {"coarse flag never found", [](SimulatedBox& b) { b.HideCoarseFlag(2); },
       "Fatal Error 60, Parking or Setting Gratings"},
      // No interrupt in the rate check's second: "###" shows 0 as nothing.
      {"service stops", [](SimulatedBox& b) { b.StopService(true); },
       "Fatal Error: ADS1210 Frequency = Hz, setting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    StationRun t;
    t.Start("");  // at the default rate, so homing gives up within minutes
    c.set(*t.sim_->box());
    t.sim_->Run(1200);
    const std::string fatal = t.dir_.Read("FATAL.LOG");
    EXPECT_EQ(fatal.rfind(c.messageStart, 0), 0u) << fatal;
    ASSERT_GE(fatal.size(), 4u);
    EXPECT_EQ(fatal.substr(fatal.size() - 4), "\r\n\r\n");
    const auto& boxes = t.sim_->station().MessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text + "\r\n\r\n", fatal);
    EXPECT_TRUE(t.NoDataFiles());
    EXPECT_EQ(t.sim_->console().Command_StartProgram.Caption(), "Start");
  }
}

TEST(StationFaults, AFullDiskCostsTheRunsItCannotHoldAndNoRecordIsTorn) {
  StationRun t;
  // Time Only every 10 minutes from 10:10.
  t.Start(kShortRun, "TimeOnly");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  VirtualStation& s = t.sim_->station();
  // Room for one record and a little more: the second and third run do not
  // fit. Then the disk has room again.
  s.At(300, [](ScriptedOperator&) {
    rlimit small{};
    ::getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = kRecordBytes + 5000;
    ::setrlimit(RLIMIT_FSIZE, &small);
  });
  s.At(2100, [&saved](ScriptedOperator&) { ::setrlimit(RLIMIT_FSIZE, &saved); });
  t.sim_->Run(3000);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  const auto log = t.LogLines();
  std::vector<std::string> runs;
  for (const std::string& line : log)
    if (line != kLogHeader) runs.push_back(line);
  ASSERT_EQ(runs.size(), 4u);  // 10:10, 10:20, 10:30, 10:40
  EXPECT_TRUE(EndsWith(runs[0], "UVx26DEC.FPN 00001")) << runs[0];
  for (int i : {1, 2}) {
    EXPECT_NE(runs[i].find(": Filing Error: Month File = "), std::string::npos) << runs[i];
    EXPECT_NE(runs[i].find(" \\ Day File = "), std::string::npos) << runs[i];
  }
  EXPECT_TRUE(EndsWith(runs[3], "UVx26DEC.FPN 00002")) << runs[3];
  EXPECT_EQ(t.dir_.Read("UVx26DEC.FPN").size(), 2 * kRecordBytes);
  EXPECT_EQ(t.dir_.Read("UVx26355.FPN").size(), 2 * kRecordBytes);
  EXPECT_EQ(t.dir_.Read("UVx26355.FPN"), t.dir_.Read("UVx26DEC.FPN"));
}

TEST(StationFaults, AVanishedWorkingDirectoryIsReportedAndLoggingGoesOn) {
  StationRun t;
  t.Start(kShortRun, "TimeOnly");
  const std::filesystem::path dir = t.dir_ / "";
  const std::filesystem::path away = t.dir_.str() + ".away";
  VirtualStation& s = t.sim_->station();
  // Gone from just after the 10:10 run to just before the 10:40 run.
  s.At(900, [&](ScriptedOperator&) { std::filesystem::rename(t.dir_.str(), away); });
  s.At(2100, [&](ScriptedOperator&) { std::filesystem::rename(away, t.dir_.str()); });
  t.sim_->Run(2700);

  EXPECT_TRUE(t.Shown("RUN LOG NOT WRITTEN: "));
  std::vector<std::string> runs;
  for (const std::string& line : t.LogLines())
    if (line != kLogHeader) runs.push_back(line);
  ASSERT_EQ(runs.size(), 2u);  // 10:10 and 10:40; the two between had nowhere to go
  EXPECT_TRUE(EndsWith(runs[0], "UVx26DEC.FPN 00001")) << runs[0];
  EXPECT_TRUE(EndsWith(runs[1], "UVx26DEC.FPN 00002")) << runs[1];
  EXPECT_EQ(t.dir_.Read("UVx26DEC.FPN").size(), 2 * kRecordBytes);
  // The table on the console kept every run, the two unfiled ones with their
  // filing errors.
  EXPECT_EQ(Count(testing::CrLfLines(t.sim_->console().Text_RunReport.Text()), ": Filing Error:"),
            2u);
}

TEST(StationFaults, AModeFileEditedBetweenRestartsIsReadAtTheRestart) {
  StationRun t;
  t.Start(std::string(kShortRun) + "ResetAfterScan=1\r\n", "TimeOnly");
  // After the first run is filed the operator renames the instrument.
  ConsoleModel& c = t.sim_->console();
  bool edited = false;
  c.AddListener([&](const Control& control, bool) {
    if (edited || &control != &c.Text_RunReport) return;
    if (control.Text().find("UVx26DEC.FPN 00001") == std::string::npos) return;
    edited = true;
    std::string text = t.dir_.Read("Mode.Dat");
    const size_t at = text.find("Identity=UVx");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 12, "Identity=UVy");
    t.dir_.Write("Mode.Dat", text);
  });
  t.sim_->Run(1500);
  EXPECT_EQ(t.dir_.Read("UVx26DEC.FPN").size(), kRecordBytes);
  EXPECT_EQ(t.dir_.Read("UVy26DEC.FPN").size(), kRecordBytes);
  // The same day goes on: the new log starts without a header.
  const auto renamed = t.LogLines("UVy26DEC");
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_TRUE(EndsWith(renamed[0], "UVy26DEC.FPN 00001")) << renamed[0];
}

}  // namespace
}  // namespace uv
