// Thirty simulated days at the station under a seeded random schedule of
// mains failures, EHT trips, rain and disk faults (a full disk, the working
// directory gone, a read-only log or data file, a write that fails part way,
// a short write), across a month's end. Afterwards every data file must be a
// whole number of records, the day files must hold what the month files
// hold, every run started must have its log line unless a disk fault took
// it, every filed line its record with the same centre, every record that met
// a filing error must be in its files all the same, and the process must not
// have grown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e/StationRun.h"
#include "schedule/Clock.h"

namespace uv {
namespace {

using testing::Cell;
using testing::kLogHeader;
using testing::kRecordBytes;
using testing::StationRun;

// Resident set of this process, bytes.
long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

uint32_t Seed() {
  const char* text = std::getenv("UV_SOAK_SEED");
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 20261120u;
}

TEST(Soak, ThirtyDaysOfRandomFaultsLoseNothingAndLeakNothing) {
  const uint32_t seed = Seed();
  SCOPED_TRACE("UV_SOAK_SEED=" + std::to_string(seed));
  constexpr int kDays = 30;
  StationRun t;
  // Runs about two minutes long (PTime makes up for the slow approach at 20
  // ms a conversion), the hatch in use so rain matters, and a no-EHT dark in
  // every run.
  t.Start(
      "IntTimeAds=20\r\nIntCycles1=4\r\nIntCycles2=2\r\nIntCycles3=1\r\nPTime=34\r\n"
      "HatchUsed=1\r\n",
      "SZA+Midday", {2026, 11, 20, 0, 0, 30});
  VirtualStation& s = t.sim_->station();
  SimulatedBox& box = *t.sim_->box();

  std::mt19937 random(seed);
  auto uniform = [&random](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  int outages = 0, diskFaults = 0;
  // The spans in which a disk fault can cost a run its log line.
  std::vector<std::pair<double, double>> diskSpans;
  auto diskWindow = [&](double at, double length, std::function<void(bool)> set) {
    s.At(at, [set](ScriptedOperator&) { set(true); });
    s.At(at + length, [set](ScriptedOperator&) { set(false); });
    diskSpans.emplace_back(at, at + length);
    ++diskFaults;
  };
  for (int day = 0; day < kDays; ++day) {
    const int faults = std::uniform_int_distribution<int>(0, 3)(random);
    for (int f = 0; f < faults; ++f) {
      const double at = day * 86400.0 + uniform(3600, 82800);
      const double length = uniform(300, 3600);
      switch (std::uniform_int_distribution<int>(0, 6)(random)) {
        case 0:
          s.SetMains(at, false);
          s.SetMains(at + uniform(30, 900), true);
          ++outages;
          break;
        case 1:
          s.At(at, [&box](ScriptedOperator&) { box.TripEHT(); });
          break;
        case 2:
          s.At(at, [&box](ScriptedOperator&) { box.SetRain(true); });
          s.At(at + uniform(600, 7200), [&box](ScriptedOperator&) { box.SetRain(false); });
          break;
        case 3:
          diskWindow(at, length, [&s](bool on) { s.SetDiskFull(on); });
          break;
        case 4:
          diskWindow(at, length, [&s](bool on) { s.SetDirectoryGone(on); });
          break;
        case 5: {
          static const char* const kNames[] = {"UVx26NOV.LOG", "UVx26DEC.LOG", "UVx26NOV.FPN",
                                               "UVx26DEC.FPN"};
          const std::string name = kNames[std::uniform_int_distribution<int>(0, 3)(random)];
          diskWindow(at, length, [&s, name](bool on) { s.SetReadOnly(name, on); });
          break;
        }
        default: {
          // The next write of a file fails part way, or is cut short.
          const auto bytes = static_cast<int64_t>(uniform(0, 12000));
          const bool shortWrite = std::uniform_int_distribution<int>(0, 1)(random) == 1;
          s.At(at, [&s, bytes, shortWrite](ScriptedOperator&) {
            if (shortWrite) {
              s.ShortenNextAppend(bytes);
            } else {
              s.FailNextWriteAfter(bytes);
            }
          });
          diskSpans.emplace_back(at, at + 86400);  // until the next write, whenever it comes
          ++diskFaults;
          break;
        }
      }
    }
  }
  int started = 0, startedInDiskFaults = 0;
  ConsoleModel& c = t.sim_->console();
  c.AddListener([&](const Control& control, bool) {
    if (&control != &c.Command_StartProgram || control.Caption() != "Halt Run") return;
    ++started;
    // A run may lose its line when a disk fault falls within it.
    const double now = s.Now();
    for (const auto& [from, to] : diskSpans) {
      if (now + 600 >= from && now <= to) {
        ++startedInDiskFaults;
        break;
      }
    }
  });
  long residentEarly = 0;
  s.At(5 * 86400.0, [&](ScriptedOperator&) { residentEarly = ResidentBytes(); });
  ASSERT_EQ(t.sim_->Run(kDays * 86400.0), "time");
  const long residentLate = ResidentBytes();

  // Every data file holds whole records; the day files together hold what
  // the month files hold.
  std::map<std::string, std::string> files;
  size_t monthBytes = 0, dayBytes = 0;
  for (const std::string& name : t.dir_.Files()) {
    if (name.size() < 4 || name.substr(name.size() - 4) != ".FPN") continue;
    files[name] = t.dir_.Read(name);
    EXPECT_EQ(files[name].size() % kRecordBytes, 0u) << name;
    (std::isdigit(static_cast<unsigned char>(name[5])) ? dayBytes : monthBytes) +=
        files[name].size();
  }
  EXPECT_EQ(dayBytes, monthBytes);

  // Every run has its line; every filed line names its record, whose header
  // holds the same centre, and no record has two. A run whose record a disk
  // fault kept from a file has its filing error line, and its filed line
  // once the record got into both files.
  std::set<std::string> runs;  // the centre times of the runs with a line
  int filed = 0, withoutLine = 0, unfinished = 0;
  for (const char* month : {"UVx26NOV", "UVx26DEC"}) {
    const std::string& data = files[std::string(month) + ".FPN"];
    const int records = static_cast<int>(data.size() / kRecordBytes);
    std::set<int> numbers;
    std::set<std::string> filedTimes, failedTimes;
    for (const std::string& line : t.LogLines(month)) {
      if (line == kLogHeader || line.find(" POWER O") != std::string::npos) continue;
      runs.insert(line.substr(0, 20));
      const size_t fpn = line.find(".FPN ");
      if (line.find("Filing Error") != std::string::npos) {
        failedTimes.insert(line.substr(0, 20));
        continue;
      }
      if (fpn == std::string::npos) continue;
      ++filed;
      filedTimes.insert(line.substr(0, 20));
      const int k = std::stoi(line.substr(fpn + 5));
      EXPECT_TRUE(numbers.insert(k).second) << "a second line for record " << line;
      ASSERT_LE(k, records) << line;
      const int n = 825, rows = n + 50;
      EXPECT_EQ(Cell(data, rows, k, n + 3, 1), std::stof(line.substr(12, 2))) << line;
      EXPECT_EQ(Cell(data, rows, k, n + 4, 1), std::stof(line.substr(15, 2))) << line;
      EXPECT_EQ(Cell(data, rows, k, n + 5, 1), std::stof(line.substr(18, 2))) << line;
    }
    // A record lacks its line only where the log could not be written.
    withoutLine += records - static_cast<int>(numbers.size());
    // The record of a run that met a filing error is in the file all the
    // same (the faults are over long before the end), with or without its
    // filed line.
    std::set<std::string> recorded;
    for (int k = 1; k <= records; ++k) {
      const int n = 825, rows = n + 50;
      char key[32];
      std::snprintf(key, sizeof key, "%03.0f %02.0f %02.0f %02.0f", Cell(data, rows, k, n + 2, 1),
                    Cell(data, rows, k, n + 3, 1), Cell(data, rows, k, n + 4, 1),
                    Cell(data, rows, k, n + 5, 1));
      recorded.insert(key);
    }
    for (const std::string& time : failedTimes) {
      if (filedTimes.count(time) != 0) continue;
      ++unfinished;
      const DateRecord date{static_cast<int16_t>(std::stoi(time.substr(0, 4))),
                            static_cast<int16_t>(std::stoi(time.substr(5, 2))),
                            static_cast<int16_t>(std::stoi(time.substr(8, 2)))};
      const std::string key = Format(DayOfYear(date), "000") + " " + time.substr(12, 8);
      EXPECT_EQ(recorded.count(key), 1u) << "the record of " << time << " is lost";
    }
  }
  EXPECT_LE(withoutLine, startedInDiskFaults);
  EXPECT_LE(unfinished, startedInDiskFaults);
  // The run cut off by the end of the simulation may lack its line, and so
  // may a run a disk fault fell within.
  const int runLines = static_cast<int>(runs.size());
  EXPECT_GE(runLines, started - 1 - startedInDiskFaults);
  EXPECT_LE(runLines, started);
  EXPECT_GT(diskFaults, 0);
  // Most runs are filed; the faults cost a few.
  EXPECT_GT(filed, 25 * kDays);
  EXPECT_GT(outages, 0);
  // No growth beyond noise over twenty-five days of logging.
  EXPECT_LT(residentLate - residentEarly, 4L << 20)
      << "resident " << residentEarly << " -> " << residentLate;
}

}  // namespace
}  // namespace uv
