// A program on the virtual station with the console's handlers attached, so
// Timer10MS ticks reach TickCount while the procedures pump events, the
// settings at their defaults and a state as the start-up leaves it.
#pragma once

#include <string>

#include "config/ModeFile.h"
#include "console/ConsoleModel.h"
#include "program/Program.h"
#include "sim/VirtualStation.h"
#include "supervisor/ConsoleHandlers.h"
#include "support/TestProgram.h"

namespace uv::testing {

inline void PrepareState(InterfaceState& state, int16_t ringLength) {
  for (int k = 1; k <= 31; ++k) state.BitMask(k) = static_cast<int32_t>(1u << (k - 1));
  state.BitMask(32) = static_cast<int32_t>(0x80000000u);
  state.RingLength = ringLength;
  state.ConversionPeriod = 2.0f;
  state.MotorDrive = 16 * 2 + 72;
  state.ControlLatch = 6;
}

template <typename Driver>
struct HardwareRig {
  template <typename... Args>
  explicit HardwareRig(Args&&... args)
      : station(LocalStart{2026, 6, 1, 12, 0, 0}),
        driver(std::forward<Args>(args)...),
        program(station, console, driver),
        handlers(program) {
    station.Attach(console, handlers);
    program.settings = DefaultSettings();
  }
  ConsoleModel console;
  VirtualStation station;
  Driver driver;
  Program program;
  ConsoleHandlers handlers;
  InterfaceState state{};
};

}  // namespace uv::testing
