// Whole runs of the program in virtual time that meet a mains failure in a
// settling wait, a step of the station's clock, a start-up whose gratings
// walk more than a turn, and a centre in the last twentieth of a minute:
// each row one reproducer, with what the run log, the data files and the
// restarts must show.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/StationRun.h"
#include "export/FiledRecords.h"

namespace uv {
namespace {

using testing::kRecordBytes;
using testing::RunStarted;
using testing::StationRun;

// Short scans, centred on this box so that the centre-time check passes at
// its default TimeErrMax of 5 s; the PMT settles for some 18 s and the EHT
// for 120 s.
constexpr const char* kCentredRun =
    "IntTimeAds=20\r\nIntCycles1=4\r\nIntCycles2=2\r\nIntCycles3=1\r\nPTime=34\r\nEHTOffDark=1\r\n";

constexpr const char* kHalted = " RUN HALTED: UPS REPORTS POWER FAILURE";
constexpr const char* kCentreWrong = " RUN NOT FILED BECAUSE RUN CENTER TIME INCORRECT";
constexpr const char* kFirstRecord = "UVx26DEC.FPN 00001";
constexpr const char* kSecondDark = "SECOND DARK MEASUREMENT IN PROGRESS";
constexpr const char* kNoEHTDark = "NO-EHT DARK IN PROGRESS";

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

size_t Count(const std::vector<std::string>& lines, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// A station run with the runs it started, the virtual times of the first
// run's start and end (when the start button no longer offers the halt),
// and when each status text was first shown.
struct Watched {
  StationRun t;
  std::vector<RunStarted> runs;
  double started = -1, ended = -1;
  std::map<std::string, double> firstShown;

  void Start(const std::string& settings) {
    t.Start(settings);
    testing::RecordRunsStarted(*t.sim_, runs);
    ConsoleModel& c = t.sim_->console();
    c.AddListener([this, &c](const Control& control, bool) {
      const double now = station().Now();
      if (&control == &c.Text_LogReport) firstShown.emplace(control.Text(), now);
      if (&control != &c.Command_StartProgram) return;
      const bool halt = control.Caption() == "Halt Run";
      if (halt && started < 0) started = now;
      if (!halt && started >= 0 && ended < 0) ended = now;
    });
  }
  VirtualStation& station() { return t.sim_->station(); }
  void At(double seconds, std::function<void(VirtualStation&)> act) {
    station().At(seconds, [this, act](ScriptedOperator&) { act(station()); });
  }
  // When the status line first showed text; -1 when it never did.
  double When(const std::string& text) const {
    const auto it = firstShown.find(text);
    return it == firstShown.end() ? -1 : it->second;
  }
  std::string CentreText() const {
    return TimestampWithoutTenths(runs.at(0).date, runs.at(0).time);
  }
};

using Step = std::function<void(Watched&)>;

// Mains off for `off` seconds from virtual time at.
Step MainsOff(double at, double off) {
  return [at, off](Watched& w) {
    w.At(at, [off](VirtualStation& s) {
      s.SetMains(s.Now(), false);
      s.SetMains(s.Now() + off, true);
    });
  };
}

// The run halts in the wait and files nothing; the restarted program files
// the next run. The power lines are the restart's: logged only when the
// power is still off as the program starts afresh, some 9 s after the halt
// (the tidy-up and the halt text's pause).
Step HaltedThenFiled(const char* notReached, bool powerLines) {
  return [notReached, powerLines](Watched& w) {
    const auto log = w.t.LogLines();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1], w.CentreText() + kHalted);
    EXPECT_EQ(Count(log, " POWER OFF: WAITING FOR IT TO RECOVER"), powerLines ? 1u : 0u);
    EXPECT_EQ(Count(log, " POWER ON"), powerLines ? 1u : 0u);
    EXPECT_TRUE(EndsWith(log.back(), kFirstRecord)) << log.back();
    EXPECT_EQ(w.t.dir_.Read("UVx26DEC.FPN").size(), kRecordBytes);
    EXPECT_EQ(w.t.startUps_, 2);
    // The halted run never reached the phase after the wait.
    for (const std::string& shown : w.t.shown_) {
      if (shown.find(kHalted) != std::string::npos) break;
      EXPECT_NE(shown, notReached);
    }
  };
}

// A phase of the undisturbed run u, shown on the status line from `from`
// until `to`, and a virtual time within it.
struct Phase {
  const char* from;
  const char* to;
  double strikeAt;
};

// The time of day set on or back by step within the phase.
Step ClockStep(const Phase& phase, double step) {
  return [at = phase.strikeAt, step](Watched& w) {
    w.At(at, [step](VirtualStation& s) { s.StepClock(s.Now(), step); });
  };
}

// The phase takes its time as in u, the run's line names the centre the
// scheduler gave it and ends in logged, and the program goes on without a
// restart. A run filed after a step in one of its waits takes its whole
// time as u did; a step in a scan moves the simulated sun, and with it the
// peak signal and the PMT's settling time.
Step TookItsTime(const Watched& u, const Phase& phase, const std::string& logged) {
  return [&u, phase, logged](Watched& w) {
    ASSERT_GE(w.When(phase.to), 0) << phase.to << " was never shown";
    EXPECT_NEAR(w.When(phase.to) - w.When(phase.from), u.When(phase.to) - u.When(phase.from), 0.2);
    if (phase.strikeAt > u.When("FORWARD SCAN IN PROGRESS") && logged == kFirstRecord) {
      EXPECT_NEAR(w.ended - w.started, u.ended - u.started, 0.2);
    }
    const auto log = w.t.LogLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1].substr(0, 20), w.CentreText());
    EXPECT_TRUE(EndsWith(log[1], logged)) << log[1];
    EXPECT_EQ(w.t.startUps_, 1);
  };
}

