// The station day of StationDayBench set against its floor: the arithmetic
// no simulation of that day can do without. The day is run once and counted
// from itself: the conversions the simulated box worked out (the ones a bulk
// service skipped are left out, they cost nothing) and the ring entries the
// program's generator gave, the steps of the moves and the microsteps of the
// scans. Then the same numbers are timed alone, in the same process:
//   - the box's conversions: the noise draws and the words of all eight
//     converters, through the box's own conversion into its input rings;
//   - the scan entries: both gratings' angles of a wavelength, their
//     electrical phases and the four coil values, by the functions the
//     scan's generator calls, over the day's scan range;
//   - the move entries: both motors' planned phases and coil values, by the
//     functions of the moves' generator, over a move of the day's size.
// Counters: the day's wall seconds, the floor's, and their ratio; the
// counts; and the floor's parts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/ModeFile.h"
#include "config/ModeSettings.h"
#include "hardware/GratingDrive.h"
#include "sim/Simulation.h"

namespace {

constexpr const char* kDayMode = "RunOption=SZA+Midday\r\nSourceOption=Sun+Sky\r\nPTime=9\r\n";

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct DayCounts {
  double wallSeconds = 0;
  int64_t conversions = 0;  // worked out by the box
  int64_t skipped = 0;      // counted by a bulk service without being worked out
  int64_t scanEntries = 0;
  int64_t moveEntries = 0;
  std::string why;
};

DayCounts RunDay(const std::filesystem::path& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    std::ofstream mode(dir / "Mode.Dat", std::ios::binary);
    mode << kDayMode;
  }
  DayCounts counts;
  uv::Simulation sim({2026, 12, 21, 0, 0, 30}, dir.string());
  const auto start = Clock::now();
  counts.why = sim.Run(24 * 3600.0);
  counts.wallSeconds = SecondsSince(start);
  counts.skipped = sim.box()->InterruptsSkipped();
  counts.conversions = sim.box()->InterruptsServed() - counts.skipped;
  counts.scanEntries = sim.program().scanEntries;
  counts.moveEntries = sim.program().moveEntries;
  std::filesystem::remove_all(dir);
  return counts;
}

// The settings the day ran with: the defaults and the day's Mode.Dat.
uv::ModeSettings DaySettings() {
  uv::ModeSettings s;
  std::string text = kDayMode;
  uv::ApplyModeText(text, s);
  return s;
}

// The box's conversions of a scan's volts: the light on the PMT, the EHT
// monitor, the diode, the temperature and the spares.
double ConversionSeconds(int64_t count) {
  uv::SimulatedBox box(
      uv::SimulatedBox::Config::Defaults(), [] { return 0.0; },
      [] { return uv::ClockReading{2026, 12, 21, 13, 0, 0, 13 * 3600.0}; }, [] { return true; });
  box.PutOpen(1);
  const std::array<double, 8> volts = {0.8, 1000.0 / 198.0, 0.35, 0.25, 0.002, 0.002, 0.002, 0.002};
  const auto start = Clock::now();
  box.ConvertSlots(count, volts);
  return SecondsSince(start);
}

// A scan's entries: the wavelength runs over the day's scan range, a step
// of a sample split into its conversions, and starts again at its end.
double ScanEntrySeconds(const uv::ModeSettings& s, int64_t count) {
  constexpr int32_t kPerScan = 825 * 40;
  const float step = 0.2f / 40.0f;
  int64_t sum = 0;
  const auto start = Clock::now();
  int32_t f = 0;
  for (int64_t k = 0; k < count; ++k) {
    const float lambda = s.WaveStart + static_cast<float>(f) * step;
    if (++f == kPerScan) f = 0;
    float lambda2 = lambda;
    if (s.WTuneAmp != 0) {
      lambda2 = lambda + s.WTuneAmp * std::sin((lambda - s.WaveStart) * 6.283185f / s.WTunePeriod);
    }
    const float theta1 = uv::GratingAngle(s, 1, lambda);
    const float theta2 = uv::GratingAngle(s, 2, lambda2 + s.DeltaWGrat2Fwd);
    const std::array<int32_t, 4> values =
        uv::CoilValues(s, uv::ElectricalPhase(s, theta1), uv::ElectricalPhase(s, theta2));
    benchmark::DoNotOptimize(values);
    sum += values[0];
  }
  const double seconds = SecondsSince(start);
  benchmark::DoNotOptimize(sum);
  return seconds;
}

// A move's entries: both motors walk the steps of a move from the dark's
// wavelength to the scan's start, one after the other.
double MoveEntrySeconds(const uv::ModeSettings& s, int64_t count) {
  const uv::StepPlan plan1 =
      uv::PlanSteps(s, uv::GratingAngle(s, 1, s.WaveDark), uv::GratingAngle(s, 1, s.WaveStart));
  const uv::StepPlan plan2 =
      uv::PlanSteps(s, uv::GratingAngle(s, 2, s.WaveDark), uv::GratingAngle(s, 2, s.WaveStart));
  const int32_t steps = std::max(std::max(plan1.steps, plan2.steps), 1);
  int64_t sum = 0;
  const auto start = Clock::now();
  int32_t k = 0;
  for (int64_t i = 0; i < count; ++i) {
    const std::array<int32_t, 4> values =
        uv::CoilValues(s, uv::PlannedPhase(plan1, k), uv::PlannedPhase(plan2, k));
    if (++k == steps) k = 0;
    benchmark::DoNotOptimize(values);
    sum += values[1];
  }
  const double seconds = SecondsSince(start);
  benchmark::DoNotOptimize(sum);
  return seconds;
}

void BM_StationDayFloor(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "uvbench-day-floor";
  for (auto _ : state) {
    const DayCounts day = RunDay(dir);
    if (day.why != "time") {
      state.SkipWithError(("the program ended: " + day.why).c_str());
      return;
    }
    const uv::ModeSettings s = DaySettings();
    const double conversions = ConversionSeconds(day.conversions);
    const double scanEntries = ScanEntrySeconds(s, day.scanEntries);
    const double moveEntries = MoveEntrySeconds(s, day.moveEntries);
    const double floor = conversions + scanEntries + moveEntries;

    state.counters["day_s"] = day.wallSeconds;
    state.counters["floor_s"] = floor;
    state.counters["ratio"] = floor > 0 ? day.wallSeconds / floor : 0.0;
    state.counters["conversions"] = static_cast<double>(day.conversions);
    state.counters["skipped"] = static_cast<double>(day.skipped);
    state.counters["scan_entries"] = static_cast<double>(day.scanEntries);
    state.counters["move_entries"] = static_cast<double>(day.moveEntries);
    state.counters["conversions_s"] = conversions;
    state.counters["scan_entries_s"] = scanEntries;
    state.counters["move_entries_s"] = moveEntries;
  }
}
BENCHMARK(BM_StationDayFloor)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
