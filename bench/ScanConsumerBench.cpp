// The scan consumer: conversions taken from the input ring and averaged into
// the signal and auxiliary buffers. The consumer runs inside ScanSpectrum,
// interleaved with the generator and the ring passes, so it is measured as
// whole scans against the simulated box on the virtual station: a dark at the
// dark wavelength and short spectra. Items are the conversions the consumer
// averaged (the table's conversions), per second of wall time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "hardware/SampleTables.h"
#include "hardware/ScanSampling.h"
#include "hardware/Startup.h"
#include "program/Program.h"
#include "sim/Simulation.h"

namespace {

// A program and the simulated box at midday, the interface started.
struct ScanRig {
  uv::Simulation sim{{2026, 6, 1, 12, 0, 0}, ".", uv::SimulatedBox::Config::Defaults()};
  uv::Program& p = sim.program();
  uv::InterfaceState state{};
  std::string fatal;

  ScanRig() {
    p.settings = uv::SimulatedBox::Config::Defaults().settings;
    for (int k = 1; k <= 31; ++k) state.BitMask(k) = static_cast<int32_t>(1u << (k - 1));
    state.BitMask(32) = static_cast<int32_t>(0x80000000u);
    uv::InitialiseInterface(p, state, fatal);
  }
  int64_t Served() { return sim.box()->InterruptsServed(); }
};

// Wall time of the scans, with the conversions averaged as items and the
// interrupts the box served (approach moves and the settling wait included)
// and the virtual seconds as counters per scan.
void Report(benchmark::State& bench, int64_t conversions, int64_t served, double virtualSeconds) {
  const auto scans = static_cast<double>(bench.iterations());
  bench.SetItemsProcessed(conversions);
  bench.counters["conversions"] = static_cast<double>(conversions) / scans;
  bench.counters["served"] = static_cast<double>(served) / scans;
  bench.counters["virtual_s"] = virtualSeconds / scans;
}

// The default dark: DarkIndex 20/50/100 at 400/200/40 conversions, 16000
// conversions. The gratings stay at WaveDark, so the approach is no move.
void BM_ScanDark(benchmark::State& bench) {
  ScanRig rig;
  if (!rig.fatal.empty()) {
    bench.SkipWithError(rig.fatal.c_str());
    return;
  }
  const uv::ModeSettings& s = rig.p.settings;
  uv::SampleTable table;
  int16_t count = 0;
  uv::BuildDarkTable(rig.p, table, count);
  uv::ScanBuffers buffers(s.SpectSize, s.AuxChns);
  const int32_t perScan = uv::ScanConversions(table);
  int16_t code = 0;
  // Brings the gratings to the dark wavelength outside the timing.
  uv::ScanSpectrum(rig.p, rig.state, 1, s.WaveDark, 0.0f, buffers, table, code);
  int64_t conversions = 0;
  const int64_t served = rig.Served();
  const double start = rig.sim.station().Now();
  for (auto _ : bench) {
    uv::ScanSpectrum(rig.p, rig.state, 1, s.WaveDark, 0.0f, buffers, table, code);
    if (code != 0) {
      bench.SkipWithError(("dark failed, code " + std::to_string(code)).c_str());
      return;
    }
    conversions += perScan;
    benchmark::DoNotOptimize(buffers.Signal(1));
  }
  Report(bench, conversions, rig.Served() - served, rig.sim.station().Now() - start);
}
BENCHMARK(BM_ScanDark)->Unit(benchmark::kMillisecond);

// A short spectrum from WaveStart: 100 samples of Arg conversions each, in
// one interval. Scans alternate forward and reverse, so each approach starts
// where the last scan ended. Few conversions per sample weigh the per-sample
// panel update against the per-conversion averaging.
void BM_ScanShortSpectrum(benchmark::State& bench) {
  ScanRig rig;
  if (!rig.fatal.empty()) {
    bench.SkipWithError(rig.fatal.c_str());
    return;
  }
  uv::ModeSettings& s = rig.p.settings;
  s.SpectSize = 100;
  s.IntIndex(1) = 100;
  s.IntCycles(1) = static_cast<int16_t>(bench.range(0));
  for (int k = 2; k <= 4; ++k) s.IntCycles(k) = 0;
  uv::SampleTable table;
  int16_t count = 0;
  uv::BuildScanTable(rig.p, rig.state, table, count);
  uv::ScanBuffers buffers(s.SpectSize, s.AuxChns);
  const int32_t perScan = uv::ScanConversions(table);
  int16_t code = 0;
  // Brings the gratings to the end of the spectrum outside the timing.
  uv::ScanSpectrum(rig.p, rig.state, 1, s.WaveStart, s.WaveStep, buffers, table, code);
  int16_t direction = -1;
  int64_t conversions = 0;
  const int64_t served = rig.Served();
  const double start = rig.sim.station().Now();
  for (auto _ : bench) {
    uv::ScanSpectrum(rig.p, rig.state, direction, s.WaveStart, s.WaveStep, buffers, table, code);
    if (code != 0) {
      bench.SkipWithError(("scan failed, code " + std::to_string(code)).c_str());
      return;
    }
    direction = static_cast<int16_t>(-direction);
    conversions += perScan;
    benchmark::DoNotOptimize(buffers.Signal(1));
  }
  Report(bench, conversions, rig.Served() - served, rig.sim.station().Now() - start);
}
BENCHMARK(BM_ScanShortSpectrum)->Arg(40)->Arg(4)->Unit(benchmark::kMillisecond);

// The consumer's per-conversion lookup of its sample in the default scan
// table (75 x 400, 50 x 200, 700 x 40), over a whole scan's conversions.
void BM_ScanConsumerSampleLookup(benchmark::State& bench) {
  uv::Simulation sim({2026, 6, 1, 12, 0, 0}, ".");
  uv::Program& p = sim.program();
  p.settings = uv::SimulatedBox::Config::Defaults().settings;
  uv::InterfaceState state{};
  uv::SampleTable table;
  int16_t count = 0;
  uv::BuildScanTable(p, state, table, count);
  const int32_t total = uv::ScanConversions(table);
  for (auto _ : bench) {
    int64_t sum = 0;
    for (int32_t c = 0; c < total; ++c) {
      int32_t sample = 0, per = 1;
      uv::ScanConsumerSample(table, 1, c, sample, per);
      sum += sample + per;
    }
    benchmark::DoNotOptimize(sum);
  }
  bench.SetItemsProcessed(static_cast<int64_t>(total) * bench.iterations());
}
BENCHMARK(BM_ScanConsumerSampleLookup);

}  // namespace
