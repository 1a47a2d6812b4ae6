#include "hardware/SignalMonitor.h"

#include <cmath>
#include <string>

#include "common/Format.h"
#include "hardware/Engine.h"
#include "hardware/GratingDrive.h"
#include "hardware/SaturatingRound.h"
#include "program/Program.h"

namespace uv {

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

  SharedTable table(n);
  p.Zelkor1.ReadTable(table.Data());
  const int32_t stored = table.Word(kWordInputCount);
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
  c.L_StatusByte.SetCaption(std::to_string(table.Word(kWordStatusByte)));
  c.L_Status24.SetCaption(std::to_string(table.Word(kWordStatus24)));
  if (k.IntEnable != 0) {
    c.L_StatusLine.SetCaption("Interrupts Enabled");
  } else if (k.RingPointer != 0) {
    c.L_StatusLine.SetCaption("All interrupts completed.");
  } else {
    c.L_StatusLine.SetCaption("Interrupts not yet enabled.");
  }

  double signal = 0, squares = 0;
  float eht = 0, diode = 0, temperature = 0;
  auto volts = [&](int converter, int32_t slot) {
    return static_cast<float>(table.Ring(4 + converter, slot)) * s.ScaleChnl(converter) /
               16777220.0f +
           s.OffsetChnl(converter);
  };
  for (int32_t i = first; i <= last; ++i) {
    const int32_t slot = i % n;
    const double v = static_cast<double>(table.Ring(5, slot)) *
                         static_cast<double>(s.ScaleChnl(1)) / 16777220.0 +
                     static_cast<double>(s.OffsetChnl(1));
    signal += v;
    squares += v * v;
    eht += volts(2, slot);
    diode += volts(3, slot);
    temperature += volts(4, slot);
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
