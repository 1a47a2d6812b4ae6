#include "hardware/ScanSampling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/Format.h"
#include "hardware/Engine.h"
#include "hardware/GratingDrive.h"
#include "hardware/SaturatingRound.h"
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
  const int32_t total = ScanConversions(t);
  const int last = ScanLastInterval(t);
  const int32_t c = direction >= 0 ? std::min(f, total - 1) : std::max(total - f - 2, -1);
  int k = last;
  for (int i = 1; i <= last; ++i) {
    if (t(i, 1) - 1 <= c && c <= t(i, 2) - 1) {
      k = i;
      break;
    }
  }
  return static_cast<double>(t(k, 4)) +
         static_cast<double>(c - t(k, 1) + 1) / static_cast<double>(t(k, 3));
}

void ScanConsumerSample(const SampleTable& t, int16_t direction, int32_t consumed, int32_t& sample,
                        int32_t& perSample) {
  const int32_t total = ScanConversions(t);
  const int last = ScanLastInterval(t);
  const int32_t c = direction >= 0 ? consumed : total - consumed - 1;
  int k = last;
  for (int i = 1; i <= last; ++i) {
    if (t(i, 1) <= c && c <= t(i, 2)) {
      k = i;
      break;
    }
  }
  perSample = std::max(t(k, 3), 1);
  sample = (c - t(k, 1)) / perSample + t(k, 4) + 1;
}

namespace {

const char* const kLineBreak = "\r\n";

constexpr int16_t kScanUnderflow = 205;
constexpr int16_t kScanOverflow = 210;
constexpr int16_t kScanStalled = 220;
constexpr int16_t kScanReadFailed = 235;
constexpr int16_t kScanWriteFailed = 240;
constexpr int16_t kScanLeft = 250;
constexpr int16_t kScanLost = 255;
constexpr int16_t kScanHalted = -1;
constexpr int32_t kScanTickLimit = 200;

// The entry the service played last, with `played` interrupts served and
// entries 0 … filled-1 written to rings of n slots. Up to `filled` that is
// entry played-1; beyond it the service has gone round onto older entries
// still in their slots, the last written to the same slot.
int32_t LastPlayedEntry(int32_t played, int32_t filled, int32_t n) {
  int32_t entry = played - 1;
  if (entry >= filled && n > 0) entry -= n * ((entry - filled) / n + 1);
  return std::max(entry, 0);
}

}  // namespace

