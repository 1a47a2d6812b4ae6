#include "schedule/Scheduler.h"

#include <cctype>

#include "schedule/Clock.h"
#include "supervisor/Program.h"

namespace uv {

void ExchangeSchedule(Program& p, const std::string& direction, InterfaceState& record) {
  std::string upper = direction;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (upper == "WRITE") {
    p.scheduler.Shared = record;
  } else {
    record = p.scheduler.Shared;
  }
}

void ScheduleTick(Program& p) {
  // Not built yet: no run centre, sun position or criterion is evaluated and
  // RunDue is never raised. The tick only keeps the current time shown.
  DateRecord date;
  TimeRecord time;
  double serial = 0;
  ReadClock(p, date, time, serial);
}

}  // namespace uv
