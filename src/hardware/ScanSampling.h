// One spectrum, or a dark at a fixed wavelength: the gratings are approached
// with backlash compensation, then micro-stepped one step per converter
// conversion through the whole scan while the interrupt service runs, and the
// conversions are averaged into samples as the sampling table says. The scan
// is the engine's counted run with the scan's generator, consumer and policy.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "config/InterfaceState.h"
#include "hardware/SampleTables.h"
#include "hardware/Statistics.h"

namespace uv {

struct Program;

// The signal and auxiliary channels of each sample of the last dark or scan.
class ScanBuffers {
 public:
  ScanBuffers(int spectSize, int auxChns);
  // Sample i = 1..SpectSize.
  double& Signal(int i) { return signal_.at(static_cast<size_t>(i - 1)); }
  double Signal(int i) const { return signal_.at(static_cast<size_t>(i - 1)); }
  // Sample i, channel j = 1..AuxChns (channel j holds converter j + 1).
  double& Aux(int i, int j) { return aux_.at(Index(i, j)); }
  double Aux(int i, int j) const { return aux_.at(Index(i, j)); }
  // Sample 1 at index 0, as the statistics take it.
  const std::vector<double>& SignalSeries() const { return signal_; }
  AuxReader Reader() const;
  int SpectSize() const { return static_cast<int>(signal_.size()); }
  int AuxChns() const { return auxChns_; }
  void Clear();

 private:
  size_t Index(int i, int j) const {
    return static_cast<size_t>(i - 1) * static_cast<size_t>(auxChns_) + static_cast<size_t>(j - 1);
  }
  std::vector<double> signal_;
  std::vector<double> aux_;
  int auxChns_;
};

// The last interval of a table that holds conversions (K), and the
// conversions of the whole scan, T(K, 2) + 1.
int ScanLastInterval(const SampleTable& table);
int32_t ScanConversions(const SampleTable& table);
// The generator's position (in samples, real) of fill index f: forward the
// first entry stands at 1/C; reverse runs one conversion ahead of the consumer.
double ScanEntryPosition(const SampleTable& table, int16_t direction, int32_t f);
// The sample (from 1) the consumer adds conversion `consumed` to, and the
// conversions per sample C of its interval.
void ScanConsumerSample(const SampleTable& table, int16_t direction, int32_t consumed,
                        int32_t& sample, int32_t& perSample);

// The same three look-ups with the table's last interval and its
// conversions worked out once, as the scan's generator and consumer make
// them at every entry and every conversion; the functions above are these.
class ScanIntervals {
 public:
  explicit ScanIntervals(const SampleTable& table);
  int32_t Conversions() const { return total_; }
  double EntryPosition(int16_t direction, int32_t f) const;
  void ConsumerSample(int16_t direction, int32_t consumed, int32_t& sample,
                      int32_t& perSample) const;

 private:
  int32_t T(int k, int f) const { return cells_[static_cast<size_t>((k - 1) * 4 + f - 1)]; }
  std::array<int32_t, 16> cells_{};
  int last_ = 1;
  int32_t total_ = 0;
};

// direction 1 forward (rising wavelength), -1 reverse; a dark is a forward
// scan of step 0 at WaveDark. code 0 complete, -1 stopped on the operator's
// halt, 100 + a move's code when the approach failed, 205, 210, 220, 235,
// 240, 250, 255 interrupt faults. On a halt the service is stopped at once
// and Grating1Angle/Grating2Angle are those of the last entry it played;
// otherwise they are those of the last entry generated.
void ScanSpectrum(Program& p, InterfaceState& state, int16_t direction, float start, float step,
                  ScanBuffers& buffers, const SampleTable& table, int16_t& code);

}  // namespace uv
