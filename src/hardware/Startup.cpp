/*
 * Takes the interface from closed driver to gratings standing at the dark wavelength, under
 * InitialiseInterface. The electronics come first, because the rate check needs an attached port
 * and programmed converters; the driver is opened once, and the converters get up to five
 * attempts. The gratings follow with up to three. Progress is held in InterfaceState:
 * ElectronicsReady at -1 skips the whole electronics stage, while GratingsReady at -1 skips just
 * the homing, so the move to the dark wavelength is still made. Failures travel up as small codes
 * and become message text near the top.
 */
#include "hardware/Startup.h"

#include <cmath>

#include "common/Format.h"
#include "hardware/Engine.h"
#include "hardware/GratingDrive.h"
#include "hardware/Homing.h"
#include "hardware/SaturatingRound.h"
#include "program/Program.h"
#include "program/Waits.h"

namespace uv {
namespace {

// Waits for one converter cycle: data-ready (status bit 6) low, then high,
// each within 100 ticks. code is fallCode or fallCode + 1 when it did not.
void WaitConverterCycle(Program& p, int16_t fallCode, int16_t& code) {
  const int16_t statusPort = static_cast<int16_t>(p.settings.PortAddress + 1);
  p.TickCount = 0;
  // Waiting for low first means that a data-ready level left high by an earlier conversion is not
  // taken for a new one. The loop does not count ticks itself, so the limit holds only while
  // TickCount is advanced elsewhere.
  while ((PortRead(p, statusPort) & 64) != 0) {
    if (p.TickCount > 100) {
      code = fallCode;
      return;
    }
    p.station.PumpEvents();
  }
  while ((PortRead(p, statusPort) & 64) == 0) {
    if (p.TickCount > 100) {
      code = static_cast<int16_t>(fallCode + 1);
      return;
    }
    p.station.PumpEvents();
  }
}

}  // namespace

void OpenDriver(Program& p, int16_t& ringLength, int16_t& code) {
  Zelkor& z = p.Zelkor1;
  code = 0;
  z.PutOpen(0);
  WaitSeconds(p, 0.5f);
  z.PutOpen(1);
  WaitSeconds(p, 0.5f);
  // Each step has its own code, and ringLength is written only when all of them succeed, so on
  // failure the caller keeps the value it passed in.
  if (z.GetOpen() == 0) {
    code = 1;
    return;
  }
  int16_t address = p.settings.PortAddress;
  int16_t irq = p.settings.PortIRQ;
  if (z.AttachPort(address, irq) != 1) {
    code = 2;
    return;
  }
  int32_t length = 0;
  if (z.GetRingLength(length) != 1) {
    code = 3;
    return;
  }
  // The program keeps the ring length in 16 bits: a length it cannot hold
  // is as unusable as none.
  if (length < 1 || length > 32767) {
    code = 4;
    return;
  }
  ringLength = static_cast<int16_t>(length);
  const int32_t retry = p.settings.ISABusRetry;
  z.SetBusRetries(retry, retry, retry);
}

void PowerUpElectronics(Program& p, InterfaceState& state) {
  ConsoleModel& c = p.console;
  // On a retry the free run started by the previous attempt may still be counting down, so the
  // count is zeroed before the logic power is cut.
  SharedWrite(p, kWordInterruptsRemaining, 0);
  WaitSeconds(p, 0.5f);
  c.Frame_InitElects.Move(120, 720);
  c.Frame_InitElects.SetVisible(true);
  c.Label_InitElects.SetCaption("Initialising Interface Electronics");
  // The power setting is placed from bit 4 up, beside bits 3 and 6, which make up the 72. A
  // setting of 3 gives 48 + 72 = 120; from 4 on the product reaches bit 6 and the addition
  // carries.
  state.MotorDrive = static_cast<int16_t>(16 * p.settings.WStepPower + 72);

  // Bit 1 of the latch is logic power and bit 2 is DSYNC. A latch of 0x0F goes to 0x09 here, back
  // to 0x0F, then to 0x0B for the sync pulse and to 0x0F again. The other low bits keep their
  // state throughout.
  state.ControlLatch = static_cast<int16_t>(state.ControlLatch & 0xF9);
  LatchControl(p, state);
  c.Text_InitElects.SetText("    Logic power off to reset ADS1210 converters logic ");
  WaitSeconds(p, 1.0f);

  state.ControlLatch = static_cast<int16_t>(state.ControlLatch | 6);
  LatchControl(p, state);
  c.Text_InitElects.SetText("    Logic Power ON");
  WaitSeconds(p, 1.0f);

  // Clears DSYNC alone; logic power has to stay on, or the converters would be reset again instead
  // of synchronised.
  state.ControlLatch = static_cast<int16_t>(state.ControlLatch & 0xFB);
  LatchControl(p, state);
  c.Text_InitElects.SetText("    Logic power on and DSYNC low to synchronise multiple ADS1210s");
  WaitSeconds(p, 1.0f);

  state.ControlLatch = static_cast<int16_t>(state.ControlLatch | 6);
  LatchControl(p, state);
  c.Text_InitElects.SetText("    Logic power on and DSYNC high for normal operation");

  c.Label_InitElects.SetCaption("Interface Electronics Initialised");
  WaitSeconds(p, 1.0f);
  c.Frame_InitElects.SetVisible(false);
  state.ElectronicsReady = -1;
}

int32_t CommandValue(const InterfaceState& state, float intTimeAds, int32_t& decimation,
                     float& conversionPeriod) {
  // The ratio is a whole number, so the period is worked back from it and can differ slightly from
  // the time asked for. 10 ms gives 3125 and exactly 10 ms; 1.5 ms gives 468.75, rounded to 469,
  // and a period of 1.5008 ms.
  decimation = SaturatingRound<int32_t>(intTimeAds * 312.5f);
  conversionPeriod = static_cast<float>(decimation) / 312.5f;
  // A decimation ratio beyond its 13 bits spills into the fields above, as
  // the register takes it; the sum is the 32-bit word, wrapped, never an
  // overflow.
  const int64_t command =
      int64_t{state.BitMask(26)} + state.BitMask(22) + 4 * int64_t{state.BitMask(14)} + decimation;
  return static_cast<int32_t>(static_cast<uint32_t>(command));
}

int16_t ReadbackMismatch(const ConverterWords& written, const ConverterWords& readback,
                         int compared) {
  // Each converter adds a different power of two, so the sum works as a bit mask: converters 1 and
  // 3 differing give 1 + 4 = 5, which ProgramConverters reports as 105.
  int16_t mask = 0;
  for (int i = 1; i <= compared && i <= 8; ++i) {
    if (((readback(i) ^ written(i)) & static_cast<int32_t>(0xFEDFFFFFu)) != 0) {
      mask = static_cast<int16_t>(mask + (1 << (i - 1)));
    }
  }
  return mask;
}

void ProgramConverters(Program& p, InterfaceState& state, int16_t& code) {
  code = 0;
  SharedWrite(p, kWordInterruptsRemaining, 0);
  p.station.Sleep(100);

  int32_t decimation = 0;
  const int32_t command =
      CommandValue(state, p.settings.IntTimeAds, decimation, state.ConversionPeriod);
  ConverterWords written;
  for (int j = 1; j <= 8; ++j) written(j) = command;

  TickTimer ticks(p);

  WaitConverterCycle(p, 20, code);
  if (code != 0) return;
  int16_t status = 0;
  const int16_t port = p.settings.PortAddress;
  PortTransfer(p, port, state.BitMask, 1, kWriteCommandRegister, written, status);

  p.station.Sleep(100);
  // A fresh cycle is awaited before the read-back, and the different base code tells a failure
  // after the write from one before it.
  WaitConverterCycle(p, 110, code);
  if (code != 0) return;
  ConverterWords readback;
  PortTransfer(p, port, state.BitMask, 1, kReadCommandRegister, readback, status);

  // All eight converters are written, but only the signal converter and the AuxChns auxiliary ones
  // are compared.
  const int16_t mask = ReadbackMismatch(written, readback, p.settings.AuxChns + 1);
  if (mask != 0) {
    code = static_cast<int16_t>(100 + mask);
    return;
  }
  SharedTable table = FreshTable(state, kReadCommandRegister);
  p.Zelkor1.WriteTable(table.Data(), 8, table.Size());
}

namespace {

// One attempt at the converters: power-up, programming, and the rate check
// of one second of an endless run. "" when they are up, else what the fatal
// message says of them.
std::string ConvertersUp(Program& p, InterfaceState& state) {
  PowerUpElectronics(p, state);
  int16_t code = 0;
  ProgramConverters(p, state, code);
  if (code != 0) return Format(code, "###");
  StartFreeRun(p, state);
  const int32_t c1 = SharedRead(p, kWordInterruptsRemaining);
  WaitSeconds(p, 1.0f);
  const int32_t c2 = SharedRead(p, kWordInterruptsRemaining);
  // The word counts down, so the fall over one second is the interrupt rate. At 20 ms 50 are
  // expected: 45 gives 0.9 and passes, 30 gives 0.6 and fails.
  const int32_t f = c1 - c2;
  const float ratio = static_cast<float>(f) / (1000.0f / p.settings.IntTimeAds);
  if (ratio >= 0.8f && ratio <= 1.2f) return "";
  return "ADS1210 Frequency = " + Format(f, "###") + "Hz";
}

// The driver opened and the converters up, in up to five attempts; "" or the
// fatal message.
std::string BringUpElectronics(Program& p, InterfaceState& state) {
  int16_t ringLength = 0;
  int16_t code = 0;
  OpenDriver(p, ringLength, code);
  // Stored even on failure, when it is 0; MonitorSignal returns at once on such a length.
  state.RingLength = ringLength;
  if (code != 0) {
    return "Fatal Error " + Format(code, "###") + ", opening ZelkorNt.sys - Check if Driver Loaded";
  }
  std::string text;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    // Every attempt starts again from the power cycle, and text keeps the reason of the latest
    // one.
    text = ConvertersUp(p, state);
    if (text.empty()) return "";
  }
  return "Fatal Error: " + text + ", setting ADS1210 chips - Cannot Continue";
}

// One attempt at the gratings: homed (unless they are) and set to the dark
// wavelength. The code of what failed, or 0.
int16_t GratingsUp(Program& p, InterfaceState& state) {
  ConsoleModel& c = p.console;
  const ModeSettings& s = p.settings;
  int16_t code = 0;
  if (state.GratingsReady != -1) {
    if (s.ParkEHTOff != 0) {
      state.EHTEnable = 0;
      WriteControlLatch(p, state);
      WaitSeconds(p, 1.0f);
    }
    InitialiseGratings(p, state, code);
    WaitSeconds(p, 2.0f);
    if (code != 0) return code;
  }
  c.Frame_Park.Move(120, 720);
  c.Frame_Park.SetVisible(true);
  c.Label_Park.SetCaption("Setting Dark Wavelength");
  c.Text_ParkGrat1.SetText("");
  c.Text_ParkGrat2.SetText("");
  MoveGratings(p, state, 0, s.WaveDark, 0, 0, code);
  // Returning here leaves GratingsReady unset by this function and the panel frame showing.
  if (code != 0) return code;
  c.Frame_Park.SetVisible(false);
  state.GratingsReady = -1;
  StartFreeRun(p, state);
  EnsureEHTOn(p, state);
  ReadStatusBits(p, state);
  // Depends on the setting alone, so the wait is also made when homing was skipped.
  if (s.ParkEHTOff != 0) WaitSeconds(p, 5.0f);
  return 0;
}

}  // namespace

void InitialiseInterface(Program& p, InterfaceState& state, std::string& fatalMessage) {
  fatalMessage.clear();
  if (state.ElectronicsReady != -1) {
    fatalMessage = BringUpElectronics(p, state);
    if (!fatalMessage.empty()) return;
  }
  int16_t code = 0;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    code = GratingsUp(p, state);
    if (code == 0) return;
  }
  fatalMessage =
      "Fatal Error " + Format(code, "###") + ", Parking or Setting Gratings - Cannot Continue";
}

}  // namespace uv
