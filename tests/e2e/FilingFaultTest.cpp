// Disk faults that outlast a run, and kills, end to end in virtual time: a
// data file that refuses records for an hour, a full disk through a night, a
// kill between the month and the day file followed by a start on a full disk,
// records held while nothing can take them and a program stopped meanwhile,
// a disk with room for the records but not for the journal beside them.
// After each, every record measured is in its month file and its day file
// once, in the order measured, with its filed line in the run log.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/StationRun.h"
#include "filing/FilingJournal.h"

namespace uv {
namespace {

using testing::Cell;
using testing::RunStarted;

// About two minutes a run, Time Only on a grid of MinsGap minutes.
constexpr const char* kShortRun =
    "IntTimeAds=20\r\nIntCycles1=4\r\nIntCycles2=2\r\nIntCycles3=1\r\nPTime=34\r\n"
    "RunOption=TimeOnly\r\nSourceOption=Sun+Sky\r\n";

// A station's working directory over one or more program runs.
struct Station {
  explicit Station(const std::string& modeLines) { dir.Write("Mode.Dat", modeLines); }
  // Starts the program at the given local time; every run it starts is
  // noted with its centre.
  Simulation& Start(const LocalStart& at) {
    sim = std::make_unique<Simulation>(at, dir.str());
    testing::RecordRunsStarted(*sim, runs);
    return *sim;
  }
  std::string InfoWhileRunning() const { return sim->console().Text_Info.Text(); }

