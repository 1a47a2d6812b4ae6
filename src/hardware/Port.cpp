/*
 * Drives the output latch and the converters by single writes to the parallel port's data and
 * control registers. A transfer clocks out an instruction byte, then moves one bit of each of the
 * eight words per clock. Latch records its byte in LatchShadow as it sends it, so a transfer can
 * switch output bit 0 and leave the other outputs as they were.
 */
#include "hardware/Port.h"

#include "hardware/Engine.h"
#include "program/Program.h"
#include "program/Waits.h"

namespace uv {
namespace {

// Restores the process priority class when the transfer ends, however it ends.
class PriorityRaise {
 public:
  PriorityRaise(Program& p, int32_t raised) : p_(p) {
    saved_ = p_.station.GetPriorityClass(p_.processHandle);
    p_.station.SetPriorityClass(p_.processHandle, raised);
  }
  ~PriorityRaise() { p_.station.SetPriorityClass(p_.processHandle, saved_); }
  PriorityRaise(const PriorityRaise&) = delete;
  PriorityRaise& operator=(const PriorityRaise&) = delete;

 private:
  Program& p_;
  int32_t saved_ = 0;
};

// The byte is put on the data lines while the control register is idle; the strobe pulse comes
// after it.
void Latch(Program& p, int16_t portAddress, int16_t value) {
  const int16_t control = static_cast<int16_t>(portAddress + 2);
  p.LatchShadow = value;
  PortWrite(p, control, kLatchIdle);
  PortWrite(p, portAddress, p.LatchShadow);
  PortWrite(p, control, kLatchStrobe);
  PortWrite(p, control, kLatchIdle);
}

}  // namespace

void PortWrite(Program& p, int16_t address, int16_t value) {
  int16_t a = address;
  p.Zelkor1.WritePort(a, value);
}

int16_t PortRead(Program& p, int16_t address) {
  int16_t a = address;
  return p.Zelkor1.ReadPort(a);
}

void PortTransfer(Program& p, int16_t portAddress, const IndexedArray<int32_t, 1, 32>& bitMask,
                  int16_t mode, int16_t value, ConverterWords& data, int16_t& status) {
  if (mode == 0) {
    Latch(p, portAddress, value);
    return;
  }
  if (mode != 1) return;
  const int16_t control = static_cast<int16_t>(portAddress + 2);
  const int16_t statusPort = static_cast<int16_t>(portAddress + 1);
  PriorityRaise raise(p, kRealtimePriorityClass);

  // An earlier read leaves bit 0 set, so it is cleared before the instruction goes out.
  if ((p.LatchShadow & 1) != 0) Latch(p, portAddress, static_cast<int16_t>(p.LatchShadow & ~1));
  PortWrite(p, control, kSerialClockLow);
  // Bits 5 and 6 of the instruction give the bytes per word less one: 0x64 gives 3, so 4 bytes or
  // 32 bits.
  const int nbits = (((value >> 5) & 3) + 1) * 8;

  // All data lines carry the same bit, so every converter gets the same instruction.
  for (int i = 8; i >= 1; --i) {
    PortWrite(p, portAddress, (value & bitMask(i)) != 0 ? int16_t{-1} : int16_t{0});
    PortWrite(p, control, kSerialClockHigh);
    PortWrite(p, control, kSerialClockLow);
  }

  if ((value & 0x80) == 0) {
    // Each pass gathers bit k of all eight words into one byte, word j supplying the bit of
    // bitMask(j).
    for (int k = nbits; k >= 1; --k) {
      int32_t b = 0;
      for (int j = 1; j <= 8; ++j) {
        if ((data(j) & bitMask(k)) != 0) b += bitMask(j);
      }
      PortWrite(p, portAddress, static_cast<int16_t>(b));
      PortWrite(p, control, kSerialClockHigh);
      PortWrite(p, control, kSerialClockLow);
    }
    return;
  }

  Latch(p, portAddress, static_cast<int16_t>(p.LatchShadow | 1));
  PortWrite(p, control, kSerialReadClockLow);
  // The read ORs bits in, so old contents must go first.
  for (int j = 1; j <= 8; ++j) data(j) = 0;
  for (int k = nbits; k >= 1; --k) {
    PortWrite(p, control, kSerialReadClockHigh);
    const int16_t b = PortRead(p, portAddress);
    if (k == 1) status = PortRead(p, statusPort);
    PortWrite(p, control, kSerialReadClockLow);
    for (int j = 1; j <= 8; ++j) {
      if ((b & bitMask(j)) != 0) data(j) |= bitMask(k);
    }
  }
}

void LatchControl(Program& p, InterfaceState& state) {
  Latch(p, p.settings.PortAddress, state.ControlLatch);
}

void WriteControlLatch(Program& p, InterfaceState& state) {
  SharedWrite(p, kWordInterruptsRemaining, 0);
  WaitSeconds(p, 0.5f);
  // Only bits 0 to 2 survive; with them at 7 and EHTEnable alone set, the latch becomes 15.
  int16_t latch = static_cast<int16_t>(state.ControlLatch & 7);
  if (state.EHTEnable != 0) latch += 8;
  if (state.Out16 != 0) latch += 16;
  if (state.Out32 != 0) latch += 32;
  if (state.Out64 != 0) latch += 64;
  if (state.Out128 != 0) latch += 128;
  state.ControlLatch = latch;
  LatchControl(p, state);
}

}  // namespace uv
