#include "sim/Plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "config/ModeFile.h"
#include "console/ConsoleModel.h"
#include "platform/Station.h"
#include "program/Program.h"
#include "schedule/Clock.h"
#include "schedule/Scheduler.h"
#include "sim/PlaceholderBox.h"
#include "sim/SelectWhenShown.h"
#include "sim/Simulation.h"
#include "supervisor/SettingsCheck.h"
#include "supervisor/Supervisor.h"

namespace uv {
namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kNsPerDay = 86400 * kNsPerSecond;
constexpr int64_t kTickNs = 200000000;  // the scheduler's timer
// The longest stretch passed over in one step, when the time grid does not
// end it sooner.
constexpr int64_t kLongestStretchSeconds = 900;
// How far the second at which the centre reaches a slot may be from half a
// run before the slot.
constexpr int64_t kSlotSlackSeconds = 1;
// How long a measuring simulation may take to see what it waits for.
constexpr double kMeasureLimitSeconds = 3 * 3600.0;

int64_t ToNs(double seconds) { return std::llround(seconds * 1e9); }
double ToSeconds(int64_t ns) { return static_cast<double>(ns) * 1e-9; }

// The station the plan runs on: a clock the planner sets, the sun as the
// scheduler reads it through the local clock, and nothing else.
class PlanStation : public Station {
 public:
  explicit PlanStation(const LocalStart& start)
      : startDate_{static_cast<int16_t>(start.year), static_cast<int16_t>(start.month),
                   static_cast<int16_t>(start.day)},
        startOfDayNs_((int64_t{start.hour} * 3600 + int64_t{start.minute} * 60 + start.second) *
                      kNsPerSecond) {}

  void SetNow(int64_t ns) { nowNs_ = ns; }

  ClockReading ReadClock() override {
    const int64_t totalNs = startOfDayNs_ + nowNs_;
    const int64_t days = totalNs / kNsPerDay;
    if (days != cachedDays_) {
      cachedDate_ = startDate_;
      cachedDate_.day = static_cast<int16_t>(cachedDate_.day + days);
      TimeRecord midnight;
      NormaliseDateTime(cachedDate_, midnight);
      cachedDays_ = days;
    }
    const int64_t timeOfDayNs = totalNs % kNsPerDay;
    const int64_t wholeSeconds = timeOfDayNs / kNsPerSecond;
    ClockReading r;
    r.year = cachedDate_.year;
    r.month = cachedDate_.month;
    r.day = cachedDate_.day;
    r.hour = static_cast<int16_t>(wholeSeconds / 3600);
    r.minute = static_cast<int16_t>(wholeSeconds / 60 % 60);
    r.second = static_cast<int16_t>(wholeSeconds % 60);
    r.secondsSinceMidnight = static_cast<double>(timeOfDayNs) / 1e9;
    return r;
  }
  double MonotonicSeconds() override { return ToSeconds(nowNs_); }
  void Sleep(int32_t) override {}
  void PumpEvents() override {}
  int16_t ACLineStatus() override { return 1; }
  int32_t CurrentProcess() override { return 1; }
  int32_t GetPriorityClass(int32_t) override { return kNormalPriorityClass; }
  bool SetPriorityClass(int32_t, int32_t) override { return true; }
  MessageAnswer MessageBox(const std::string&, const std::string&, MessageButtons) override {
    return MessageAnswer::Ok;
  }
  FileResult ReadFile(const std::string&, std::string&) override { return NoFiles(); }
  FileResult FileLength(const std::string&, int64_t&) override { return NoFiles(); }
  bool FileExists(const std::string&) override { return false; }
  FileResult AppendFile(const std::string&, std::string_view, int64_t&, int64_t&) override {
    return NoFiles();
  }
  FileResult WriteFile(const std::string&, std::string_view) override { return NoFiles(); }
  FileResult TruncateFile(const std::string&, int64_t) override { return NoFiles(); }
  FileResult RenameFile(const std::string&, const std::string&) override { return NoFiles(); }
  FileResult RemoveFile(const std::string&) override { return NoFiles(); }
  void SpendTime(double) override {}

