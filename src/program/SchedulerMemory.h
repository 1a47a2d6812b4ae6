// What the run scheduler keeps from one 200 ms tick to the next, for the
// whole program run: the shared copy of the state record that it exchanges
// with the supervisor, its trigger memories, the last filed day of the run
// table and the last whole second seen by SecondTicked. All zero at start.
#pragma once

#include <cstdint>

#include "common/ClockTypes.h"
#include "config/InterfaceState.h"

namespace uv {

struct SchedulerMemory {
  InterfaceState Shared;
  int16_t HalfDaySign = 0;
  float SZATarget = 0.0f;
  float SlotSeconds = 0.0f;
  DateRecord TargetDate;
  TimeRecord TargetTime;
  int16_t LastFiledDay = 0;
  int32_t LastSecond = 0;
};

}  // namespace uv