  testing::TempDir dir;
  std::vector<RunStarted> runs;
  std::unique_ptr<Simulation> sim;
};

// Every run started is in the month file once, in order; each day file holds
// the month's records of its day, in order; every record has one filed line
// in the run log, naming its centre to the second.
void ExpectEveryRunInBothFilesOnce(const Station& st) {
  ASSERT_FALSE(st.runs.empty());
  const int rows = 875;
  const size_t length = rows * 12;
  const std::string month = st.dir.Read("UVx26DEC.FPN");
  ASSERT_EQ(month.size(), st.runs.size() * length);
  std::map<int, std::string> days;  // day of year -> its records
  for (size_t i = 0; i < st.runs.size(); ++i) {
    const RunStarted& r = st.runs[i];
    const int k = static_cast<int>(i) + 1;
    SCOPED_TRACE("run " + std::to_string(k) + " centred " + TimestampWithoutTenths(r.date, r.time));
    EXPECT_EQ(Cell(month, rows, k, 827, 1), DayOfYear(r.date));
    EXPECT_EQ(Cell(month, rows, k, 828, 1), r.time.hour);
    EXPECT_EQ(Cell(month, rows, k, 829, 1), r.time.minute);
    EXPECT_EQ(Cell(month, rows, k, 830, 1), r.time.second);
    days[DayOfYear(r.date)] += month.substr(i * length, length);
  }
  for (const auto& [day, records] : days) {
    const std::string name = "UVx26" + Format(day, "000") + ".FPN";
    EXPECT_TRUE(st.dir.Read(name) == records) << name;
  }
  std::map<int, std::vector<std::string>> lines;  // record number -> its filed lines
  for (const std::string& line : testing::CrLfLines(st.dir.Read("UVx26DEC.LOG"))) {
    const size_t at = line.find("  UVx26DEC.FPN ");
    if (at != std::string::npos) lines[std::stoi(line.substr(at + 15))].push_back(line);
  }
  ASSERT_EQ(lines.size(), st.runs.size());
  for (size_t i = 0; i < st.runs.size(); ++i) {
    const std::vector<std::string>& filed = lines[static_cast<int>(i) + 1];
    ASSERT_EQ(filed.size(), 1u) << filed[0];
    EXPECT_EQ(filed[0].substr(0, 20), TimestampWithoutTenths(st.runs[i].date, st.runs[i].time));
  }
  EXPECT_FALSE(st.dir.Exists(kFilingJournal));
  EXPECT_EQ(st.InfoWhileRunning().find("FILING PENDING"), std::string::npos)
      << st.InfoWhileRunning();
}

struct Case {
  const char* what;
  std::string modeLines;
  // Plays the case; returns the information box as it read while records
  // waited.
  std::function<std::string(Station&)> play;
  const char* pendingNote;  // what that box said of them
};

// Switches a fault on and off at station times (seconds since the start).
void Between(VirtualStation& s, double from, double to, std::function<void(bool)> set) {
  s.At(from, [set](ScriptedOperator&) { set(true); });
  s.At(to, [set](ScriptedOperator&) { set(false); });
}

TEST(FilingFaults, EveryRecordMeasuredIsInBothFilesOnceInOrderWithItsLine) {
  const Case cases[] = {
      {"a day file read-only for an hour", kShortRun,
       [](Station& st) {
         VirtualStation& s = st.Start({2026, 12, 21, 10, 0, 0}).station();
         Between(s, 900, 4500, [&s](bool on) { s.SetReadOnly("UVx26355.FPN", on); });
         std::string seen;
         s.At(3000, [&](ScriptedOperator&) { seen = st.InfoWhileRunning(); });
         EXPECT_EQ(st.sim->Run(5700), "time");
         return seen;
       },
       "UVx26355.FPN LACKS 3 RECORDS FROM 2026 12 21  10 20 00 (Permission denied)"},
      {"a month file read-only for an hour", kShortRun,
       [](Station& st) {
         VirtualStation& s = st.Start({2026, 12, 21, 10, 0, 0}).station();
         Between(s, 900, 4500, [&s](bool on) { s.SetReadOnly("UVx26DEC.FPN", on); });
         std::string seen;
         s.At(3000, [&](ScriptedOperator&) { seen = st.InfoWhileRunning(); });
         EXPECT_EQ(st.sim->Run(5700), "time");
         return seen;
       },
       "UVx26DEC.FPN LACKS 3 RECORDS FROM 2026 12 21  10 20 00 (Permission denied)"},
      {"a full disk through the night", std::string(kShortRun) + "MinsGap=30\r\n",
       [](Station& st) {
         VirtualStation& s = st.Start({2026, 12, 21, 19, 0, 0}).station();
         Between(s, 2700, 11.25 * 3600, [&s](bool on) { s.SetDiskFull(on); });
         std::string seen;
         s.At(10 * 3600, [&](ScriptedOperator&) { seen = st.InfoWhileRunning(); });
         EXPECT_EQ(st.sim->Run(11.75 * 3600), "time");
         return seen;
       },
       "RECORDS HELD IN MEMORY ONLY; UVx26DEC.FPN LACKS"},
      {"killed between the month and the day file, then started on a full disk", kShortRun,
       [](Station& st) {
         Simulation& first = st.Start({2026, 12, 21, 10, 0, 0});
         VirtualStation& s = first.station();
         // In the run of 10:20, die as its record goes to the day file (the
         // journal's two changes, the month file, then the day file).
         s.AtWhen(
             900,
             [](const ConsoleModel& c) {
               return c.Text_LogReport.Text() == "SECOND DARK MEASUREMENT IN PROGRESS";
             },
             [&s](ScriptedOperator&) { s.KillAtChange(4, 0); });
         EXPECT_EQ(first.Run(3600), "killed");
         const double killedAt = s.Now();
         EXPECT_EQ(st.dir.Read("UVx26DEC.FPN").size(), 2 * testing::kRecordBytes);
         EXPECT_EQ(st.dir.Read("UVx26355.FPN").size(), testing::kRecordBytes);
         // Started again at once on a disk that stays full for ten minutes.
         const int minute = static_cast<int>(killedAt / 60);
         Simulation& again = st.Start({2026, 12, 21, 10, minute, static_cast<int>(killedAt) % 60});
         VirtualStation& s2 = again.station();
         s2.SetDiskFull(true);
         s2.At(600, [&s2](ScriptedOperator&) { s2.SetDiskFull(false); });
         std::string seen;
         s2.At(300, [&](ScriptedOperator&) { seen = st.InfoWhileRunning(); });
         EXPECT_EQ(again.Run(3900 - killedAt), "time");  // to 11:05
         return seen;
       },
       "UVx26355.FPN LACKS THE RECORD OF 2026 12 21  10 20 00 (No space left on device)"},
      {"both data files read-only, the program stopped and started again meanwhile", kShortRun,
       [](Station& st) {
         Simulation& first = st.Start({2026, 12, 21, 10, 0, 0});
         VirtualStation& s = first.station();
         s.At(900, [&s](ScriptedOperator&) {
           s.SetReadOnly("UVx26DEC.FPN", true);
           s.SetReadOnly("UVx26355.FPN", true);
         });
         // Stopped between runs at 10:45, with three records held.
         EXPECT_EQ(first.Run(2700), "time");
         EXPECT_TRUE(st.dir.Exists(kFilingJournal));
         VirtualStation& s2 = st.Start({2026, 12, 21, 10, 45, 0}).station();
         s2.SetReadOnly("UVx26DEC.FPN", true);
         s2.SetReadOnly("UVx26355.FPN", true);
         s2.At(1800, [&s2](ScriptedOperator&) {
           s2.SetReadOnly("UVx26DEC.FPN", false);
           s2.SetReadOnly("UVx26355.FPN", false);
         });
         std::string seen;
         s2.At(1500, [&](ScriptedOperator&) { seen = st.InfoWhileRunning(); });
         EXPECT_EQ(st.sim->Run(3000), "time");
         return seen;
       },
       "RECORDS HELD IN MEMORY AND IN Filing.pending; UVx26DEC.FPN LACKS 5 RECORDS FROM "
       "2026 12 21  10 20 00 (Permission denied)"},
      {"room for a run's records, its line and the journal's head, not its copy of the record",
       kShortRun,
       [](Station& st) {
         VirtualStation& s = st.Start({2026, 12, 21, 10, 0, 0}).station();
         // Before the run of 10:20 is filed: its two records, its line and
         // the few hundred bytes of the journal's head.
         s.At(1230, [&s](ScriptedOperator&) { s.SetFreeSpace(2 * 10500 + 60 + 400); });
         s.At(2100, [&s](ScriptedOperator&) { s.SetFreeSpace(-1); });
         std::string seen;
         s.At(1500, [&](ScriptedOperator&) { seen = st.InfoWhileRunning(); });
         EXPECT_EQ(st.sim->Run(2700), "time");
         // The run of 10:20 was filed whole at its time, before the run of
         // 10:30 was reported.
         const std::vector<std::string> log = testing::CrLfLines(st.dir.Read("UVx26DEC.LOG"));
         size_t at = 0;
         while (at < log.size() && log[at].rfind("2026 12 21  10 20 00", 0) != 0) ++at;
         EXPECT_TRUE(at + 1 < log.size() &&
                     log[at].find("UVx26DEC.FPN 00002") != std::string::npos &&
                     log[at + 1].rfind("2026 12 21  10 30 00", 0) == 0)
             << st.dir.Read("UVx26DEC.LOG");
         return seen;
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st(c.modeLines);
    const std::string seen = c.play(st);
    if (::testing::Test::HasFatalFailure()) return;
    if (*c.pendingNote != '\0') {
      EXPECT_NE(seen.find("FILING PENDING, TO BE RETRIED: "), std::string::npos) << seen;
      EXPECT_NE(seen.find(c.pendingNote), std::string::npos) << seen;
    }
    ExpectEveryRunInBothFilesOnce(st);
  }
}

}  // namespace
}  // namespace uv
