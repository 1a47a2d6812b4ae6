#include "hardware/ScanSampling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "common/Format.h"
#include "hardware/Engine.h"
#include "hardware/GratingDrive.h"
#include "program/Program.h"
#include "program/Waits.h"

namespace uv {

ScanBuffers::ScanBuffers(int spectSize, int auxChns)
    : signal_(static_cast<size_t>(std::max(spectSize, 0)), 0.0),
      aux_(static_cast<size_t>(std::max(spectSize, 0)) * static_cast<size_t>(std::max(auxChns, 0)),
           0.0),
      auxChns_(std::max(auxChns, 0)) {}

AuxReader ScanBuffers::Reader() const {
  return [this](int sample, int channel) { return Aux(sample, channel); };
}

void ScanBuffers::Clear() {
  std::fill(signal_.begin(), signal_.end(), 0.0);
  std::fill(aux_.begin(), aux_.end(), 0.0);
}

int ScanLastInterval(const SampleTable& t) {
  int last = 1;
  for (int k = 1; k <= 4; ++k) {
    if (t(k, 2) > 0) last = k;
  }
  return last;
}

int32_t ScanConversions(const SampleTable& t) { return t(ScanLastInterval(t), 2) + 1; }

double ScanEntryPosition(const SampleTable& t, int16_t direction, int32_t f) {
  return ScanIntervals(t).EntryPosition(direction, f);
}

void ScanConsumerSample(const SampleTable& t, int16_t direction, int32_t consumed, int32_t& sample,
                        int32_t& perSample) {
  ScanIntervals(t).ConsumerSample(direction, consumed, sample, perSample);
}

ScanIntervals::ScanIntervals(const SampleTable& table)
    : cells_(table.cells.items), last_(ScanLastInterval(table)), total_(ScanConversions(table)) {}

double ScanIntervals::EntryPosition(int16_t direction, int32_t f) const {
  const int32_t c = direction >= 0 ? std::min(f, total_ - 1) : std::max(total_ - f - 2, -1);
  int k = last_;
  for (int i = 1; i <= last_; ++i) {
    if (T(i, 1) - 1 <= c && c <= T(i, 2) - 1) {
      k = i;
      break;
    }
  }
  return static_cast<double>(T(k, 4)) +
         static_cast<double>(c - T(k, 1) + 1) / static_cast<double>(T(k, 3));
}

void ScanIntervals::ConsumerSample(int16_t direction, int32_t consumed, int32_t& sample,
                                   int32_t& perSample) const {
  const int32_t c = direction >= 0 ? consumed : total_ - consumed - 1;
  int k = last_;
  for (int i = 1; i <= last_; ++i) {
    if (T(i, 1) <= c && c <= T(i, 2)) {
      k = i;
      break;
    }
  }
  perSample = std::max(T(k, 3), 1);
  sample = (c - T(k, 1)) / perSample + T(k, 4) + 1;
}

namespace {

constexpr int16_t kScanUnderflow = 205;
constexpr int16_t kScanOverflow = 210;
constexpr int16_t kScanStalled = 220;
constexpr int16_t kScanReadFailed = 235;
constexpr int16_t kScanWriteFailed = 240;
constexpr int16_t kScanLeft = 250;
constexpr int16_t kScanLost = 255;
constexpr int16_t kScanHalted = -1;
constexpr int32_t kScanTickLimit = 200;
// An underflow stays on the status line this long before the scan returns.
constexpr float kScanUnderflowPause = 3.0f;
constexpr const char* kScanLeftText = "ERROR:Interrupts left\r\n(Code Error ?)";

// The counted run of a scan: its own codes, twice the moves' tick limit,
// Timer10MS only while a pass waits, the events pumped before every refill,
// no dummy read of the control register, and a short ring write a fault.
RunPolicy ScanPolicy() {
  RunPolicy policy;
  policy.underflow = {kScanUnderflow, kUnderflowText, kScanUnderflowPause};
  policy.overflow = {kScanOverflow, kOverflowText};
  policy.stalled = {kScanStalled};
  policy.left = {kScanLeft, kScanLeftText};
  policy.lost = {kScanLost, kLostText};
  policy.shortRingWrite = RunFault{kScanWriteFailed};
  policy.tickLimit = kScanTickLimit;
  policy.ticks = TickScope::Wait;
  policy.pumpBeforeRefill = true;
  policy.dummyControlRead = false;
  return policy;
}

// Where a scan in one direction starts and how it is approached: from below
// its first wavelength, so the backlash is taken up.
struct ScanGeometry {
  int16_t direction;
  float start, step;
  // The first wavelength played, the approach's overshoot, the shift of the
  // whole scan and grating 2's offset.
  float lambda0, offset, shift, delta;
};

ScanGeometry Geometry(const ModeSettings& s, int16_t direction, float start, float step) {
  if (direction >= 0) return {direction, start, step, start, -s.WBacklash, 0, s.DeltaWGrat2Fwd};
  return {direction,
          start,
          step,
          start + static_cast<float>(s.SpectSize) * step,
          s.WBacklash + s.WRevShift,
          s.WRevShift,
          s.DeltaWGrat2Rev};
}

// The generator's grating angles of entry f, one entry per interrupt: the
// motors follow the wavelength in microsteps. Grating 2's tuning is measured
// from the wavelength of entry 0.
class ScanGenerator {
 public:
  ScanGenerator(const ModeSettings& s, const SampleTable& table, const ScanGeometry& g)
      : s_(s), intervals_(table), g_(g), base_(g.start + g.shift), lambdaFirst_(Position(0)) {}

