// A year of plans: SZA + Midday runs of the sun and sky from 2026-01-01 for
// 365 days. The measuring simulations (the start-up, a run and a restart on
// the simulated box, about a tenth of a second) are made once, outside the
// timed part; what is timed is the planning, the scheduler ticked across the
// year. Reports the runs planned.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/Plan.h"

namespace {

void BM_PlanYear(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "uvbench-plan-year";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  uv::PlanRequest request;
  request.start = {2026, 1, 1, 0, 0, 0};
  request.days = 365;
  request.modeText = "RunOption=SZA+Midday\r\nSourceOption=Sun+Sky\r\n";
  request.scratchDir = dir.string();
  const uv::StationTimings timings = uv::MeasureStation(request);
  std::filesystem::remove_all(dir);
  if (!timings.chosen) {
    state.SkipWithError("no run option was chosen");
    return;
  }
  size_t runs = 0;
  for (auto _ : state) {
    const std::vector<uv::PlannedRun> planned = uv::PlanRuns(request, timings);
    runs = planned.size();
    benchmark::DoNotOptimize(runs);
  }
  state.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_PlanYear)->Unit(benchmark::kMillisecond);

}  // namespace
