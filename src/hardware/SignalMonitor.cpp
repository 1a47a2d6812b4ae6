#include "hardware/SignalMonitor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "common/Format.h"
#include "hardware/Engine.h"
#include "hardware/GratingDrive.h"
#include "hardware/SaturatingRound.h"
#include "program/Program.h"

namespace uv {
namespace {

// Rings 5 to 8 of the table: converters 1 to 4, the ones the panel shows.
constexpr int kFirstShownRing = 5;
constexpr int kShownRings = 4;

// The table as a read into a fresh table of zeros leaves it, in the words
// the monitor looks at; the table itself is kept from one second to the
// next, so that a read allocates and clears nothing else.
std::vector<int32_t>& ReadShownWords(Program& p, int32_t n) {
  thread_local std::vector<int32_t> table;
  const size_t size = static_cast<size_t>(13) * static_cast<size_t>(n);
  if (table.size() != size) table.assign(size, 0);
  for (int16_t word : {kWordInputCount, kWordStatusByte, kWordStatus24}) {
    table[static_cast<size_t>(word - 1)] = 0;
  }
  const auto rings = table.begin() + static_cast<std::ptrdiff_t>(kFirstShownRing) * n;
  std::fill(rings, rings + static_cast<std::ptrdiff_t>(kShownRings) * n, 0);
  p.Zelkor1.ReadTable(table.data());
  return table;
}

}  // namespace

void MonitorSignal(Program& p, InterfaceState& state) {
  const ModeSettings& s = p.settings;
  ConsoleModel& c = p.console;
  const int32_t n = state.RingLength;
  if (n <= 0) return;

  // One second of conversions, but no more than a ring holds. A period not
  // yet known counts as a whole ring.
  const float perSecond = std::nearbyint(1000.0f / state.ConversionPeriod);
  const int32_t m = perSecond <= static_cast<float>(n) ? SaturatingRound<int32_t>(perSecond) : n;
  if (m <= 0) return;

  const std::vector<int32_t>& table = ReadShownWords(p, n);
  auto word = [&table](int16_t number) { return table[static_cast<size_t>(number - 1)]; };
  const int32_t stored = word(kWordInputCount);
  const int32_t first = stored - m;
  const int32_t last = stored - 1;
  if (first < 0 || last < 0) return;

  const float wavelength = WavelengthOfAngle(s, state.Grating1Angle);

  const Counters k = ReadCounters(p);
  c.L_InputCount.SetCaption(std::to_string(first));
  c.L_RingPointer.SetCaption(std::to_string(k.RingPointer));
  c.L_IntEnable.SetCaption(std::to_string(k.IntEnable));
  c.L_HwCounter.SetCaption(std::to_string(k.HwCounter));
  c.L_IntOverlap.SetCaption(std::to_string(k.IntOverlap));
  c.L_IntCount.SetCaption(std::to_string(k.IntCount));
  c.L_StatusByte.SetCaption(std::to_string(word(kWordStatusByte)));
  c.L_Status24.SetCaption(std::to_string(word(kWordStatus24)));
  if (k.IntEnable != 0) {
    c.L_StatusLine.SetCaption("Interrupts Enabled");
  } else if (k.RingPointer != 0) {
    c.L_StatusLine.SetCaption("All interrupts completed.");
  } else {
    c.L_StatusLine.SetCaption("Interrupts not yet enabled.");
  }

  double signal = 0, squares = 0;
  float eht = 0, diode = 0, temperature = 0;
  // Ring r's slot k is word r n + 1 + k.
  const int32_t* const rings = table.data() + static_cast<ptrdiff_t>(kFirstShownRing) * n;
  const size_t stride = static_cast<size_t>(n);
  const float scale[5] = {0, s.ScaleChnl(1), s.ScaleChnl(2), s.ScaleChnl(3), s.ScaleChnl(4)};
  const float offset[5] = {0, s.OffsetChnl(1), s.OffsetChnl(2), s.OffsetChnl(3), s.OffsetChnl(4)};
  auto volts = [&](int converter, size_t slot) {
    const int32_t w = rings[static_cast<size_t>(converter - 1) * stride + slot];
    return static_cast<float>(w) * scale[converter] / 16777220.0f + offset[converter];
  };
  size_t slot = static_cast<size_t>(first % n);
  for (int32_t i = first; i <= last; ++i) {
    const double v = static_cast<double>(rings[slot]) * static_cast<double>(scale[1]) / 16777220.0 +
                     static_cast<double>(offset[1]);
    signal += v;
    squares += v * v;
    eht += volts(2, slot);
    diode += volts(3, slot);
    temperature += volts(4, slot);
    if (++slot == stride) slot = 0;
  }
  const double mean = signal / m;
  const double radicand = squares / m - mean * mean;
  const double deviation = radicand > 0 ? std::sqrt(radicand) : 0.0;
  const float count = static_cast<float>(m);

  c.L_SigVolts.SetCaption(mean >= 9.7 ? std::string("OVERFLOW") : Format(mean, "#0.0000000"));
  c.L_Wavelength.SetCaption(Format(wavelength, "#000.0"));
  c.L_Diode.SetCaption(Format(1000.0f * (diode / count), "#000.00"));
  c.L_EHT.SetCaption(Format(s.EHTDivision * (eht / count), "#000.00"));
  c.L_Temperature.SetCaption(Format(100.0f * (temperature / count) + s.TempOffset, "00.00"));
  c.L_SigStd.SetCaption(Format(deviation, "#0.0000000"));
}

}  // namespace uv