  void Angles(int32_t f, float& theta1, float& theta2) const {
    const float lambda = Position(f);
    float lambda2 = lambda;
    if (s_.WTuneAmp != 0) {
      lambda2 =
          lambda + s_.WTuneAmp * std::sin((lambda - lambdaFirst_) * 6.283185f / s_.WTunePeriod);
    }
    theta1 = GratingAngle(s_, 1, lambda);
    theta2 = GratingAngle(s_, 2, lambda2 + g_.delta);
  }

 private:
  float Position(int32_t f) const {
    return static_cast<float>(intervals_.EntryPosition(g_.direction, f)) * g_.step + base_;
  }

  const ModeSettings& s_;
  ScanIntervals intervals_;
  ScanGeometry g_;
  float base_;
  float lambdaFirst_;
};

// The consumer: conversions averaged into their samples; each sample is shown
// on the panel once the next one begins, so the last is never shown.
class SampleAverager {
 public:
  SampleAverager(Program& p, ScanBuffers& buffers, const SampleTable& table, const ScanGeometry& g)
      : p_(p), s_(p.settings), buffers_(buffers), intervals_(table), g_(g) {}

  // Conversions from … to-1, read from the input rings of the table, one
  // after the other: an event pump, the panel when a sample is complete,
  // the conversion added to its sample. What each adds is worked out a block
  // of conversions ahead (the settings and the table do not change during a
  // scan), the volts in loops the compiler runs several conversions wide.
  void Consume(SharedTable& shared, int32_t from, int32_t to) {
    // Channels 2 to aux + 1 go into the auxiliary buffers.
    const int aux = std::max(std::min(static_cast<int>(s_.AuxChns), buffers_.AuxChns()), 0);
    if (aux + 1 > kChannels) {
      ConsumeOneByOne(shared, from, to);
      return;
    }
    for (int32_t start = from; start < to; start += kBlock) {
      const int32_t length = std::min(kBlock, to - start);
      Prepare(shared, start, length, aux);
      for (int32_t k = 0; k < length; ++k) Take(k, aux);
    }
  }

 private:
  static constexpr int32_t kBlock = 64;
  static constexpr int kChannels = 8;
  // The block's conversions: their samples, their conversions per sample,
  // channel 1's volts, and each channel's volts over the conversions per
  // sample, which is what a conversion adds to its sample.
  struct Block {
    std::array<int32_t, kBlock> sample{}, per{};
    std::array<double, kBlock> signal{};
    std::array<std::array<double, kBlock>, kChannels> share{};
  };

  void Prepare(SharedTable& shared, int32_t start, int32_t length, int aux) {
    const int32_t n = shared.RingLength();
    std::array<double, kBlock> per;
    for (int32_t k = 0; k < length; ++k) {
      const auto i = static_cast<size_t>(k);
      intervals_.ConsumerSample(g_.direction, start + k, block_.sample[i], block_.per[i]);
      per[i] = block_.per[i];
    }
    // A whole block that does not wrap round the rings goes in loops of
    // fixed length; any other a slot at a time.
    const int32_t first = start % n;
    const bool whole = length == kBlock && first <= n - kBlock;
    for (int ch = 1; ch <= aux + 1; ++ch) {
      // Ring 4 + ch's slot is word (4 + ch) n + 1 + slot.
      const int32_t* const ring = shared.Data() + static_cast<ptrdiff_t>(4 + ch) * n;
      const double scale = s_.ScaleChnl(ch), offset = s_.OffsetChnl(ch);
      auto& share = block_.share[static_cast<size_t>(ch - 1)];
      std::array<double, kBlock> volts;
      if (whole) {
        const int32_t* const words = ring + first;
        for (size_t k = 0; k < static_cast<size_t>(kBlock); ++k) {
          volts[k] = static_cast<double>(words[k]) * scale / 16777220.0 + offset;
        }
        for (size_t k = 0; k < static_cast<size_t>(kBlock); ++k) share[k] = volts[k] / per[k];
      } else {
        int32_t slot = first;
        for (size_t k = 0; k < static_cast<size_t>(length); ++k) {
          volts[k] = static_cast<double>(ring[slot]) * scale / 16777220.0 + offset;
          share[k] = volts[k] / per[k];
          if (++slot == n) slot = 0;
        }
      }
      if (ch == 1) block_.signal = volts;
    }
  }