 private:
  static FileResult NoFiles() { return FileResult::Failed("the planner keeps no files", true); }

  DateRecord startDate_;
  int64_t startOfDayNs_;
  int64_t nowNs_ = 0;
  int64_t cachedDays_ = -1;
  DateRecord cachedDate_;
};

void WriteModeFile(const std::string& dir, const std::string& text) {
  std::filesystem::create_directories(dir);
  std::ofstream out(std::filesystem::path(dir) / "Mode.Dat", std::ios::binary);
  out << text;
}

// A whole program on the simulated box with the request's operator: the
// choice pressed when the panels show, the interval typed when its box shows.
struct MeasuringRun {
  MeasuringRun(const PlanRequest& request, const std::string& dir, const std::string& modeText)
      : sim((WriteModeFile(dir, modeText), request.start), dir) {
    if (request.selectRun > 0) {
      select.emplace(sim.station(), request.selectRun, request.selectSource);
    }
    if (!request.sepMinutes.empty()) {
      const std::string minutes = request.sepMinutes;
      sim.station().When(VirtualStation::Visible("Frame_SepMin"),
                         [minutes](ScriptedOperator& op) { op.SetText("Text_SepMin", minutes); });
    }
  }

  Simulation sim;
  std::optional<SelectWhenShown> select;
};

// The first run of a simulation: when the Start button became "Halt Run",
// and when it read "Logging Menu" again after it.
struct RunWatch {
  void Attach(Simulation& sim) {
    ConsoleModel& c = sim.console();
    c.AddListener([this, &c, &station = sim.station()](const Control& control, bool) {
      if (&control != &c.Command_StartProgram) return;
      if (control.Caption() == "Halt Run" && start < 0) start = station.Now();
      if (control.Caption() == "Logging Menu" && start >= 0 && end < 0) end = station.Now();
    });
  }
  double start = -1;
  double end = -1;
};

// Calls chosen every time the supervisor has written a choice of options to
// the scheduler's record.
void OnChoice(Simulation& sim, std::function<void()> chosen) {
  auto lastOption = std::make_shared<int16_t>(0);
  sim.station().AddTimeListener([&sim, lastOption, chosen = std::move(chosen)](int64_t) {
    const InterfaceState& shared = sim.program().scheduler.Shared;
    const int16_t option = shared.RunOptionCode;
    if (option != 0 && *lastOption == 0 && shared.RunDue == 0) chosen();
    *lastOption = option;
  });
}

void KeepReport(const Program& p, StationTimings& t) {
  t.report.clear();
  for (const auto* lines : {&p.modeFileReport, &p.settingsReport}) {
    for (const std::string& line : *lines) t.report.push_back(kSettingNotePrefix + line);
  }
}

void KeepChoice(const Program& p, StationTimings& t) {
  t.chosen = true;
  t.chosenRecord = p.scheduler.Shared;
  t.memory = p.scheduler;
  t.settings = p.settings;
  KeepReport(p, t);
}

// No choice was made: the report all the same, and the fatal start-up's
// message when one stopped the program.
void KeepWhyNoChoice(Program& p, StationTimings& t) {
  KeepReport(p, t);
  std::string fatal;
  if (p.station.ReadFile(WorkFile(p, "FATAL.LOG"), fatal).ok()) {
    t.fatal = fatal.substr(0, fatal.find('\r'));
  }
}

// The first run: options chosen, and for an immediate run that the operator
// chooses again, the run and the choice after it.
void MeasureStart(const PlanRequest& request, StationTimings& t) {
  MeasuringRun m(request, request.scratchDir + "/start", request.modeText);
  Simulation& sim = m.sim;
  VirtualStation& station = sim.station();
  ConsoleModel& c = sim.console();
  bool timerSeen = false;
  c.AddListener([&](const Control& control, bool) {
    if (&control == &c.Timer200MS && control.Enabled() && !timerSeen) {
      timerSeen = true;
      t.timerOn = station.Now();
    }
  });
  RunWatch run;
  run.Attach(sim);
  OnChoice(sim, [&] {
    if (!t.chosen) {
      KeepChoice(sim.program(), t);
      t.optionsChosen = station.Now();
      // Only an immediate run the operator chooses again needs more.
      if (t.chosenRecord.RunOptionCode != 3 || request.selectRun == 0)
        station.StopAt(station.Now());
    } else if (run.end >= 0) {
      t.reselect = station.Now() - run.end;
      station.StopAt(station.Now());
    }
  });
  sim.Run(kMeasureLimitSeconds);
  if (!t.chosen) KeepWhyNoChoice(sim.program(), t);
}

// An immediate run with the same settings and source that restarts the
// program after it: the run's length and the restart's.
void MeasureRunAndRestart(const PlanRequest& request, StationTimings& t) {
  const ConsoleModel captions;
  const int16_t source = t.chosenRecord.SourceOptionCode == 7 && t.chosenRecord.WhiteCIntFlag != 0
                             ? int16_t{10}
                             : t.chosenRecord.SourceOptionCode;
  std::string sourceName;
  if (source >= 1 && source <= 10)
    sourceName = RemoveBlanks(captions.Command_Source(source).Caption());
  // The first line holding a key wins, so these lines go before the file's.
  const std::string text = "RunOption=Immed\r\nSourceOption=" + sourceName +
                           "\r\nResetAfterScan=1\r\n" + request.modeText;
  PlanRequest plain = request;
  plain.selectRun = 0;
  MeasuringRun m(plain, request.scratchDir + "/runs", text);
  Simulation& sim = m.sim;
  VirtualStation& station = sim.station();
  RunWatch run;
  run.Attach(sim);
  double dueAt = -1;
  station.AddTimeListener([&](int64_t) {
    if (dueAt < 0 && sim.program().scheduler.Shared.RunDue != 0) dueAt = station.Now();
  });
  OnChoice(sim, [&] {
    if (run.end < 0) return;
    t.startDelay = dueAt >= 0 ? run.start - dueAt : 0;
    t.run = run.end - run.start;
    t.restart = station.Now() - run.end;
    station.StopAt(station.Now());
  });
  sim.Run(kMeasureLimitSeconds);
}

// The fields by which the scheduler decides; the centre moves every tick.
bool SameDecisions(const SchedulerMemory& a, const SchedulerMemory& b) {
  return a.HalfDaySign == b.HalfDaySign && a.SZATarget == b.SZATarget &&
         a.SlotSeconds == b.SlotSeconds && a.TargetDate.year == b.TargetDate.year &&
         a.TargetDate.month == b.TargetDate.month && a.TargetDate.day == b.TargetDate.day &&
         a.TargetTime.hour == b.TargetTime.hour && a.TargetTime.minute == b.TargetTime.minute &&
         a.TargetTime.second == b.TargetTime.second && a.Shared.RunDue == b.Shared.RunDue &&
         a.Shared.ScheduleArmed == b.Shared.ScheduleArmed &&
         a.Shared.MidnightFlag == b.Shared.MidnightFlag;
}

// The program's scheduler on the planner's clock.
class Planner {
 public:
  Planner(const PlanRequest& request, const StationTimings& timings)
      : timings_(timings),
        station_(request.start),
        program_(station_, console_, box_),
        endNs_(int64_t{request.days} * kNsPerDay),
        gridNs_(ToNs(timings.timerOn)),
        startOfDayNs_((int64_t{request.start.hour} * 3600 + int64_t{request.start.minute} * 60 +
                       request.start.second) *
                      kNsPerSecond) {
    program_.settings = timings.settings;
    program_.scheduler = timings.memory;
  }

