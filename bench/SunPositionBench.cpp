// Cost of one solar position, the scheduler's most frequent calculation
// (twice every 200 ms), over the seconds of one day at the default site.
#include <benchmark/benchmark.h>

#include "schedule/SunPosition.h"

namespace {

void BM_SunPositionOverADay(benchmark::State& state) {
  uv::ModeSettings settings;
  settings.Lat = -45.0446f;
  settings.Longt = 169.684f;
  settings.GMTLead = 12.0f;
  const uv::DateRecord date{2026, 1, 15};
  int second = 0;
  float zenith = 0;
  float azimuth = 0;
  for (auto _ : state) {
    // Step 37 s at a time so the hours, minutes and seconds all vary.
    second = (second + 37) % 86400;
    const uv::TimeRecord time{static_cast<int16_t>(second / 3600),
                              static_cast<int16_t>(second / 60 % 60),
                              static_cast<int16_t>(second % 60), 0};
    uv::SunPosition(settings, date, time, zenith, azimuth);
    benchmark::DoNotOptimize(zenith);
    benchmark::DoNotOptimize(azimuth);
  }
}
BENCHMARK(BM_SunPositionOverADay);

}  // namespace