// The clock read later from the start by what puts u's centre at 59.96 s
// of a minute.
Step CentreAt5996(const Watched& u) {
  const TimeRecord centre = u.runs.at(0).time;
  const double toTheMark =
      std::fmod(59.96 - centre.second - centre.hundredths / 100.0 + 60.0, 60.0);
  return [toTheMark](Watched& w) { w.station().StepClock(0, toTheMark); };
}

// The log line names the next minute while the record keeps second 59, and
// the export still pairs them.
void LoggedInTheNextMinute(Watched& w) {
  const RunStarted& r = w.runs.at(0);
  ASSERT_EQ(r.time.second, 59);
  ASSERT_EQ(r.time.hundredths, 96);
  const std::string next = Format(r.date.year, "0000") + " " + Format(r.date.month, "00") + " " +
                           Format(r.date.day, "00") + "  " + Format(r.time.hour, "00") + " " +
                           Format(r.time.minute + 1, "00") + " 00";
  const auto log = w.t.LogLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[1].substr(0, 20), next);
  EXPECT_TRUE(EndsWith(log[1], kFirstRecord)) << log[1];
  const DataFileRecords month = ReadDataFile(w.t.dir_.str() + "/UVx26DEC.FPN", 825);
  ASSERT_FALSE(month.records.empty());
  const RunCentre filed = CentreOf(month.records[0]);
  EXPECT_EQ(filed.minute, r.time.minute);
  EXPECT_EQ(filed.second, 59);
  const std::vector<RunLogLine> lines = FiledRunLines(w.t.dir_.Read("UVx26DEC.LOG"));
  const RunLogLine* line = LogLineOfCentre(lines, filed);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->recordNumber, 1);
}

// No fatal start-up, and the first run filed.
void StartedUpAndFiled(Watched& w) {
  for (const MessageRecord& box : w.station().MessageBoxes())
    EXPECT_EQ(box.text.find("Fatal"), std::string::npos) << box.text;
  EXPECT_FALSE(w.t.dir_.Exists("FATAL.LOG"));
  EXPECT_EQ(w.t.startUps_, 1);
  const auto log = w.t.LogLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_TRUE(EndsWith(log[1], kFirstRecord)) << log[1];
}

