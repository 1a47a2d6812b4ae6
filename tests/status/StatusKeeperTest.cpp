// The status snapshot a station writes for whoever watches it from
// elsewhere: it follows what the console shows through a whole day, and the
// file on disk is always one whole, valid document.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "e2e/StationRun.h"
#include "sim/Simulation.h"
#include "status/StatusKeeper.h"
#include "status/StatusSnapshot.h"

namespace uv {
namespace {

using Json = nlohmann::json;
using testing::StationRun;

// About two minutes a run, on the hour and half hour while the sun is up.
constexpr const char* kShortRun =
    "IntTimeAds=20\r\nIntCycles1=4\r\nIntCycles2=2\r\nIntCycles3=1\r\nPTime=34\r\nMinsGap=30\r\n";

// Watches a keeper through a simulation: reads status.json back every
// virtual minute and after every write that failed, and keeps the states it
// went through.
class StatusWatch {
 public:
  StatusWatch(StationRun& t, StatusKeeper& keeper) : t_(t) {
    keeper.OnSnapshot([this](const StatusSnapshot& s, const std::string& json) {
      if (states_.empty() || states_.back() != s.state) states_.push_back(s.state);
      if (keeperOf_->LastWriteError().empty()) {
        lastWritten_ = json;
      } else {
        // The file still holds the document before, whole.
        ++failedWrites_;
        Check();
      }
    });
    keeperOf_ = &keeper;
    VirtualStation& station = t.sim_->station();
    station.AddTimeListener([this, &keeper](int64_t ns) {
      if (ns < nextCheckNs_) return;
      nextCheckNs_ = ns + 60'000'000'000;
      keeper.Poll();
      Check();
    });
  }

  // The file holds the last document written whole, and it is valid JSON
  // with the keys a watcher relies on.
  void Check() {
    if (lastWritten_.empty()) return;
    const std::string text = t_.dir_.Read(kStatusFile);
    ASSERT_EQ(text, lastWritten_);
    const Json j = Json::parse(text);
    for (const char* key : {"state", "status_line", "start_button", "next_run", "last_report"}) {
      ASSERT_TRUE(j.at(key).is_string()) << key;
    }
    ASSERT_TRUE(j.at("runs").at("started").is_number());
    ASSERT_TRUE(j.at("runs").at("filed").is_number());
    ASSERT_TRUE(j.at("runs").at("not_filed").is_object());
    ++checks_;
  }

  bool Saw(const std::string& state) const {
    for (const std::string& s : states_)
      if (s == state) return true;
    return false;
  }

