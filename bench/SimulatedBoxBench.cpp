// Interrupts the simulated box serves per second of wall time in a free run
// (endless count, motors held, sun and sky at midday), which bounds how fast
// a simulated station day can run. Each iteration moves the clock by the
// given seconds of conversions at 2 ms, as the station's time listener
// would: one second fills half the ring, ten seconds five rings, of which a
// bulk service works out only the last. With bulk 0 the box serves every
// interrupt on its own, the way it serves the measurement runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "BoxPowerUp.h"
#include "sim/SimulatedBox.h"

namespace {

void BM_SimulatedBoxFreeRun(benchmark::State& state) {
  const bool bulk = state.range(0) != 0;
  const double step = static_cast<double>(state.range(1));
  double now = 0;
  uv::SimulatedBox box(
      uv::SimulatedBox::Config::Defaults(), [&now] { return now; },
      [] { return uv::ClockReading{2026, 1, 15, 13, 0, 0, 13 * 3600.0}; }, [] { return true; });
  auto out = [&](int offset, int value) {
    int16_t address = static_cast<int16_t>(888 + offset);
    box.WritePort(address, static_cast<int16_t>(value));
  };
  box.SetBulkService(bulk);
  box.PutOpen(1);
  int16_t address = 888, irq = 7;
  box.AttachPort(address, irq);
  int32_t n = 0;
  box.GetRingLength(n);
  PowerUpAtTwoMilliseconds(out);
  std::vector<int32_t> table(static_cast<size_t>(13 * n), 0);
  table[7] = -1;
  for (int r = 1; r <= 4; ++r) {
    for (int s = 0; s < n; ++s) {
      table[static_cast<size_t>(r * n + s)] = 2048 + (r % 2 == 1 ? -1061 : 1061);
    }
  }
  box.WriteTable(table.data(), 8, 13 * n);
  out(2, 0);
  out(2, 16);

  const int64_t before = box.InterruptsServed();
  for (auto _ : state) {
    now += step;
    box.ServeTo(now);
  }
  state.SetItemsProcessed(box.InterruptsServed() - before);
  state.counters["served_per_iteration"] =
      benchmark::Counter(static_cast<double>(box.InterruptsServed() - before) /
                         static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SimulatedBoxFreeRun)
    ->ArgNames({"bulk", "seconds"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 10});

}  // namespace