  std::vector<PlannedRun> Plan() {
    std::vector<PlannedRun> runs;
    if (!timings_.chosen) return runs;
    const int16_t option = timings_.chosenRecord.RunOptionCode;
    if (option < 1 || option > 5) return runs;
    int64_t tick = FirstTickFrom(ToNs(timings_.optionsChosen));
    while (tick < endNs_) {
      tick = NextChange(tick);
      if (tick >= endNs_) break;
      const InterfaceState& shared = program_.scheduler.Shared;
      if (shared.RunDue == 0) {
        tick += kTickNs;
        continue;
      }
      runs.push_back(Describe(tick));
      const int64_t runEnd = tick + ToNs(timings_.startDelay + timings_.run);
      if (RestartAfterRun(program_.settings, shared)) {
        Choose();
        tick = FirstTickFrom(runEnd + ToNs(timings_.restart));
      } else if (shared.RunOptionCode == 3) {
        if (timings_.reselect < 0) break;
        Choose();
        tick = FirstTickFrom(runEnd + ToNs(timings_.reselect));
      } else {
        program_.scheduler.Shared.RunDue = 0;
        tick = FirstTickFrom(runEnd);
      }
    }
    return runs;
  }

 private:
  // The options chosen again: the record as the supervisor writes it then.
  void Choose() {
    InterfaceState record = timings_.chosenRecord;
    record.RunDue = 0;
    record.ScheduleArmed = 0;
    program_.scheduler.Shared = record;
  }