  void Take(int32_t k, int aux) {
    const auto i = static_cast<size_t>(k);
    p_.station.PumpEvents();
    const int32_t sample = block_.sample[i];
    if (previous_ < 0) previous_ = sample;
    if (sample != previous_) {
      Show(previous_);
      sumSquares_ = 0;
      previous_ = sample;
    }
    perPrevious_ = block_.per[i];
    const double v = block_.signal[i];
    if (sample >= 1 && sample <= buffers_.SpectSize()) {
      buffers_.Signal(sample) += block_.share[0][i];
      for (int j = 1; j <= aux; ++j) {
        buffers_.Aux(sample, j) += block_.share[static_cast<size_t>(j)][i];
      }
    }
    sumSquares_ += v * v;
  }

  // The same, a conversion at a time, for more auxiliary channels than the
  // block holds (the settings' check allows no more than 7).
  void ConsumeOneByOne(SharedTable& shared, int32_t from, int32_t to) {
    for (int32_t consumed = from; consumed < to; ++consumed) {
      p_.station.PumpEvents();
      int32_t sample = 0, per = 1;
      intervals_.ConsumerSample(g_.direction, consumed, sample, per);
      if (previous_ < 0) previous_ = sample;
      if (sample != previous_) {
        Show(previous_);
        sumSquares_ = 0;
        previous_ = sample;
      }
      perPrevious_ = per;
      const int32_t slot = consumed % shared.RingLength();
      const double v = Volts(shared, 1, slot);
      if (sample >= 1 && sample <= buffers_.SpectSize()) {
        buffers_.Signal(sample) += v / per;
        for (int ch = 2; ch <= s_.AuxChns + 1 && ch - 1 <= buffers_.AuxChns(); ++ch) {
          buffers_.Aux(sample, ch - 1) += Volts(shared, ch, slot) / per;
        }
      }
      sumSquares_ += v * v;
    }
  }

  double Volts(SharedTable& shared, int ch, int32_t slot) const {
    return static_cast<double>(shared.Ring(4 + ch, slot)) * s_.ScaleChnl(ch) / 16777220.0 +
           s_.OffsetChnl(ch);
  }
  double Signal(int32_t i) const {
    return i >= 1 && i <= buffers_.SpectSize() ? buffers_.Signal(i) : 0.0;
  }
  double Aux(int32_t i, int j) const {
    return j <= buffers_.AuxChns() && i >= 1 && i <= buffers_.SpectSize() ? buffers_.Aux(i, j)
                                                                          : 0.0;
  }

  // The complete sample i: its mean, wavelength, auxiliary channels and the
  // spread of its conversions.
  void Show(int32_t i) {
    ConsoleModel& con = p_.console;
    const double mean = Signal(i);
    con.L_SigVolts.SetCaption(mean > 9.7 ? std::string("OVERFLOW") : Format(mean, "#0.0000000"));
    const float at = g_.direction >= 0
                         ? g_.start + static_cast<float>(i - 1) * g_.step
                         : g_.lambda0 - static_cast<float>(s_.SpectSize - i - 1) * g_.step;
    con.L_Wavelength.SetCaption(Format(at, "#000.0"));
    con.L_Diode.SetCaption(Format(1000.0 * Aux(i, 2), "#000.00"));
    con.L_EHT.SetCaption(Format(s_.EHTDivision * Aux(i, 1), "#000.00"));
    con.L_Temperature.SetCaption(Format(100.0 * Aux(i, 3) + s_.TempOffset, "00.00"));
    const auto m = static_cast<double>(static_cast<float>(mean));
    const double radicand = sumSquares_ / perPrevious_ - m * m;
    con.L_SigStd.SetCaption(Format(radicand < 0 ? 0.0 : std::sqrt(radicand), "#0.0000000"));
    if (RunWatcher* w = p_.runWatcher)
      w->SampleMeasured(g_.direction, i, g_.start + static_cast<float>(i - 1) * g_.step, mean);
  }

