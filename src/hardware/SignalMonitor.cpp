#include "hardware/SignalMonitor.h"

#include <algorithm>
#include <array>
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

// The sums of the last second, added in the order of the conversions.
struct SecondSums {
  double signal = 0, squares = 0;
  float eht = 0, diode = 0, temperature = 0;
};

// Converters 1 to 4 (scale and offset at 1 to 4).
struct Channels {
  const int32_t* rings;  // slot 0 of converter 1's ring; the others follow
  size_t stride;         // the ring length
  std::array<float, 5> scale, offset;
};

// The volts of `length` slots from slot 0 of the words on; a whole block
// goes in a loop of fixed length, which the compiler runs several slots wide.
template <size_t kBlock>
struct BlockVolts {
  std::array<double, kBlock> signal;
  std::array<float, kBlock> eht, diode, temperature;

  void Of(const Channels& c, size_t start, size_t length) {
    const int32_t* const w1 = c.rings + start;
    const int32_t* const w2 = w1 + c.stride;
    const int32_t* const w3 = w2 + c.stride;
    const int32_t* const w4 = w3 + c.stride;
    const double scale1 = c.scale[1], offset1 = c.offset[1];
    auto at = [&](size_t k) {
      signal[k] = static_cast<double>(w1[k]) * scale1 / 16777220.0 + offset1;
      eht[k] = static_cast<float>(w2[k]) * c.scale[2] / 16777220.0f + c.offset[2];
      diode[k] = static_cast<float>(w3[k]) * c.scale[3] / 16777220.0f + c.offset[3];
      temperature[k] = static_cast<float>(w4[k]) * c.scale[4] / 16777220.0f + c.offset[4];
    };
    if (length == kBlock) {
      for (size_t k = 0; k < kBlock; ++k) at(k);
    } else {
      for (size_t k = 0; k < length; ++k) at(k);
    }
  }
};

// Adds `count` consecutive slots from `from` on, without wrapping: the volts
// of a block of slots first, then their sums in order, so the sums are those
// of adding slot by slot.
void AddSlots(const Channels& c, size_t from, size_t count, SecondSums& sums) {
  constexpr size_t kBlock = 64;
  BlockVolts<kBlock> volts;
  for (size_t start = from; start < from + count; start += kBlock) {
    const size_t length = std::min(kBlock, from + count - start);
    volts.Of(c, start, length);
    for (size_t k = 0; k < length; ++k) {
      sums.signal += volts.signal[k];
      sums.squares += volts.signal[k] * volts.signal[k];
      sums.eht += volts.eht[k];
      sums.diode += volts.diode[k];
      sums.temperature += volts.temperature[k];
    }
  }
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

  // Ring r's slot k is word r n + 1 + k; the second's slots run from
  // first mod n on and may wrap round the end of the rings once.
  const Channels channels{table.data() + static_cast<ptrdiff_t>(kFirstShownRing) * n,
                          static_cast<size_t>(n),
                          {0, s.ScaleChnl(1), s.ScaleChnl(2), s.ScaleChnl(3), s.ScaleChnl(4)},
                          {0, s.OffsetChnl(1), s.OffsetChnl(2), s.OffsetChnl(3), s.OffsetChnl(4)}};
  SecondSums sums;
  const size_t from = static_cast<size_t>(first % n);
  const size_t slots = static_cast<size_t>(m);
  const size_t beforeEnd = std::min(slots, channels.stride - from);
  AddSlots(channels, from, beforeEnd, sums);
  AddSlots(channels, 0, slots - beforeEnd, sums);
  const double signal = sums.signal, squares = sums.squares;
  const float eht = sums.eht, diode = sums.diode, temperature = sums.temperature;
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