TEST(RunWaitsAndClock, EachReproducerRunsAsTheStationNeedsIt) {
  // The first run of kCentredRun undisturbed: every row is the same run
  // until something strikes it, at virtual times taken from this one.
  Watched u;
  u.Start(kCentredRun);
  ASSERT_EQ(u.t.sim_->Run(600), "time");
  ASSERT_GT(u.ended, u.started);
  ASSERT_TRUE(EndsWith(u.t.LogLines().at(1), kFirstRecord));
  const double pmtEnds = u.When(kSecondDark), ehtEnds = u.When(kNoEHTDark);
  // The settling waits are long enough to strike 8 s before their ends.
  ASSERT_GT(pmtEnds - u.When("WAITING FOR PMT TO SETTLE"), 12.0);
  ASSERT_GT(ehtEnds - u.When("WAITING EHT OFF TO SETTLE"), 100.0);
  const Phase reverseScan{"REVERSE SCAN IN PROGRESS", "FORWARD SCAN IN PROGRESS",
                          u.When("REVERSE SCAN IN PROGRESS") + 5.0};
  const Phase pmtWait{"WAITING FOR PMT TO SETTLE", kSecondDark, pmtEnds - 8.0};
  const Phase ehtWait{"WAITING EHT OFF TO SETTLE", kNoEHTDark, ehtEnds - 60.0};
  const std::string checkOff = std::string(kCentredRun) + "TimeErrMax=0\r\n";

  struct Row {
    const char* name;
    std::string settings;
    Step arrange;
    Step expect;
  };
  const Row rows[] = {
      {"mains blip in the PMT settling", kCentredRun, MainsOff(pmtEnds - 8.0, 2.0),
       HaltedThenFiled(kSecondDark, false)},
      {"mains out from the PMT settling past the restart", kCentredRun,
       MainsOff(pmtEnds - 8.0, 120.0), HaltedThenFiled(kSecondDark, true)},
      {"mains blip in the EHT-off settling", kCentredRun, MainsOff(ehtEnds - 8.0, 2.0),
       HaltedThenFiled(kNoEHTDark, false)},
      {"mains out from the EHT-off settling past the restart", kCentredRun,
       MainsOff(ehtEnds - 8.0, 120.0), HaltedThenFiled(kNoEHTDark, true)},
      // The readings of the centre-time check all come before the waits.
      {"clock back an hour in the PMT settling", kCentredRun, ClockStep(pmtWait, -3600),
       TookItsTime(u, pmtWait, kFirstRecord)},
      {"clock on an hour in the PMT settling", kCentredRun, ClockStep(pmtWait, 3600),
       TookItsTime(u, pmtWait, kFirstRecord)},
      {"clock back an hour in the EHT-off settling", kCentredRun, ClockStep(ehtWait, -3600),
       TookItsTime(u, ehtWait, kFirstRecord)},
      {"clock on an hour in the EHT-off settling", kCentredRun, ClockStep(ehtWait, 3600),
       TookItsTime(u, ehtWait, kFirstRecord)},
      // The check compares clock readings: a step between the scheduled
      // centre and the scans' turning point reads as a centre an hour away.
      {"clock back an hour in the reverse scan", kCentredRun, ClockStep(reverseScan, -3600),
       TookItsTime(u, reverseScan, kCentreWrong)},
      {"clock on an hour in the reverse scan", kCentredRun, ClockStep(reverseScan, 3600),
       TookItsTime(u, reverseScan, kCentreWrong)},
      {"clock on an hour in the reverse scan, the check off", checkOff,
       ClockStep(reverseScan, 3600), TookItsTime(u, reverseScan, kFirstRecord)},
      // A gear of 5: the start-up walks from the forced park some 1,030 full
      // steps, more than a turn of the grating (1,000), to the dark.
      {"a walk of more than a turn at the start-up",
       checkOff + "GearRatio=5\r\nParkFlagForce=1\r\n", nullptr, StartedUpAndFiled},
      {"a centre at 59.96 s", kCentredRun, CentreAt5996(u), LoggedInTheNextMinute},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Watched w;
    w.Start(row.settings);
    if (row.arrange) row.arrange(w);
    ASSERT_EQ(w.t.sim_->Run(1200), "time");
    ASSERT_FALSE(w.runs.empty());
    row.expect(w);
  }
}

}  // namespace
}  // namespace uv