void ScanSpectrum(Program& p, InterfaceState& state, int16_t direction, float start, float step,
                  ScanBuffers& buffers, const SampleTable& table, int16_t& code) {
  const ModeSettings& s = p.settings;
  ConsoleModel& con = p.console;
  code = 0;
  const bool forward = direction >= 0;

  // The approach, from below the first wavelength so the backlash is taken up.
  float lambda0, offset, shift, delta;
  if (forward) {
    lambda0 = start;
    offset = -s.WBacklash;
    shift = 0;
    delta = s.DeltaWGrat2Fwd;
  } else {
    lambda0 = start + static_cast<float>(s.SpectSize) * step;
    offset = s.WBacklash + s.WRevShift;
    shift = s.WRevShift;
    delta = s.DeltaWGrat2Rev;
  }
  int16_t moveCode = 0;
  MoveGratings(p, state, 0, lambda0 + offset, 0, delta, moveCode);
  if (moveCode == 0) MoveGratings(p, state, 0, lambda0, shift, delta, moveCode);
  if (moveCode != 0) {
    code = static_cast<int16_t>(100 + moveCode);
    return;
  }

  WaitSeconds(p, 1.0f);
  ClearInterruptStatus(p);
  buffers.Clear();
  const int32_t total = ScanConversions(table);
  const int32_t n = state.RingLength;
  const auto tenth = SaturatingRound<int32_t>(static_cast<float>(n) / 10.0f);
  const float pace = static_cast<float>(tenth) * state.ConversionPeriod;

  SharedTable shared = FreshTable(state, 1 * 128 + 2 * 32 + 0);
  SetUpTable(p, shared);
  const float base = start + shift;

  // The approach left the gratings here; a halt before the first interrupt
  // leaves them here too.
  const float approach1 = state.Grating1Angle;
  const float approach2 = state.Grating2Angle;

  // The grating angles of entry f, one entry per interrupt: the motors follow
  // the wavelength in microsteps. Grating 2's tuning is measured from the
  // wavelength of entry 0.
  auto position = [&](int32_t f) {
    return static_cast<float>(ScanEntryPosition(table, direction, f)) * step + base;
  };
  const float lambdaFirst = position(0);
  auto entryAngles = [&](int32_t f, float& theta1, float& theta2) {
    const float lambda = position(f);
    float lambda2 = lambda;
    if (s.WTuneAmp != 0) {
      lambda2 = lambda + s.WTuneAmp * std::sin((lambda - lambdaFirst) * 6.283185f / s.WTunePeriod);
    }
    theta1 = GratingAngle(s, 1, lambda);
    theta2 = GratingAngle(s, 2, lambda2 + delta);
  };
  // The generator keeps the angles of the last entry it wrote.
  auto generate = [&](int32_t f) {
    float theta1 = 0, theta2 = 0;
    entryAngles(f, theta1, theta2);
    state.Grating1Angle = theta1;
    state.Grating2Angle = theta2;
    const std::array<int32_t, 4> values =
        CoilValues(s, ElectricalPhase(s, theta1), ElectricalPhase(s, theta2));
    const int32_t slot = f % n;
    for (int r = 1; r <= 4; ++r) shared.Ring(r, slot) = values[static_cast<size_t>(r - 1)];
  };

  auto volts = [&](int ch, int32_t slot) {
    return static_cast<double>(shared.Ring(4 + ch, slot)) * s.ScaleChnl(ch) / 16777220.0 +
           s.OffsetChnl(ch);
  };
  auto aux = [&](int32_t i, int j) {
    return j <= buffers.AuxChns() && i >= 1 && i <= buffers.SpectSize() ? buffers.Aux(i, j) : 0.0;
  };
  auto signal = [&](int32_t i) {
    return i >= 1 && i <= buffers.SpectSize() ? buffers.Signal(i) : 0.0;
  };

  int32_t fill = 0, lastFill = 0, consumed = 0, passes = 0;
  int32_t previous = -1, perPrevious = 1;
  double sumSquares = 0;
  double lastTime = 0;
  bool started = false;
  Counters k;

  do {
    state.HaltRequested = OperatorHalt(p) ? 1 : 0;
    if (state.HaltRequested != 0) {
      // The operator's halt: the service stops where it is, so the motors
      // stay on the last entry it played, and the angles kept become that
      // entry's. The generator ran a ring ahead, so its angles are not where
      // the motors stand.
      SharedWrite(p, kWordInterruptsRemaining, 0);
      const Counters at = ReadCounters(p);
      if (at.RingPointer <= 0) {
        state.Grating1Angle = approach1;
        state.Grating2Angle = approach2;
      } else {
        entryAngles(LastPlayedEntry(at.RingPointer, fill, n), state.Grating1Angle,
                    state.Grating2Angle);
      }
      code = kScanHalted;
      return;
    }

    k = ReadCounters(p);
    if (k.RingPointer > lastFill) {
      con.L_StatusLine.SetCaption(std::string("ERROR:Out Ring Underflow") + kLineBreak +
                                  "(Interrupts too fast ?)");
      WaitSeconds(p, 3.0f);
      code = kScanUnderflow;
      return;
    }
    lastFill = fill;
    if (k.RingPointer > n + consumed) {
      con.L_StatusLine.SetCaption(std::string("ERROR:Input Ring Overflow") + kLineBreak +
                                  "(Interrupts too fast ?)");
      code = kScanOverflow;
      return;
    }

    {
      TickTimer timer(p);
      // A service started but silent before the scan is complete (never
      // begun, or its count cleared) would make the passes repeat without
      // waiting: then the tick limit runs across passes.
      const bool silent = started && k.IntEnable == 0 && k.RingPointer < total;
      if (silent) {
        if (p.TickCount > kScanTickLimit) {
          code = kScanStalled;
          return;
        }
        p.station.Sleep(10);
        p.station.PumpEvents();
      } else {
        p.TickCount = 0;
      }
      while (fill >= k.RingPointer + tenth && consumed >= k.RingPointer - tenth &&
             k.IntEnable != 0) {
        if (p.TickCount > kScanTickLimit) {
          code = kScanStalled;
          return;
        }
        p.station.PumpEvents();
        const double t = p.station.ReadClock().secondsSinceMidnight;
        const double w = pace - (t - lastTime) * 1000.0;
        if (w > 0 && w < pace) p.station.Sleep(SaturatingRound<int32_t>(w));
        lastTime = t;
        k = ReadCounters(p);
      }
    }

    if (p.Zelkor1.ReadTable(shared.Data()) != 13 * n) {
      code = kScanReadFailed;
      return;
    }
    ++passes;

    ShowCounters(p, k, fill, consumed, shared.Word(kWordStatusByte), shared.Word(kWordStatus24));
    if (k.IntEnable != 0) {
      con.L_StatusLine.SetCaption("Buffer Read Count = " + Format(passes, "####"));
    }

    p.station.PumpEvents();
    while (fill < k.RingPointer + n) {
      generate(fill);
      ++fill;
    }
    if (WriteOutputRings(p, shared) != 4 * n) {
      code = kScanWriteFailed;
      return;
    }

    if (k.IntEnable == 0 && k.RingPointer == 0) {
      lastFill = fill;
      StartService(p, total, false);
      if (!started) p.TickCount = 0;
      started = true;
    }

    // The consumer: conversions averaged into their samples; each sample is
    // shown once the next one begins.
    while (k.RingPointer > consumed) {
      p.station.PumpEvents();
      int32_t sample = 0, per = 1;
      ScanConsumerSample(table, direction, consumed, sample, per);
      if (previous < 0) previous = sample;
      if (sample != previous) {
        const double mean = signal(previous);
        con.L_SigVolts.SetCaption(mean > 9.7 ? std::string("OVERFLOW")
                                             : Format(mean, "#0.0000000"));
        const float at = forward ? start + static_cast<float>(previous - 1) * step
                                 : lambda0 - static_cast<float>(s.SpectSize - previous - 1) * step;
        con.L_Wavelength.SetCaption(Format(at, "#000.0"));
        con.L_Diode.SetCaption(Format(1000.0 * aux(previous, 2), "#000.00"));
        con.L_EHT.SetCaption(Format(s.EHTDivision * aux(previous, 1), "#000.00"));
        con.L_Temperature.SetCaption(Format(100.0 * aux(previous, 3) + s.TempOffset, "00.00"));
        const auto m = static_cast<double>(static_cast<float>(mean));
        const double radicand = sumSquares / perPrevious - m * m;
        con.L_SigStd.SetCaption(Format(radicand < 0 ? 0.0 : std::sqrt(radicand), "#0.0000000"));
        sumSquares = 0;
        previous = sample;
      }
      perPrevious = per;
      const int32_t slot = consumed % n;
      const double v = volts(1, slot);
      if (sample >= 1 && sample <= buffers.SpectSize()) {
        buffers.Signal(sample) += v / per;
        for (int ch = 2; ch <= s.AuxChns + 1 && ch - 1 <= buffers.AuxChns(); ++ch) {
          buffers.Aux(sample, ch - 1) += volts(ch, slot) / per;
        }
      }
      sumSquares += v * v;
      ++consumed;
    }
  } while (consumed < total);

  if (k.IntEnable != 0) {
    con.L_StatusLine.SetCaption(std::string("ERROR:Interrupts left") + kLineBreak +
                                "(Code Error ?)");
    code = kScanLeft;
  } else if (k.IntOverlap != 0) {
    con.L_StatusLine.SetCaption(std::string("ERROR:Interrupts lost") + kLineBreak +
                                "(Hardware/Driver fault ?)");
    code = kScanLost;
  }
}

}  // namespace uv
