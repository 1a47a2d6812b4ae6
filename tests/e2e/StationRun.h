// A whole program on the simulated box for the end-to-end tests: the settings
// written to Mode.Dat, the start-ups counted, every status-line text kept, and
// actions hooked to status texts; and a reader of the data files' cells.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/Format.h"
#include "schedule/Clock.h"
#include "sim/Simulation.h"
#include "support/TempDir.h"

namespace uv::testing {

constexpr const char* kLogHeader = "'Yr  Mn Dy  Hr Mn Sc   SZA   R S      File     Rec#";

// Bytes of a record at the default SpectSize of 825.
constexpr size_t kRecordBytes = 10500;

// Cell (row, col) of record k (from 1) of a data file's bytes, R rows a column.
inline float Cell(const std::string& bytes, int rows, int k, int row, int col) {
  const size_t at = static_cast<size_t>(k - 1) * rows * 12 +
                    (static_cast<size_t>(col - 1) * rows + static_cast<size_t>(row - 1)) * 4;
  uint32_t bits = 0;
  for (int b = 3; b >= 0; --b) bits = (bits << 8) | static_cast<unsigned char>(bytes.at(at + b));
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

struct StationRun {
  // Starts at 10:00 on 21 December 2026 at the default site with these
  // settings and the run option preselected, the sun as the source.
  void Start(const std::string& modeLines, const std::string& runOption = "Immed",
             LocalStart start = {2026, 12, 21, 10, 0, 0}) {
    dir_.Write("Mode.Dat", "RunOption=" + runOption + "\r\nSourceOption=Sun+Sky\r\n" + modeLines);
    sim_ = std::make_unique<Simulation>(start, dir_.str(), boxConfig_);
    ConsoleModel& c = sim_->console();
    c.AddListener([this, &c](const Control& control, bool) {
      if (&control == &c.Frame_InitElects && control.Visible()) ++startUps_;
      if (&control == &c.Text_LogReport) {
        shown_.push_back(control.Text());
        for (auto& [text, act] : onShown_) {
          if (act && control.Text().find(text) != std::string::npos) std::exchange(act, nullptr)();
        }
      }
    });
  }
  // Acts once, when the status line first shows a text containing text.
  void OnShown(const std::string& text, std::function<void()> act) {
    onShown_.emplace_back(text, std::move(act));
  }
  bool Shown(const std::string& text) const {
    for (const std::string& s : shown_)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> LogLines(const std::string& month = "UVx26DEC") const {
    return CrLfLines(dir_.Read(month + ".LOG"));
  }
  bool NoDataFiles() const {
    for (const std::string& name : dir_.Files())
      if (name.find(".FPN") != std::string::npos) return false;
    return true;
  }

  TempDir dir_;
  // The simulated box Start builds: as the defaults wire it, unless a test
  // wires it otherwise first.
  SimulatedBox::Config boxConfig_ = SimulatedBox::Config::Defaults();
  std::unique_ptr<Simulation> sim_;
  int startUps_ = 0;
  std::vector<std::string> shown_;
  std::vector<std::pair<std::string, std::function<void()>>> onShown_;
};

// A run as the supervisor started it: the scheduled centre and what the
// console showed for the next run.
struct RunStarted {
  DateRecord date;
  TimeRecord time;
  float sza = 0;
  float azimuth = 0;
  int16_t midnight = 0;
  std::string angleNext;
  std::string timeNext;
};

// Adds a run to runs each time the supervisor starts one, with the centre
// the scheduler gave it.
inline void RecordRunsStarted(Simulation& sim, std::vector<RunStarted>& runs) {
  ConsoleModel& console = sim.console();
  Program& program = sim.program();
  console.AddListener([&console, &program, &runs](const Control& c, bool) {
    if (&c != &console.Command_StartProgram || c.Caption() != "Halt Run") return;
    const InterfaceState& s = program.scheduler.Shared;
    runs.push_back({s.CentreDate, s.CentreTime, s.CentreSZA, s.CentreAzimuth, s.MidnightFlag,
                    console.Text_AngleNext.Text(), console.Text_TimeNext.Text()});
  });
}

// Every run started was filed, in the order started: its log line names its
// centre to the second and the month file's record number; the month file
// holds exactly these records, each day file the records of its day, byte
// for byte the same; every header agrees with its run.
inline void ExpectEveryRunFiledAsLogged(const TempDir& dir, const std::vector<RunStarted>& runs) {
  if (runs.empty()) return;
  static const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const DateRecord first = runs.front().date;
  const std::string month = "UVx" + Format(first.year % 100, "00") + kMonths[first.month - 1];
  const int n = 825, rows = n + 50, length = rows * 12;

  std::vector<std::string> lines;
  size_t headers = 0;
  for (const std::string& line : CrLfLines(dir.Read(month + ".LOG"))) {
    if (line.rfind("'", 0) == 0) {
      ++headers;
    } else if (line.find(" POWER ") == std::string::npos) {
      lines.push_back(line);
    }
  }
  ASSERT_EQ(lines.size(), runs.size());
  const std::string monthFile = dir.Read(month + ".FPN");
  ASSERT_EQ(monthFile.size(), runs.size() * length);

  std::set<int> days;
  std::map<int, std::string> dayRecords;  // day of year -> its records from the month file
  for (size_t i = 0; i < runs.size(); ++i) {
    const RunStarted& r = runs[i];
    ASSERT_EQ(r.date.month, first.month);  // one month's files
    const int k = static_cast<int>(i) + 1;
    EXPECT_EQ(lines[i].substr(0, 20), TimestampWithoutTenths(r.date, r.time));
    EXPECT_EQ(lines[i].substr(lines[i].size() - 18), month + ".FPN " + Format(k, "00000"))
        << lines[i];
    EXPECT_EQ(lines[i].substr(20, 7), "  " + Format(r.sza, "000.0")) << lines[i];
    auto cell = [&](int row) { return Cell(monthFile, rows, k, row, 1); };
    EXPECT_EQ(cell(n + 1), r.date.year);
    EXPECT_EQ(cell(n + 2), DayOfYear(r.date));
    EXPECT_EQ(cell(n + 3), r.time.hour);
    EXPECT_EQ(cell(n + 4), r.time.minute);
    EXPECT_EQ(cell(n + 5), r.time.second);
    EXPECT_EQ(cell(n + 8), r.sza);
    days.insert(r.date.day);
    dayRecords[DayOfYear(r.date)] += monthFile.substr(i * length, length);
  }
  // One log header for each day that had runs.
  EXPECT_EQ(headers, days.size());
  for (const auto& [dayOfYear, records] : dayRecords) {
    const std::string name = "UVx" + Format(first.year % 100, "00") + Format(dayOfYear, "000");
    EXPECT_TRUE(dir.Read(name + ".FPN") == records) << name;
  }
}

}  // namespace uv::testing
