// The station's local date and time as the program keeps them: 16-bit
// fields in record order, date before time.
#pragma once

#include <cstdint>

namespace uv {

struct DateRecord {
  int16_t year = 0;
  int16_t month = 0;
  int16_t day = 0;
};

struct TimeRecord {
  int16_t hour = 0;
  int16_t minute = 0;
  int16_t second = 0;
  int16_t hundredths = 0;
};

}  // namespace uv
