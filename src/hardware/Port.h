// The two primitive port operations every hardware procedure builds on:
// latching a byte into the box's output register, and one bit-serial
// transfer with all eight converters at once; plus the plain byte access of
// the parallel port's registers and the rebuild of the output latch from the
// state's flags. Callers stop the interrupt service before they touch the port.
#pragma once

#include <cstdint>

#include "config/InterfaceState.h"

namespace uv {

struct Program;

// Control-register values of the box's protocols.
constexpr int16_t kLatchIdle = 30;
constexpr int16_t kLatchStrobe = 31;
constexpr int16_t kSerialClockLow = 28;
constexpr int16_t kSerialClockHigh = 29;
constexpr int16_t kSerialReadClockLow = 60;
constexpr int16_t kSerialReadClockHigh = 61;
constexpr int16_t kInterruptModeFirst = 0;
constexpr int16_t kInterruptMode = 16;

// Converter instructions: write and read back the 4-byte command register.
constexpr int16_t kWriteCommandRegister = 0x64;
constexpr int16_t kReadCommandRegister = 0xE4;

// Operation 11 of the driver.
void PortWrite(Program& p, int16_t address, int16_t value);
int16_t PortRead(Program& p, int16_t address);

// One word per converter, converter j on data line j-1.
using ConverterWords = IndexedArray<int32_t, 1, 8>;

// mode 0: latches value into the output register (LatchShadow follows).
// mode 1: a serial transfer whose instruction byte is value: a write sends
// data to every converter, a read fills data and puts the status register
// read at the last clock into status. Runs at real-time priority, restored
// on every path. A read leaves output bit 0 set in LatchShadow.
void PortTransfer(Program& p, int16_t portAddress, const IndexedArray<int32_t, 1, 32>& bitMask,
                  int16_t mode, int16_t value, ConverterWords& data, int16_t& status);

// Stops the interrupts, waits 0.5 s, rebuilds ControlLatch from its low three
// bits and the output flags and latches it.
void WriteControlLatch(Program& p, InterfaceState& state);

// Latches ControlLatch as it stands.
void LatchControl(Program& p, InterfaceState& state);

}  // namespace uv
