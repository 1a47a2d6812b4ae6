// The one record of the program's working state: run centre and sun angles,
// options, scheduler flags, electronics and grating state, calibration
// details. Plain data of fixed size, all zero when created; the supervisor and
// the scheduler each hold one and exchange them only as whole copies.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "common/ClockTypes.h"

namespace uv {

// A fixed array indexed First..Last, as the record's arrays are.
template <typename T, int First, int Last>
struct IndexedArray {
  std::array<T, Last - First + 1> items{};
  T& operator()(int index) { return items.at(static_cast<size_t>(index - First)); }
  const T& operator()(int index) const { return items.at(static_cast<size_t>(index - First)); }
};

struct InterfaceState {
  DateRecord CentreDate;
  TimeRecord CentreTime;
  double CentreSerial = 0.0;  // the centre as serial seconds
  float RunDuration = 0.0f;   // the expected length of a whole run, seconds
  float CentreSZA = 0.0f;
  float CentreAzimuth = 0.0f;
  IndexedArray<int32_t, 1, 32> BitMask;
  int16_t RingLength = 0;
  // The converters' conversion period, and the sample period of sampling
  // intervals 2 to 4 (0 for an interval not in use): milliseconds.
  float ConversionPeriod = 0.0f;
  float IntervalPeriod2 = 0.0f;
  float IntervalPeriod3 = 0.0f;
  float IntervalPeriod4 = 0.0f;
  int16_t RunDue = 0;
  int16_t ScheduleArmed = 0;
  int16_t SourceOptionCode = 0;
  int16_t RunOptionCode = 0;
  float SepMinutes = 0.0f;  // the gap of a timed series, minutes
  int16_t MidnightFlag = 0;
  int16_t HaltRequested = 0;
  int16_t LastResultCode = 0;
  int16_t ElectronicsReady = 0;
  int16_t GratingsReady = 0;
  float Grating1Angle = 0.0f;
  float Grating2Angle = 0.0f;
  int16_t MotorDrive = 0;
  int16_t ControlLatch = 0;
  int16_t EHTOn = 0;
  int16_t Status32 = 0;
  int16_t Status16 = 0;
  int16_t Status8 = 0;
  int16_t Out16 = 0;
  int16_t EHTEnable = 0;
  int16_t Out32 = 0;
  int16_t Out64 = 0;
  int16_t Out128 = 0;
  float CalResMv = 0.0f;
  int16_t CalResID = 0;
  float CalDiodeVolts = 0.0f;
  float CalLampVolts = 0.0f;
  int16_t CalLampID = 0;
  float CalUnitTemp = 0.0f;
  int16_t CalUnitID = 0;
  int16_t CalPowerSupplyID = 0;
  int16_t CalDvmID = 0;
  int16_t WhiteCIntFlag = 0;
};

static_assert(std::is_trivially_copyable_v<InterfaceState>,
              "the record is exchanged by whole copies");

}  // namespace uv