  int64_t FirstTickFrom(int64_t ns) const {
    if (ns <= gridNs_) return gridNs_ + kTickNs;
    const int64_t k = (ns - gridNs_ + kTickNs - 1) / kTickNs;
    return gridNs_ + k * kTickNs;
  }

  void Tick(int64_t ns) {
    station_.SetNow(ns);
    ScheduleTick(program_);
  }

  // Whether the tick at ns, from the memory as it is now, changes the
  // scheduler's decisions; the memory is left as it was.
  bool Changes(int64_t ns) {
    const SchedulerMemory before = program_.scheduler;
    Tick(ns);
    const bool changed = !SameDecisions(before, program_.scheduler);
    program_.scheduler = before;
    return changed;
  }

  // The tick at ns when it changes nothing (true); otherwise the memory is
  // left as it was (false).
  bool TickUnchanged(int64_t ns) {
    const SchedulerMemory before = program_.scheduler;
    Tick(ns);
    if (SameDecisions(before, program_.scheduler)) return true;
    program_.scheduler = before;
    return false;
  }

  // Whether the tick at ns changes the decisions; the memory is kept.
  bool TickChanges(int64_t ns) {
    const SchedulerMemory before = program_.scheduler;
    Tick(ns);
    return !SameDecisions(before, program_.scheduler);
  }

  // The clock reads whole seconds for the centre and its sun angles, so every
  // tick within one second of the clock decides alike: the searches below
  // step by seconds, counted from the midnight before the program's start.
  int64_t SecondOf(int64_t ns) const { return (startOfDayNs_ + ns) / kNsPerSecond; }
  int64_t FirstTickOfSecond(int64_t second, int64_t from) const {
    return std::max(from, FirstTickFrom(second * kNsPerSecond - startOfDayNs_));
  }

  // The gap of the time grid the scheduler counts slots on, in seconds; 0
  // when there is none.
  double GapSeconds() const {
    const float minutes = program_.scheduler.Shared.RunOptionCode == 5
                              ? program_.scheduler.Shared.SepMinutes
                              : program_.settings.MinsGap;
    return minutes > 0 ? static_cast<double>(minutes) * 60.0 : 0.0;
  }

  // The last second of the stretch from this tick: the second before the
  // centre (half a run ahead of the clock) can next reach a slot of the time
  // grid or midnight, or this second when it is as near as that (the seconds
  // are then tried one by one); at most kLongestStretchSeconds on. This only
  // saves ticks: what changes is still found by ticking the scheduler.
  int64_t StretchEndSecond(int64_t tick) const {
    const int64_t now = SecondOf(tick);
    int64_t last = now + kLongestStretchSeconds;
    const double gap = GapSeconds();
    if (gap > 0) {
      // The centre is rounded to the second: it is within a second or so of
      // half a run ahead of the clock.
      const double half = static_cast<double>(program_.scheduler.Shared.RunDuration) / 2.0;
      const double slack = kSlotSlackSeconds;
      const double lowest = static_cast<double>(now) + half - slack;
      const double day = std::floor(lowest / 86400.0) * 86400.0;
      const double slot = day + std::min((std::floor((lowest - day) / gap) + 1.0) * gap, 86400.0);
      const auto reachable = static_cast<int64_t>(std::ceil(slot - half - slack));
      last = std::min(last, reachable > now ? reachable - 1 : now);
    }
    return std::max(last, now);
  }

