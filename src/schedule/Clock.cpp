#include "schedule/Clock.h"

#include <cmath>

#include "common/Format.h"
#include "program/Program.h"

namespace uv {

void ReadClock(Program& p, DateRecord& date, TimeRecord& time, double& serial) {
  const ClockReading r = p.station.ReadClock();
  date.year = r.year;
  date.month = r.month;
  date.day = r.day;
  time.hour = r.hour;
  time.minute = r.minute;
  time.second = r.second;
  // The seconds counter is a 32-bit float, as the clock delivers it.
  const float counter = static_cast<float>(r.secondsSinceMidnight);
  time.hundredths = static_cast<int16_t>(std::nearbyint((counter - std::floor(counter)) * 100.0f));
  serial = SerialSeconds(date, time);
  p.console.Text_TimeCurrent.SetText(FormatTimestamp(date, time, p.scheduler.currentText));
}

double SerialSeconds(const DateRecord& date, const TimeRecord& time) {
  // The leap days before the year: a whole number, the division truncating.
  const int leapDays = (date.year - 1) / 4;
  const double days = date.year * 365.0 + leapDays + DayOfYear(date);
  return days * 86400.0 + time.hour * 3600.0 + time.minute * 60.0 + time.second +
         time.hundredths / 100.0;
}

bool IsLeapYear(const DateRecord& date) { return date.year % 4 == 0; }

int16_t DayOfYear(const DateRecord& date) {
  int day = 31 * (date.month - 1) + date.day;
  if (date.month > 2) day -= 3 - (IsLeapYear(date) ? 1 : 0);
  for (int month : {4, 6, 9, 11}) {
    if (date.month > month) day -= 1;
  }
  return static_cast<int16_t>(day);
}

int16_t DaysInMonth(const DateRecord& date) {
  switch (date.month) {
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2:
      return IsLeapYear(date) ? 29 : 28;
    default:
      return 31;
  }
}

void CarryInto(int16_t& value, int16_t& next, int16_t min, int16_t max) {
  // A field in its range carries nothing (the quotient below is then
  // strictly between 0 and 1), which is nearly always the case.
  if (value >= min && value <= max) return;
  const int range = max - min + 1;
  const auto k = static_cast<int>(std::floor((value - min + 0.5) / range));
  next = static_cast<int16_t>(next + k);
  value = static_cast<int16_t>(value - k * range);
}

void NormaliseDateTime(DateRecord& date, TimeRecord& time) {
  CarryInto(time.hundredths, time.second, 0, 99);
  CarryInto(time.second, time.minute, 0, 59);
  CarryInto(time.minute, time.hour, 0, 59);
  CarryInto(time.hour, date.day, 0, 23);
  while (date.day < 1) {
    date.month = static_cast<int16_t>(date.month - 1);
    date.day = static_cast<int16_t>(date.day + DaysInMonth(date));
    CarryInto(date.month, date.year, 1, 12);
  }
  while (date.day > DaysInMonth(date)) {
    date.day = static_cast<int16_t>(date.day - DaysInMonth(date));
    date.month = static_cast<int16_t>(date.month + 1);
    CarryInto(date.month, date.year, 1, 12);
  }
  CarryInto(date.month, date.year, 1, 12);
}

namespace {

// Writes a field zero-padded to its width at out and moves out past it, as
// the "00"/"0000" patterns show it; false (nothing written) for a value
// those patterns would show otherwise (negative, or wider than the field).
bool PutField(char*& out, int value, int width) {
  int limit = 1;
  for (int i = 0; i < width; ++i) limit *= 10;
  if (value < 0 || value >= limit) return false;
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out += width;
  return true;
}

}  // namespace

std::string TimestampToTheSecond(const DateRecord& date, const TimeRecord& time) {
  TimeRecord whole = time;
  whole.hundredths = 0;
  return FormatTimestamp(date, whole).substr(0, 20);
}

std::string FormatTimestamp(const DateRecord& date, const TimeRecord& time) {
  // The tenths come from the whole fields, rounded to nearest with halves to
  // even, so 7.35 s and 7.45 s both show as 07.4 whatever their floats are.
  const int32_t hundredths = time.second * 100 + time.hundredths;
  const auto tenths = static_cast<int32_t>(std::nearbyint(hundredths / 10.0));
  // The clock's fields are in range nearly always; they are written directly
  // into the text's 22 characters.
  struct Field {
    int value;
    int width;
    int gap;  // blanks after the field
  };
  const Field fields[] = {{date.year, 4, 1},
                          {date.month, 2, 1},
                          {date.day, 2, 2},
                          {time.hour, 2, 1},
                          {time.minute, 2, 1}};
  char text[22];
  char* out = text;
  bool direct = tenths >= 0 && tenths < 1000;
  for (const Field& f : fields) {
    direct = direct && PutField(out, f.value, f.width);
    if (!direct) break;
    for (int i = 0; i < f.gap; ++i) *out++ = ' ';
  }
  if (direct) {
    out[0] = static_cast<char>('0' + tenths / 100);
    out[1] = static_cast<char>('0' + tenths / 10 % 10);
    out[2] = '.';
    out[3] = static_cast<char>('0' + tenths % 10);
    return std::string(text, sizeof text);
  }
  return Format(date.year, "0000") + " " + Format(date.month, "00") + " " + Format(date.day, "00") +
         "  " + Format(time.hour, "00") + " " + Format(time.minute, "00") + " " +
         Format(static_cast<double>(tenths) / 10.0, "00.0");
}

const std::string& FormatTimestamp(const DateRecord& date, const TimeRecord& time,
                                   TimestampMemo& memo) {
  const int32_t hundredths = time.second * 100 + time.hundredths;
  const auto tenths = static_cast<int32_t>(std::nearbyint(hundredths / 10.0));
  const bool same = memo.known && memo.year == date.year && memo.month == date.month &&
                    memo.day == date.day && memo.hour == time.hour && memo.minute == time.minute;
  // The text written directly has its seconds and tenths in the last four
  // characters, from the tenths alone.
  if (same && tenths >= 0 && tenths < 1000) {
    char* const tail = memo.text.data() + 18;
    tail[0] = static_cast<char>('0' + tenths / 100);
    tail[1] = static_cast<char>('0' + tenths / 10 % 10);
    tail[3] = static_cast<char>('0' + tenths % 10);
    return memo.text;
  }
  memo.text = FormatTimestamp(date, time);
  // Only a text written directly (22 characters) is kept for its fields.
  memo.known = memo.text.size() == 22 && tenths >= 0 && tenths < 1000;
  memo.year = date.year;
  memo.month = date.month;
  memo.day = date.day;
  memo.hour = time.hour;
  memo.minute = time.minute;
  return memo.text;
}

bool SecondTicked(Program& p) {
  const float counter = static_cast<float>(p.station.ReadClock().secondsSinceMidnight);
  const auto t = static_cast<int32_t>(std::nearbyint(counter));
  const bool ticked = t != p.scheduler.LastSecond;
  p.scheduler.LastSecond = t;
  return ticked;
}

}  // namespace uv