  Program& p_;
  const ModeSettings& s_;
  ScanBuffers& buffers_;
  ScanIntervals intervals_;
  ScanGeometry g_;
  Block block_;
  int32_t previous_ = -1;
  int32_t perPrevious_ = 1;
  double sumSquares_ = 0;
};

// The entry the service played last, with `played` interrupts served and
// entries 0 … filled-1 written to rings of n slots. Up to `filled` that is
// entry played-1; beyond it the service has gone round onto older entries
// still in their slots, the last written to the same slot.
int32_t LastPlayedEntry(int32_t played, int32_t filled, int32_t n) {
  int32_t entry = played - 1;
  if (entry >= filled && n > 0) entry -= n * ((entry - filled) / n + 1);
  return std::max(entry, 0);
}

// The operator's halt, sampled at the start of every pass: the service stops
// where it is, so the motors stay on the last entry it played, and the angles
// kept become that entry's (the generator ran a ring ahead, so its angles are
// not where the motors stand); before the first interrupt they stay where the
// approach left them.
RunEnd StopOnHalt(Program& p, InterfaceState& state, const ScanGenerator& generator,
                  const RunPass& run, float approach1, float approach2) {
  state.HaltRequested = OperatorHalt(p) ? 1 : 0;
  if (state.HaltRequested == 0) return std::nullopt;
  SharedWrite(p, kWordInterruptsRemaining, 0);
  const Counters at = ReadCounters(p);
  if (at.RingPointer <= 0) {
    state.Grating1Angle = approach1;
    state.Grating2Angle = approach2;
  } else {
    generator.Angles(LastPlayedEntry(at.RingPointer, run.filled, run.table.RingLength()),
                     state.Grating1Angle, state.Grating2Angle);
  }
  return kScanHalted;
}

// The two approach moves; false (with 100 + the move's code) when one failed.
bool Approach(Program& p, InterfaceState& state, const ScanGeometry& g, int16_t& code) {
  int16_t moveCode = 0;
  MoveGratings(p, state, 0, g.lambda0 + g.offset, 0, g.delta, moveCode);
  if (moveCode == 0) MoveGratings(p, state, 0, g.lambda0, g.shift, g.delta, moveCode);
  if (moveCode != 0) code = static_cast<int16_t>(100 + moveCode);
  return moveCode == 0;
}

}  // namespace

void ScanSpectrum(Program& p, InterfaceState& state, int16_t direction, float start, float step,
                  ScanBuffers& buffers, const SampleTable& table, int16_t& code) {
  const ModeSettings& s = p.settings;
  code = 0;
  const ScanGeometry g = Geometry(s, direction, start, step);
  if (!Approach(p, state, g, code)) return;
  WaitSeconds(p, 1.0f);
  buffers.Clear();

  const float approach1 = state.Grating1Angle;
  const float approach2 = state.Grating2Angle;
  const ScanGenerator generator(s, table, g);
  SampleAverager averager(p, buffers, table, g);

  RunHooks hooks;
  hooks.entriesGenerated = &p.scanEntries;
  hooks.policy = ScanPolicy();
  hooks.passStart = [&](RunPass& run) {
    return StopOnHalt(p, state, generator, run, approach1, approach2);
  };
  hooks.afterWait = [&](RunPass& run) -> RunEnd {
    if (p.Zelkor1.ReadTable(run.table.Data()) != run.table.Size()) return kScanReadFailed;
    return std::nullopt;
  };
  // The panel shows the status words of the table just read.
  hooks.panel = [&](RunPass& run) {
    ShowCounters(p, run.counters, run.filled, run.consumed, run.table.Word(kWordStatusByte),
                 run.table.Word(kWordStatus24));
    if (run.counters.IntEnable != 0) {
      p.console.L_StatusLine.SetCaption("Buffer Read Count = " + Format(run.passes, "####"));
    }
  };
  // The generator keeps the angles of the last entry it wrote.
  hooks.entry = [&](int32_t f, std::array<int32_t, 4>& values) {
    generator.Angles(f, state.Grating1Angle, state.Grating2Angle);
    values = CoilValues(s, ElectricalPhase(s, state.Grating1Angle),
                        ElectricalPhase(s, state.Grating2Angle));
  };
  hooks.consume = [&](RunPass& run, int32_t served) {
    averager.Consume(run.table, run.consumed, served);
  };
  RunInterrupts(p, state, ScanConversions(table), hooks, code);
}

}  // namespace uv
