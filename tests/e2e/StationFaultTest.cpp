// Faults the station meets, end to end in virtual time: mains failures in
// every state of the program and every phase of a run, start-up faults of
// the box, a full disk and a vanished working directory while filing, and a
// Mode.Dat edited between restarts. Whatever happens, nothing filed is torn
// or lost and logging goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/StationRun.h"
#include "filing/FilingJournal.h"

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
      {"port will not attach", [](SimulatedBox& b) { b.FailAttach(true); },
       "Fatal Error 2, opening"},
      {"no ring", [](SimulatedBox& b) { b.ZeroRingLength(true); }, "Fatal Error 4, opening"},
      // Ring lengths the program cannot keep in 16 bits are no ring either.
      {"ring of 40000", [](SimulatedBox& b) { b.ReportRingLength(40000); },
       "Fatal Error 4, opening"},
      {"ring of 32768", [](SimulatedBox& b) { b.ReportRingLength(32768); },
       "Fatal Error 4, opening"},
      {"ring of -1", [](SimulatedBox& b) { b.ReportRingLength(-1); }, "Fatal Error 4, opening"},
      {"converter reads back wrong", [](SimulatedBox& b) { b.BadReadback(3); }, "Fatal Error: "},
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

TEST(StationFaults, DiskFaultsDelayTheRecordsTheyMeetAndLoseNone) {
  struct Case {
    const char* fault;
    std::function<void(VirtualStation&, bool)> set;  // on at 10:15, off at 10:35
    bool logKept;  // the run log takes the filing error lines of the runs met
  };
  const Case cases[] = {
      {"a full disk", [](VirtualStation& s, bool on) { s.SetDiskFull(on); }, false},
      {"the working directory gone", [](VirtualStation& s, bool on) { s.SetDirectoryGone(on); },
       false},
      {"a read-only month file",
       [](VirtualStation& s, bool on) { s.SetReadOnly("UVx26DEC.FPN", on); }, true},
      {"a read-only day file",
       [](VirtualStation& s, bool on) { s.SetReadOnly("UVx26355.FPN", on); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    StationRun t;
    // Time Only every 10 minutes from 10:10.
    t.Start(kShortRun, "TimeOnly");
    VirtualStation& s = t.sim_->station();
    s.At(900, [&](ScriptedOperator&) { c.set(s, true); });
    std::string infoInTheFault;
    s.At(2000, [&](ScriptedOperator&) { infoInTheFault = t.sim_->console().Text_Info.Text(); });
    s.At(2100, [&](ScriptedOperator&) { c.set(s, false); });
    ASSERT_EQ(t.sim_->Run(3000), "time");
    // The operator is told while the log is not kept and while records wait,
    // and no longer once the log is written and the records are in.
    EXPECT_EQ(infoInTheFault.find("RUN LOG NOT WRITTEN: ") != std::string::npos, !c.logKept)
        << infoInTheFault;
    EXPECT_NE(infoInTheFault.find("FILING PENDING, TO BE RETRIED: "), std::string::npos)
        << infoInTheFault;
    const std::string info = t.sim_->console().Text_Info.Text();
    EXPECT_EQ(info.find("RUN LOG NOT WRITTEN"), std::string::npos) << info;
    EXPECT_EQ(info.find("FILING PENDING"), std::string::npos) << info;

    // The table kept every run, the two met with their errors and, once
    // their records were in, with their filed lines.
    const auto table = testing::CrLfLines(t.sim_->console().Text_RunReport.Text());
    EXPECT_EQ(Count(table, ": Filing Error:"), 2u);
    EXPECT_EQ(Count(table, " \\ Day File = "), 2u);
    EXPECT_EQ(Count(table, ".FPN 0000"), 4u);
    std::vector<std::string> errors;
    std::map<int, std::string> filed;  // record number -> its line
    for (const std::string& line : t.LogLines()) {
      if (line == kLogHeader) continue;
      if (line.find(": Filing Error:") != std::string::npos) {
        errors.push_back(line);
        continue;
      }
      const size_t at = line.find("UVx26DEC.FPN ");
      ASSERT_NE(at, std::string::npos) << line;
      EXPECT_TRUE(filed.emplace(std::stoi(line.substr(at + 13)), line).second) << line;
    }
    EXPECT_EQ(errors.size(), c.logKept ? 2u : 0u);
    // Every run's record is in both files, once, in the order measured
    // (10:10 to 10:40), and has its filed line.
    const std::string month = t.dir_.Read("UVx26DEC.FPN");
    ASSERT_EQ(month.size(), 4 * kRecordBytes);
    EXPECT_EQ(t.dir_.Read("UVx26355.FPN"), month);
    ASSERT_EQ(filed.size(), 4u);
    for (int k = 1; k <= 4; ++k) {
      const std::string& line = filed[k];
      EXPECT_EQ(line.substr(0, 20), "2026 12 21  10 " + Format(k, "0") + "0 00") << line;
      EXPECT_EQ(testing::Cell(month, 875, k, 829, 1), static_cast<float>(10 * k)) << line;
    }
    EXPECT_FALSE(t.dir_.Exists(kFilingJournal));
  }
}

TEST(StationFaults, ALogThatCannotBeWrittenIsShownUntilItIsWrittenAgain) {
  StationRun t;
  t.Start(kShortRun, "TimeOnly");
  VirtualStation& s = t.sim_->station();
  ConsoleModel& c = t.sim_->console();
  s.At(900, [&](ScriptedOperator&) { s.SetReadOnly("UVx26DEC.LOG", true); });
  std::string status, info;
  s.At(1500, [&](ScriptedOperator&) {
    // After the 10:20 run, while the program waits for the next one.
    status = c.Text_LogReport.Text();
    info = c.Text_Info.Text();
  });
  s.At(1600, [&](ScriptedOperator&) { s.SetReadOnly("UVx26DEC.LOG", false); });
  ASSERT_EQ(t.sim_->Run(2400), "time");
  EXPECT_EQ(status, "WAITING TO START NEXT MEASUREMENT RUN");
  EXPECT_NE(info.find("RUN LOG NOT WRITTEN: Permission denied"), std::string::npos) << info;
  // The 10:30 run was logged, and the note went.
  EXPECT_EQ(c.Text_Info.Text().find("RUN LOG NOT WRITTEN"), std::string::npos);
  // Every run was filed all the same.
  EXPECT_EQ(t.dir_.Read("UVx26DEC.FPN").size(), 3 * kRecordBytes);
  // The 10:20 line came once the log took lines again, before 10:30's.
  const auto lines = t.LogLines();
  ASSERT_EQ(lines.size(), 4u);  // the header, 10:10, 10:20 and 10:30
  EXPECT_EQ(lines[2].substr(0, 20), "2026 12 21  10 20 00");
  EXPECT_EQ(lines[3].substr(0, 20), "2026 12 21  10 30 00");
}

TEST(StationFaults, AProgramKilledWhileFilingLosesNothingThatWasLoggedAndPairsItsFiles) {
  // The changes of files a day of runs makes are counted on one station, and
  // the program is then killed at a spread of them, each on a station of its
  // own, and started again on the same files.
  int64_t dayChanges = 0;
  {
    StationRun t;
    t.Start(kShortRun, "TimeOnly");
    ASSERT_EQ(t.sim_->Run(2000), "time");
    dayChanges = t.sim_->station().FileChanges();
  }
  ASSERT_GT(dayChanges, 10);
  for (int64_t at = 1; at <= dayChanges; at += 2) {
    for (int64_t bytes : {0, 4000}) {
      SCOPED_TRACE("killed at change " + std::to_string(at) + " after " + std::to_string(bytes) +
                   " bytes");
      StationRun t;
      t.Start(kShortRun, "TimeOnly");
      t.sim_->station().KillAtChange(at, bytes);
      const std::string why = t.sim_->Run(2000);
      ASSERT_EQ(why, "killed");
      const int64_t killedAt = static_cast<int64_t>(t.sim_->station().Now());

      // Started again at the same station time, for the rest of an hour.
      const int startMinute = static_cast<int>(killedAt / 60);
      Simulation again({2026, 12, 21, 10, startMinute, static_cast<int>(killedAt % 60)},
                       t.dir_.str());
      ASSERT_EQ(again.Run(3600 - static_cast<double>(killedAt)), "time");

      const std::string month = t.dir_.Read("UVx26DEC.FPN");
      EXPECT_EQ(month.size() % kRecordBytes, 0u);
      EXPECT_EQ(t.dir_.Read("UVx26355.FPN"), month);
      // Every logged record is there, numbered in order.
      size_t logged = 0;
      for (const std::string& line : t.LogLines()) {
        if (line.find(".FPN 0") == std::string::npos) continue;
        ++logged;
        EXPECT_TRUE(EndsWith(line, "UVx26DEC.FPN " + Format(static_cast<int>(logged), "00000")))
            << line;
      }
      EXPECT_EQ(month.size(), logged * kRecordBytes);
      EXPECT_GE(logged, 4u);  // runs went on after the restart
      EXPECT_FALSE(t.dir_.Exists(kFilingJournal));
    }
  }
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
