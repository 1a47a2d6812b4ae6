// Whole measurement runs in virtual time against the simulated box: the wall
// time one run costs, the virtual seconds it spans and how much faster than
// real time the simulation goes. The run centre is placed as the supervisor
// places it (now plus half the estimated duration), and the centre check is
// off (TimeErrMax 0) so a miss of the turning point does not end the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "hardware/SampleTables.h"
#include "hardware/ScanSampling.h"
#include "hardware/Startup.h"
#include "program/Program.h"
#include "run/MeasureRun.h"
#include "run/RunRecord.h"
#include "schedule/Clock.h"
#include "sim/Simulation.h"
#include "supervisor/Estimates.h"

namespace {

// Sets the centre of the next run to now plus half its estimated length.
void ScheduleCentre(uv::Program& p, uv::InterfaceState& state) {
  uv::DateRecord date;
  uv::TimeRecord time;
  double serial = 0.0;
  uv::ReadClock(p, date, time, serial);
  const long hundredths = std::lround(uv::EstimateRunDuration(p, state) / 2.0 * 100.0);
  time.second = static_cast<int16_t>(time.second + hundredths / 100);
  time.hundredths = static_cast<int16_t>(time.hundredths + hundredths % 100);
  uv::NormaliseDateTime(date, time);
  state.CentreDate = date;
  state.CentreTime = time;
  state.CentreSerial = uv::SerialSeconds(date, time);
}

// Arg 0: SpectSize (the last interval ends there; the first two stay at 75
// and 125 samples). Arg 1: IntCycles1, the conversions per sample of the
// first 75 samples. Every other setting is its default.
void BM_MeasureRun(benchmark::State& bench) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "uvbench-measure-run";
  std::filesystem::create_directories(dir);
  uv::Simulation sim({2026, 6, 1, 12, 0, 0}, dir.string(), uv::SimulatedBox::Config::Defaults());
  uv::Program& p = sim.program();
  uv::ModeSettings& s = p.settings;
  s = uv::SimulatedBox::Config::Defaults().settings;
  s.TimeErrMax = 0;
  s.SpectSize = static_cast<int16_t>(bench.range(0));
  s.IntIndex(3) = s.SpectSize;
  s.IntCycles(1) = static_cast<int16_t>(bench.range(1));

  uv::InterfaceState state{};
  for (int k = 1; k <= 31; ++k) state.BitMask(k) = static_cast<int32_t>(1u << (k - 1));
  state.BitMask(32) = static_cast<int32_t>(0x80000000u);
  std::string fatal;
  uv::InitialiseInterface(p, state, fatal);
  if (!fatal.empty()) {
    bench.SkipWithError(fatal.c_str());
    return;
  }
  // The interval periods the duration estimate needs, as the supervisor
  // sets them before a run is scheduled.
  uv::SampleTable table;
  int16_t count = 0;
  uv::BuildScanTable(p, state, table, count);
  const int64_t conversions = uv::ScanConversions(table);

  double virtualSeconds = 0.0, wallSeconds = 0.0;
  for (auto _ : bench) {
    ScheduleCentre(p, state);
    uv::RunRecord record(s.SpectSize);
    int16_t result = -99, analogError = -99;
    const double virtualBefore = sim.station().Now();
    const auto wallBefore = std::chrono::steady_clock::now();
    uv::MeasureRun(p, state, record, result, analogError);
    wallSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    virtualSeconds += sim.station().Now() - virtualBefore;
    if (result != 0) {
      bench.SkipWithError(("run ended with result " + std::to_string(result) + ", error " +
                           std::to_string(analogError))
                              .c_str());
      break;
    }
    benchmark::DoNotOptimize(record(1, 1));
  }
  const auto runs = static_cast<double>(bench.iterations());
  bench.counters["virtual_s"] = virtualSeconds / runs;
  bench.counters["virtual_per_wall"] = wallSeconds > 0 ? virtualSeconds / wallSeconds : 0.0;
  bench.counters["scan_conversions"] = static_cast<double>(conversions);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MeasureRun)
    ->ArgNames({"SpectSize", "IntCycles1"})
    ->ArgsProduct({{200, 825}, {400, 40}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
