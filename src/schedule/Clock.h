// The station's local clock as the program reads it, and the calendar helpers
// the supervisor, the run and the filing share. Leap years are the years
// divisible by 4, throughout. The clock is always read through the station.
#pragma once

#include <string>

#include "common/ClockTypes.h"
#include "program/SchedulerMemory.h"

namespace uv {

struct Program;

// Reads the clock once into date, time and serial seconds, and shows the
// timestamp in Text_TimeCurrent.
void ReadClock(Program& p, DateRecord& date, TimeRecord& time, double& serial);
// Seconds on a scale where only differences count.
double SerialSeconds(const DateRecord& date, const TimeRecord& time);
bool IsLeapYear(const DateRecord& date);
int16_t DayOfYear(const DateRecord& date);
// 30, 28 or 29, or 31 (also for month values outside 1..12).
int16_t DaysInMonth(const DateRecord& date);
// Brings value into min..max by carrying whole ranges into the next larger
// field (borrowing from it below min).
void CarryInto(int16_t& value, int16_t& next, int16_t min, int16_t max);
// Carries every field of a date and time into its range, from the
// hundredths up to the year; fields may enter negative or far too large.
void NormaliseDateTime(DateRecord& date, TimeRecord& time);
// "2002 09 19  12 05 07.3": 22 characters. The seconds are second +
// hundredths/100 as a 32-bit float under "00.0", so 07.35 shows as 07.3
// (the float lies below the half) and 56 s with 100 hundredths as 57.0.
std::string FormatTimestamp(const DateRecord& date, const TimeRecord& time);
// The same text, kept in the memo: a clock shown several times a second
// writes only its seconds again.
const std::string& FormatTimestamp(const DateRecord& date, const TimeRecord& time,
                                   TimestampMemo& memo);
// "2002 09 19  12 05 07": the first 20 characters of FormatTimestamp, the
// time text of the run log, the run table, the status line and the power
// lines. The seconds are rounded to the tenth before the tenths are cut, so
// 07.96 reads 08. Seconds that would read 60 (59.95 and up) read 00 of the
// next minute, carried on up to the year: 2026 12 31 23:59:59.96 reads
// "2027 01 01  00 00 00".
std::string TimestampWithoutTenths(const DateRecord& date, const TimeRecord& time);
// True once per whole second of the clock (rounded, so it switches at the
// half second).
bool SecondTicked(Program& p);

}  // namespace uv
