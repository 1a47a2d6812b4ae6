// Interrupts per second of wall time that the driver's interrupt service
// serves on the simulated box at the port level, every register access of
// every interrupt through the box's port (a free run: endless count, motors
// held, sun and sky at midday). Each iteration moves the clock by one second
// of conversions at 2 ms; the box's own service does the same run in
// BM_SimulatedBoxFreeRun.
#include <benchmark/benchmark.h>

#include <vector>

#include "BoxPowerUp.h"
#include "driver/InterruptService.h"
#include "driver/PortAccess.h"
#include "sim/SimulatedBox.h"

namespace {

class BoxPort : public uv::PortAccess {
 public:
  explicit BoxPort(uv::SimulatedBox& box) : box_(box) {}
  uint8_t Read(int offset) override { return box_.PortLevelRead(offset); }
  void Write(int offset, uint8_t value) override { box_.PortLevelWrite(offset, value); }

 private:
  uv::SimulatedBox& box_;
};

void BM_PortLevelFreeRun(benchmark::State& state) {
  double now = 0;
  uv::SimulatedBox box(
      uv::SimulatedBox::Config::Defaults(), [&now] { return now; },
      [] { return uv::ClockReading{2026, 1, 15, 13, 0, 0, 13 * 3600.0}; }, [] { return true; });
  BoxPort port(box);
  uv::InterruptService service(port);
  box.SetPortLevel(true);
  box.OnInterruptLine([&service] { service.Serve(); });
  const int32_t n = 1000;
  service.Attach(n);
  auto out = [&](int offset, int value) {
    box.PortLevelWrite(offset, static_cast<uint8_t>(value));
  };
  PowerUpAtTwoMilliseconds(out);
  int32_t* table = service.Shared();
  table[7] = -1;
  table[8] = 1;
  table[13] = 16 * 2 + 72;
  table[15] = 192;
  table[16] = 14;
  for (int r = 1; r <= 4; ++r) {
    for (int s = 0; s < n; ++s) table[r * n + s] = 2048 + (r % 2 == 1 ? -1061 : 1061);
  }
  service.TableWritten(8, 13 * n);
  out(2, 0);
  out(2, 16);

  const int32_t before = service.Counters().intCount;
  for (auto _ : state) {
    now += 1;
    box.ServeTo(now);
  }
  state.SetItemsProcessed(service.Counters().intCount - before);
}
BENCHMARK(BM_PortLevelFreeRun);

}  // namespace
