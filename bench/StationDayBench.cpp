// One whole station day of the program in virtual time: the settings
// preselect SZA + Midday runs of the sun and sky with PTime 9 (so the runs
// are centred and filed), and the station clock runs from 00:00:30 on the
// longest day for 24 hours while the program starts up, waits between runs
// in its free run, schedules and makes its runs. Reports the wall seconds
// the day took, the virtual seconds per wall second and the runs started.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/Simulation.h"

namespace {

void BM_StationDay(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "uvbench-station-day";
  double wallSeconds = 0.0, virtualSeconds = 0.0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
      std::ofstream mode(dir / "Mode.Dat", std::ios::binary);
      mode << "RunOption=SZA+Midday\r\nSourceOption=Sun+Sky\r\nPTime=9\r\n";
    }
    uv::Simulation sim({2026, 12, 21, 0, 0, 30}, dir.string());
    uv::ConsoleModel& console = sim.console();
    // The Start button reads "Halt Run" while a run is being made.
    console.AddListener([&](const uv::Control& c, bool) {
      if (&c == &console.Command_StartProgram && c.Caption() == "Halt Run") ++runs;
    });
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    const std::string why = sim.Run(24 * 3600.0);
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    virtualSeconds += sim.station().Now();
    if (why != "time") {
      state.SkipWithError(("the program ended: " + why).c_str());
      break;
    }
  }
  state.counters["wall_s"] = wallSeconds;
  state.counters["virtual_per_wall"] = wallSeconds > 0 ? virtualSeconds / wallSeconds : 0.0;
  state.counters["runs"] = runs;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StationDay)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
