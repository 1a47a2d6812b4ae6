// The scheduler's tick runs five times a second for as long as the station
// logs: the run centre, its sun angles, the criterion and the display.
#include <benchmark/benchmark.h>

#include <string>

#include "config/ModeFile.h"
#include "console/ConsoleModel.h"
#include "program/Program.h"
#include "schedule/Scheduler.h"
#include "sim/PlaceholderBox.h"
#include "sim/VirtualStation.h"

namespace {

void BM_ScheduleTick(benchmark::State& state) {
  uv::ConsoleModel console;
  uv::VirtualStation station({2026, 12, 21, 6, 0, 0});
  uv::PlaceholderBox box;
  uv::Program program(station, console, box);
  std::string text;
  uv::ApplyModeText(text, program.settings);  // every setting at its default
  uv::InterfaceState record{};
  record.RunDuration = 372;
  record.RunOptionCode = static_cast<int16_t>(state.range(0));
  record.SourceOptionCode = 1;
  record.SepMinutes = 10;
  uv::ExchangeSchedule(program, uv::ScheduleDirection::Write, record);
  for (auto _ : state) {
    station.Advance(0.2);
    uv::ScheduleTick(program);
    // A due run is started and finished at once, as the supervisor would.
    if (program.scheduler.Shared.RunDue != 0) program.scheduler.Shared.RunDue = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["ticks_per_sim_day"] = 86400 * 5;
}
BENCHMARK(BM_ScheduleTick)->Arg(1)->Arg(4)->Arg(5);

}  // namespace
