// One counted interrupt run of a grating move, program and simulated box
// together on the virtual station: the cost of the pass loop per interrupt.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "hardware/Engine.h"
#include "hardware/GratingDrive.h"
#include "hardware/Startup.h"
#include "sim/Simulation.h"

namespace {

void SettingsFromBox(uv::Program& p, const uv::SimulatedBox::Config& config) {
  p.settings = config.settings;
}

// Each iteration is one whole grating move. Items are the interrupts the box served, so the item
// rate gives interrupts per second and its inverse the cost of one.
void BM_MoveBetween150And230nm(benchmark::State& bench) {
  const auto config = uv::SimulatedBox::Config::Defaults();
  uv::Simulation sim({2026, 6, 1, 12, 0, 0}, ".", config);
  uv::Program& p = sim.program();
  SettingsFromBox(p, config);
  uv::InterfaceState state{};
  // BitMask counts from 1: BitMask(1) is 1 and BitMask(31) is 0x40000000. Entry 32 is the sign
  // bit, set apart from the loop.
  for (int k = 1; k <= 31; ++k) state.BitMask(k) = static_cast<int32_t>(1u << (k - 1));
  state.BitMask(32) = static_cast<int32_t>(0x80000000u);
  std::string fatal;
  // Must follow SettingsFromBox, which replaces the whole settings record and would overwrite this
  // flag.
  p.settings.ParkFlagForce = 1;
  uv::InitialiseInterface(p, state, fatal);
  if (!fatal.empty()) {
    bench.SkipWithError(fatal.c_str());
    return;
  }
  bool up = true;
  int64_t interrupts = 0;
  for (auto _ : bench) {
    int16_t code = 0;
    // Targets alternate 230, 150, 230, so every move after the first has 80 nm to travel.
    const float target = up ? 230.0f : 150.0f;
    up = !up;
    const int32_t before = static_cast<int32_t>(sim.box()->InterruptsServed());
    uv::MoveGratings(p, state, 0, target, 0, 0, code);
    interrupts += sim.box()->InterruptsServed() - before;
    if (code != 0) {
      bench.SkipWithError("move failed");
      return;
    }
  }
  bench.SetItemsProcessed(interrupts);
}
BENCHMARK(BM_MoveBetween150And230nm)->Unit(benchmark::kMillisecond);

}  // namespace
