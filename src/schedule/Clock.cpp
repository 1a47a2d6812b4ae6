#include "schedule/Clock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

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

// The 18 characters of a timestamp before its seconds, written at out when
// every field fits its picture (nearly always); false when one does not.
bool PutDateAndMinutes(char* out, const DateRecord& date, const TimeRecord& time) {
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
  for (const Field& f : fields) {
    if (!PutField(out, f.value, f.width)) return false;
    for (int i = 0; i < f.gap; ++i) *out++ = ' ';
  }
  return true;
}

// The seconds a timestamp shows: second + hundredths/100 as a 32-bit float,
// under "00.0". The float decides the tenth, so 0.05 s reads 00.1 and 7.35 s
// (7.3499999 as a float) reads 07.3.
float SecondsShown(const TimeRecord& time) {
  return static_cast<float>(time.second) + static_cast<float>(time.hundredths) / 100.0f;
}

constexpr int16_t kTabledSeconds = 60;      // 0..59
constexpr int16_t kTabledHundredths = 101;  // 0..100, as the clock reading can give
using SecondsText = std::array<char, 4>;

constexpr size_t TableIndex(int16_t second, int16_t hundredths) {
  return static_cast<size_t>(second) * kTabledHundredths + static_cast<size_t>(hundredths);
}

// The four characters of the seconds ("07.3") for the seconds and
// hundredths the clock gives, made once by the formatter: the clock is shown
// five times a second and every run line cuts a timestamp. None for fields
// outside those ranges, which the formatter shows itself.
const SecondsText* TabledSeconds(const TimeRecord& time) {
  static const auto table = [] {
    std::array<SecondsText, TableIndex(kTabledSeconds, 0)> texts{};
    for (int16_t s = 0; s < kTabledSeconds; ++s) {
      for (int16_t h = 0; h < kTabledHundredths; ++h) {
        const std::string text = Format(SecondsShown({0, 0, s, h}), "00.0");  // "00.0" to "60.0"
        std::copy_n(text.begin(), 4, texts[TableIndex(s, h)].begin());
      }
    }
    return texts;
  }();
  if (time.second < 0 || time.second >= kTabledSeconds || time.hundredths < 0 ||
      time.hundredths >= kTabledHundredths)
    return nullptr;
  return &table[TableIndex(time.second, time.hundredths)];
}

}  // namespace

std::string FormatTimestamp(const DateRecord& date, const TimeRecord& time) {
  char text[22];
  if (const SecondsText* seconds = TabledSeconds(time);
      seconds != nullptr && PutDateAndMinutes(text, date, time)) {
    std::copy(seconds->begin(), seconds->end(), text + 18);
    return std::string(text, sizeof text);
  }
  return Format(date.year, "0000") + " " + Format(date.month, "00") + " " + Format(date.day, "00") +
         "  " + Format(time.hour, "00") + " " + Format(time.minute, "00") + " " +
         Format(SecondsShown(time), "00.0");
}

const std::string& FormatTimestamp(const DateRecord& date, const TimeRecord& time,
                                   TimestampMemo& memo) {
  const SecondsText* seconds = TabledSeconds(time);
  const bool same = memo.known && memo.year == date.year && memo.month == date.month &&
                    memo.day == date.day && memo.hour == time.hour && memo.minute == time.minute;
  // A text written directly has its seconds in its last four characters.
  if (same && seconds != nullptr) {
    std::copy(seconds->begin(), seconds->end(), memo.text.begin() + 18);
    return memo.text;
  }
  memo.text = FormatTimestamp(date, time);
  // Tabled seconds in 22 characters: every field fitted its picture, so the
  // text was written directly and is kept for its fields.
  memo.known = seconds != nullptr && memo.text.size() == 22;
  memo.year = date.year;
  memo.month = date.month;
  memo.day = date.day;
  memo.hour = time.hour;
  memo.minute = time.minute;
  return memo.text;
}

std::string TimestampWithoutTenths(const DateRecord& date, const TimeRecord& time) {
  const SecondsText* seconds = TabledSeconds(time);
  if (seconds == nullptr || (*seconds)[0] != '6') return FormatTimestamp(date, time).substr(0, 20);
  // The seconds show 60.0: the next minute's second 0, carried on up.
  DateRecord d = date;
  TimeRecord t{time.hour, time.minute, 60, 0};
  NormaliseDateTime(d, t);
  return FormatTimestamp(d, t).substr(0, 20);
}

bool SecondTicked(Program& p) {
  const float counter = static_cast<float>(p.station.ReadClock().secondsSinceMidnight);
  const auto t = static_cast<int32_t>(std::nearbyint(counter));
  const bool ticked = t != p.scheduler.LastSecond;
  p.scheduler.LastSecond = t;
  return ticked;
}

}  // namespace uv