  // The first tick from this one that changes the decisions, ticked; or the
  // end. A change can bring another at the very next tick, so that one is
  // tried first. Then a stretch whose last tick changes nothing is passed
  // over: between two slots of the time grid the quantities the scheduler
  // tests move one way (the SZA turns only as the sun crosses the meridian,
  // where the half day changes too). In a stretch that does change, the first
  // second whose tick does is found by halving.
  int64_t NextChange(int64_t tick) {
    if (tick >= endNs_) return endNs_;
    if (TickChanges(tick)) return tick;
    tick = FirstTickOfSecond(SecondOf(tick) + 1, tick);
    for (;;) {
      if (tick >= endNs_) return endNs_;
      const int64_t lastSecond = StretchEndSecond(tick);
      const int64_t last = std::min(FirstTickOfSecond(lastSecond + 1, tick + kTickNs) - kTickNs,
                                    tick + (endNs_ - 1 - tick) / kTickNs * kTickNs);
      if (lastSecond == SecondOf(tick)) {
        if (TickChanges(tick)) return tick;
        tick = FirstTickOfSecond(SecondOf(tick) + 1, tick + kTickNs);
        continue;
      }
      if (TickUnchanged(last)) {
        tick = FirstTickOfSecond(SecondOf(last) + 1, last + kTickNs);
        continue;
      }
      int64_t lo = SecondOf(tick);  // every second before lo changes nothing
      int64_t hi = SecondOf(last);
      while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (Changes(FirstTickOfSecond(mid, tick))) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      return Ticked(FirstTickOfSecond(lo, tick));
    }
  }

  int64_t Ticked(int64_t ns) {
    Tick(ns);
    return ns;
  }

  PlannedRun Describe(int64_t tick) {
    const InterfaceState& shared = program_.scheduler.Shared;
    PlannedRun run;
    run.startSeconds = ToSeconds(tick);
    const ClockReading clock = station_.ReadClock();
    run.date = {clock.year, clock.month, clock.day};
    run.time = {clock.hour, clock.minute, clock.second, 0};
    run.centreDate = shared.CentreDate;
    run.centreTime = shared.CentreTime;
    run.sza = shared.CentreSZA;
    run.azimuth = shared.CentreAzimuth;
    run.midnight = shared.MidnightFlag != 0;
    if (shared.RunOptionCode == 3) {
      run.criterion = "immediate";
    } else {
      // The scheduler shows the next run's time only for a time slot.
      run.criterion = console_.Text_TimeNext.Text().empty() ? "SZA step" : "time slot";
    }
    return run;
  }

  const StationTimings& timings_;
  PlanStation station_;
  ConsoleModel console_;
  PlaceholderBox box_;
  Program program_;
  const int64_t endNs_;
  const int64_t gridNs_;
  const int64_t startOfDayNs_;
};

}  // namespace

StationTimings MeasureStation(const PlanRequest& request) {
  StationTimings timings;
  MeasureStart(request, timings);
  const int16_t option = timings.chosenRecord.RunOptionCode;
  if (timings.chosen && option >= 1 && option <= 5) MeasureRunAndRestart(request, timings);
  return timings;
}

std::vector<PlannedRun> PlanRuns(const PlanRequest& request, const StationTimings& timings) {
  Planner planner(request, timings);
  return planner.Plan();
}

std::string PlanTimestamp(const DateRecord& date, const TimeRecord& time) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.year, date.month, date.day,
                time.hour, time.minute, time.second);
  return text;
}

}  // namespace uv
