// What the run scheduler keeps from one 200 ms tick to the next, for the
// whole program run: the shared copy of the state record that it exchanges
// with the supervisor, its trigger memories, the last filed day of the run
// table and the last whole second seen by SecondTicked, all zero at start;
// and what its displays showed last, so that the five ticks of one clock
// second work out the sun and the texts once.
#pragma once

#include <cstdint>
#include <string>

#include "common/ClockTypes.h"
#include "common/Format.h"
#include "config/InterfaceState.h"

namespace uv {

// A sun position as last worked out, with the site and the whole second of
// the clock it was worked out for (the position reads no hundredths).
struct SunPositionMemo {
  bool known = false;
  float lat = 0, longt = 0, gmtLead = 0;
  DateRecord date;
  int16_t hour = 0, minute = 0, second = 0;
  // False when the sun stood at the zenith and nothing was written.
  bool written = false;
  float zenith = 0, azimuth = 0;
};

// A timestamp's text as last made, with the fields its first 18 characters
// show: while they stay, only the seconds and tenths are written again.
struct TimestampMemo {
  bool known = false;
  int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
  std::string text;
};

// The criterion summary as last built, with everything it was built from.
struct CriterionMemo {
  bool known = false;
  int16_t runOption = 0, sourceOption = 0;
  float sepMinutes = 0, szaMin = 0, szaMax = 0, runsDeg = 0, minsGap = 0;
  int16_t hrMnStart = 0, hrMnEnd = 0;
  std::string source;
  std::string text;
};

struct SchedulerMemory {
  InterfaceState Shared;
  int16_t HalfDaySign = 0;
  float SZATarget = 0.0f;
  float SlotSeconds = 0.0f;
  DateRecord TargetDate;
  TimeRecord TargetTime;
  int16_t LastFiledDay = 0;
  int32_t LastSecond = 0;

  SunPositionMemo centreSun, targetSun;
  TimestampMemo currentText, centreText;
  FormatMemo centreSZAText, centreAzimuthText, nextAngleText;
  CriterionMemo criterion;
};

}  // namespace uv