  StationRun& t_;
  StatusKeeper* keeperOf_ = nullptr;
  std::vector<std::string> states_;
  std::string lastWritten_;
  int failedWrites_ = 0;
  int checks_ = 0;
  int64_t nextCheckNs_ = 0;
};

TEST(StatusKeeper, FollowsADayWithAPowerCutAndAFatalRestartAndStaysWholeOnAFullDisk) {
  StationRun t;
  t.Start(kShortRun, "TimeOnly", {2026, 12, 21, 6, 0, 0});
  VirtualStation& s = t.sim_->station();
  std::optional<StatusKeeper> keeper;
  keeper.emplace(t.sim_->program(), "uvsim");
  StatusWatch watch(t, *keeper);

  // 09:00: the mains fails for 200 s; at 11:00 it fails again, and the
  // start-up after it finds a converter that reads back wrong.
  s.At(3 * 3600, [&s](ScriptedOperator&) {
    s.SetMains(s.Now(), false);
    s.SetMains(s.Now() + 200, true);
  });
  s.At(5 * 3600, [&s, &t](ScriptedOperator&) {
    s.SetMains(s.Now(), false);
    s.SetMains(s.Now() + 200, true);
    t.sim_->box()->BadReadback(3);
  });
  bool sawPowerWait = false, sawMainsOff = false;
  StatusSnapshot atFatal;
  s.AddTimeListener([&](int64_t) {
    const StatusSnapshot& last = keeper->Last();
    if (!last.powerWait.empty()) sawPowerWait = true;
    if (!last.mainsOn) sawMainsOff = true;
  });
  EXPECT_EQ(t.sim_->Run(7 * 3600), "time");
  keeper->Flush();
  atFatal = keeper->Last();

  EXPECT_TRUE(watch.Saw(StatusState::kStarting));
  EXPECT_TRUE(watch.Saw(StatusState::kWaitingForRun));
  EXPECT_TRUE(watch.Saw(StatusState::kMeasuring));
  EXPECT_TRUE(watch.Saw(StatusState::kWaitingForMains));
  EXPECT_TRUE(sawPowerWait);
  EXPECT_TRUE(sawMainsOff);
  EXPECT_EQ(atFatal.state, StatusState::kFatal);
  EXPECT_EQ(atFatal.lastFatal.rfind("Fatal Error: ", 0), 0u) << atFatal.lastFatal;
  EXPECT_EQ(atFatal.startButton, "Start");
  EXPECT_GT(atFatal.runs.filed, 0);
  EXPECT_EQ(atFatal.runs.started, atFatal.runs.filed + atFatal.runs.notFiled);
  EXPECT_EQ(atFatal.runs.notFiledByReason.at("RUN HALTED: UPS REPORTS POWER FAILURE") +
                atFatal.runs.filed,
            atFatal.runs.started)
      << StatusJson(atFatal);
  EXPECT_FALSE(atFatal.lastRun.line.empty());
  const std::string metrics = StatusMetrics(atFatal);
  EXPECT_NE(metrics.find("uv_runs_filed_total " + std::to_string(atFatal.runs.filed) + "\n"),
            std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("uv_state{state=\"fatal start-up\"} 1\n"), std::string::npos);
  const int filedBefore = atFatal.runs.filed;

  // The service manager starts the program again at 13:00: a new keeper,
  // counting afresh, over the same file; at 14:00 the disk fills for half an
  // hour.
  keeper.reset();
  t.sim_ = std::make_unique<Simulation>(LocalStart{2026, 12, 21, 13, 0, 0}, t.dir_.str());
  VirtualStation& s2 = t.sim_->station();
  keeper.emplace(t.sim_->program(), "uvsim");
  StatusWatch watch2(t, *keeper);
  s2.At(3600, [&s2](ScriptedOperator&) { s2.SetDiskFull(true); });
  std::optional<StatusSnapshot> inTheFault;
  s2.At(5300, [&](ScriptedOperator&) {
    keeper->Flush();
    inTheFault = keeper->Last();
  });
  s2.At(5400, [&s2](ScriptedOperator&) { s2.SetDiskFull(false); });
  EXPECT_EQ(t.sim_->Run(11 * 3600), "time");
  keeper->Flush();
  watch2.Check();

  const StatusSnapshot& end = keeper->Last();
  EXPECT_GT(watch2.failedWrites_, 0);
  EXPECT_TRUE(watch2.Saw(StatusState::kStarting));
  EXPECT_TRUE(watch2.Saw(StatusState::kMeasuring));
  EXPECT_EQ(end.lastFatal, "");
  EXPECT_GT(end.runs.filed, 0);
  // The runs the full disk met waited for their files and were completed
  // once it had room again: counted as filed in the end.
  ASSERT_TRUE(inTheFault.has_value());
  EXPECT_GE(inTheFault->runs.notFiledByReason.count("FILING ERROR"), 1u) << StatusJson(*inTheFault);
  EXPECT_GE(inTheFault->filingPending.held, 1) << StatusJson(*inTheFault);
  EXPECT_NE(StatusJson(*inTheFault).find("\"filing_pending\": {"), std::string::npos);
  EXPECT_NE(StatusMetrics(*inTheFault).find("uv_filing_held_records "), std::string::npos);
  EXPECT_EQ(end.runs.notFiledByReason.count("FILING ERROR"), 0u) << StatusJson(end);
  EXPECT_EQ(end.filingPending.records, 0);
  EXPECT_NE(StatusJson(end).find("\"filing_pending\": null"), std::string::npos);
  const std::vector<std::string> log = t.LogLines();
  const auto filedInLog = std::count_if(log.begin(), log.end(), [](const std::string& l) {
    return l.find(".FPN") != std::string::npos;
  });
  EXPECT_EQ(end.runs.filed + filedBefore, filedInLog) << t.dir_.Read("UVx26DEC.LOG");
  EXPECT_GT(end.ticks, 0);
  EXPECT_FALSE(t.dir_.Exists(std::string(kStatusFile) + ".new"));
  EXPECT_GT(watch.checks_ + watch2.checks_, 1000);
}

}  // namespace
}  // namespace uv
