#include "schedule/Scheduler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/Format.h"
#include "program/Program.h"
#include "schedule/Clock.h"
#include "schedule/SunPosition.h"

namespace uv {
namespace {

// A run lasts minutes; the centre is placed at most this far ahead, so that
// absurd integration settings cannot overflow the clock fields.
constexpr float kLongestHalfRunSeconds = 30.0f * 86400.0f;

float WindowBound(int16_t hhmm) {
  const int hours = hhmm / 100;
  const int minutes = hhmm - 100 * hours;
  return static_cast<float>(hours) + static_cast<float>(minutes) / 60.0f;
}

std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

// The caption of the chosen source's button; empty when the code names none.
const std::string& SourceCaption(const ConsoleModel& c, int16_t code) {
  static const std::string kNone;
  if (code < 1 || code > 10) return kNone;
  return c.Command_Source(code).Caption();
}

// Bit for bit: a NaN is the same as itself, and 0 is not -0.
bool Same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The criterion summary shown above the times. A step that cannot be used
// (zero or negative) is named as such in place of its value.
std::string CriterionCaption(const Program& p, const InterfaceState& r) {
  const ModeSettings& s = p.settings;
  const std::string& source = SourceCaption(p.console, r.SourceOptionCode);
  const std::string range = "SZA: " + Format(s.SZAMin, "##0") + " - " + Format(s.SZAMax, "##0");
  const std::string degSteps =
      s.RunsDeg > 0 ? Format(s.RunsDeg, "#0") + " deg steps" : "RunsDeg not above 0";
  const std::string minSteps =
      s.MinsGap > 0 ? Format(s.MinsGap, "##") + " min steps" : "MinsGap not above 0";
  switch (r.RunOptionCode) {
    case 0:
      return "";
    case 1:
      return range + ", " + degSteps + "  Time: " + Format(s.HrMnStart, "0000") + " - " +
             Format(s.HrMnEnd, "0000") + ", " + minSteps + "   Source = " + source;
    case 2:
      return range + ", " + minSteps + Blanks(21) + "Source = " + source;
    case 3:
      return "Immediate Run" + Blanks(22) + "Source = " + source;
    case 4:
      return range + ", " + degSteps + Blanks(18) + "Source = " + source;
    case 5:
      return "Continuous Runs: " +
             (r.SepMinutes > 0 ? Format(r.SepMinutes, "#0.0") + " min steps"
                               : std::string("SepMinutes not above 0")) +
             Blanks(12) + "Source = " + source;
    case 6:
      return "Manual Setting of Wavelength";
    default:
      return "";
  }
}

// The summary as the memo holds it, built again only when something it is
// built from has changed.
const std::string& CriterionCaptionOnce(Program& p, const InterfaceState& r) {
  const ModeSettings& s = p.settings;
  CriterionMemo& m = p.scheduler.criterion;
  const std::string& source = SourceCaption(p.console, r.SourceOptionCode);
  if (m.known && m.runOption == r.RunOptionCode && m.sourceOption == r.SourceOptionCode &&
      Same(m.sepMinutes, r.SepMinutes) && Same(m.szaMin, s.SZAMin) && Same(m.szaMax, s.SZAMax) &&
      Same(m.runsDeg, s.RunsDeg) && Same(m.minsGap, s.MinsGap) && m.hrMnStart == s.HrMnStart &&
      m.hrMnEnd == s.HrMnEnd && m.source == source) {
    return m.text;
  }
  m.text = CriterionCaption(p, r);
  m.known = true;
  m.runOption = r.RunOptionCode;
  m.sourceOption = r.SourceOptionCode;
  m.sepMinutes = r.SepMinutes;
  m.szaMin = s.SZAMin;
  m.szaMax = s.SZAMax;
  m.runsDeg = s.RunsDeg;
  m.minsGap = s.MinsGap;
  m.hrMnStart = s.HrMnStart;
  m.hrMnEnd = s.HrMnEnd;
  m.source = source;
  return m.text;
}

// SunPosition through a memo: the same site and the same whole second of the
// clock give the angles kept, without working them out again.
void SunPositionOnce(const ModeSettings& s, SunPositionMemo& m, const DateRecord& date,
                     const TimeRecord& time, float& zenith, float& azimuth) {
  if (!(m.known && Same(m.lat, s.Lat) && Same(m.longt, s.Longt) && Same(m.gmtLead, s.GMTLead) &&
        m.date.year == date.year && m.date.month == date.month && m.date.day == date.day &&
        m.hour == time.hour && m.minute == time.minute && m.second == time.second)) {
    float z = 0;
    float a = 0;
    const bool written = SunPosition(s, date, time, z, a);
    m = {true, s.Lat, s.Longt, s.GMTLead, date, time.hour, time.minute, time.second, written, z, a};
  }
  if (m.written) {
    zenith = m.zenith;
    azimuth = m.azimuth;
  }
}

// The SZA multiple the centre approaches next, in the direction of the half
// day (sign -1 before noon, 1 after). Once armed, a change of that multiple
// is a crossing: the trigger is raised for the multiple just crossed.
struct SzaStep {
  bool trigger = false;
  bool targetInRange = false;
  float target = 0.0f;
};

SzaStep NextSzaStep(const ModeSettings& s, SchedulerMemory& m, const InterfaceState& r,
                    int16_t sign) {
  SzaStep step;
  if (!(s.RunsDeg > 0)) return step;
  const float t =
      (std::floor(r.CentreSZA / s.RunsDeg) + 0.5f + 0.5f * static_cast<float>(sign)) * s.RunsDeg;
  step.target = t;
  if (r.ScheduleArmed == 0) {
    m.SZATarget = t;
  } else if (t != m.SZATarget) {
    step.target = m.SZATarget;
    m.SZATarget = t;
    step.trigger = true;
  }
  step.targetInRange = s.SZAMin <= step.target && step.target <= s.SZAMax;
  return step;
}

// The next slot of the time grid of gapMinutes. Slots are counted from the
// start of the centre's day, which for a gap that divides the hour is the
// grid of every hour, and lets an hourly gap start a run on every hour.
// Once armed, a change of slot is the trigger, and the target stays the
// slot just reached. MidnightFlag is raised when the target is midnight.
struct TimeStep {
  bool usable = false;
  bool trigger = false;
  bool inWindow = false;
};

TimeStep NextTimeStep(const ModeSettings& s, SchedulerMemory& m, InterfaceState& r,
                      float gapMinutes) {
  TimeStep step;
  step.usable = gapMinutes > 0;
  r.MidnightFlag = 0;
  if (!step.usable) return step;
  const float gap = gapMinutes * 60.0f;
  const float intoDay = static_cast<float>(r.CentreTime.hour) * 3600.0f +
                        static_cast<float>(r.CentreTime.minute) * 60.0f +
                        static_cast<float>(r.CentreTime.second);
  const float slot = (std::floor(intoDay / gap) + 1.0f) * gap;
  DateRecord candidateDate = r.CentreDate;
  TimeRecord candidateTime;
  // Minutes and seconds from the same whole second of the slot: a gap of
  // 60/13 minutes, say, has a last slot of 3599.9998 s, which is the hour.
  const auto wholeSlot = static_cast<int32_t>(std::nearbyint(slot));
  candidateTime.minute = static_cast<int16_t>(wholeSlot / 60);
  candidateTime.second = static_cast<int16_t>(wholeSlot % 60);
  NormaliseDateTime(candidateDate, candidateTime);
  if (r.ScheduleArmed != 0 && slot != m.SlotSeconds) {
    step.trigger = true;
  } else {
    m.TargetDate = candidateDate;
    m.TargetTime = candidateTime;
  }
  m.SlotSeconds = slot;

  const TimeRecord& tt = m.TargetTime;
  const float h = static_cast<float>(tt.hour) + static_cast<float>(tt.minute) / 60.0f +
                  static_cast<float>(tt.second) / 3600.0f;
  step.inWindow = h >= WindowBound(s.HrMnStart) && h <= WindowBound(s.HrMnEnd);
  if (h == 0.0f) {
    step.inWindow = true;
    r.MidnightFlag = 1;
  }
  return step;
}

// Which criterion places the next run: the time grid for the midday window
// (options 1 and 2), for the SZA range of option 2 and for a timed series;
// otherwise the SZA steps of options 1 and 4 within their range.
enum class Criterion { None, Time, Sza };

Criterion ChooseCriterion(const ModeSettings& s, const InterfaceState& r, int16_t option,
                          const SzaStep& sza, const TimeStep& time) {
  const bool centreInRange = s.SZAMin <= r.CentreSZA && r.CentreSZA <= s.SZAMax;
  if (time.usable && (((option == 1 || option == 2) && time.inWindow) ||
                      (option == 2 && centreInRange) || option == 5)) {
    return Criterion::Time;
  }
  if (s.RunsDeg > 0 && (option == 1 || option == 4) && sza.targetInRange) return Criterion::Sza;
  return Criterion::None;
}

// Shows the next run's time or angle by the criterion and raises RunDue
// when it triggered.
void ShowNextRun(Program& p, InterfaceState& r, Criterion criterion, const SzaStep& sza,
                 const TimeStep& time) {
  ConsoleModel& c = p.console;
  SchedulerMemory& m = p.scheduler;
  switch (criterion) {
    case Criterion::Time: {
      float zenith = r.CentreSZA;
      float azimuth = r.CentreAzimuth;
      SunPositionOnce(p.settings, m.targetSun, m.TargetDate, m.TargetTime, zenith, azimuth);
      c.Text_TimeNext.SetText(FormatTimestamp(m.TargetDate, m.TargetTime));
      c.Text_AngleNext.SetText(m.nextAngleText.Text(zenith, "##0.00"));
      r.RunDue = time.trigger ? -1 : 0;
      break;
    }
    case Criterion::Sza:
      c.Text_TimeNext.SetText("");
      c.Text_AngleNext.SetText(m.nextAngleText.Text(sza.target, "##0.00"));
      r.RunDue = sza.trigger ? -1 : 0;
      break;
    case Criterion::None:
      c.Text_TimeNext.SetText("");
      c.Text_AngleNext.SetText("");
      r.RunDue = 0;
      break;
  }
}

// The options that need no criterion: none chosen (0) shows no next run; an
// immediate run (3) is due at once; the manual wavelength (6) sets RunDue to
// 1, which holds the ticks still (no centre shown, no criterion applied)
// while the supervisor, in its manual branch, waits for no run. False for
// the options that have a criterion.
bool ScheduleWithoutCriterion(Program& p, InterfaceState& r, int16_t option) {
  ConsoleModel& c = p.console;
  switch (option) {
    case 0:
      c.Text_TimeNext.SetText("");
      c.Text_AngleNext.SetText("");
      return true;
    case 3:
      c.Text_TimeNext.SetText(FormatTimestamp(r.CentreDate, r.CentreTime));
      c.Text_AngleNext.SetText(Format(r.CentreSZA, "##0.00"));
      r.RunDue = -1;
      r.ScheduleArmed = 0;
      return true;
    case 6:
      r.RunDue = 1;
      return true;
    default:
      return false;
  }
}

}  // namespace

void ExchangeSchedule(Program& p, ScheduleDirection direction, InterfaceState& record) {
  if (direction == ScheduleDirection::Write) {
    p.scheduler.Shared = record;
  } else {
    record = p.scheduler.Shared;
  }
}

void UpdateRunCentre(Program& p, InterfaceState& record) {
  DateRecord date;
  TimeRecord time;
  double serial = 0;
  ReadClock(p, date, time, serial);
  const float half =
      std::clamp(record.RunDuration / 2.0f, -kLongestHalfRunSeconds, kLongestHalfRunSeconds);
  // Carry whole days and minutes first, so the 16-bit fields never overflow.
  auto ahead = static_cast<int32_t>(std::nearbyint(half + static_cast<float>(time.second)));
  const int32_t days = ahead / 86400;
  ahead -= days * 86400;
  time.second = static_cast<int16_t>(ahead % 60);
  time.minute = static_cast<int16_t>(time.minute + ahead / 60);
  date.day = static_cast<int16_t>(date.day + days);
  NormaliseDateTime(date, time);
  record.CentreSerial = SerialSeconds(date, time);
  record.CentreDate = date;
  record.CentreTime = time;
  SchedulerMemory& m = p.scheduler;
  SunPositionOnce(p.settings, m.centreSun, date, time, record.CentreSZA, record.CentreAzimuth);
  if (record.RunDue == 0) {
    ConsoleModel& c = p.console;
    c.Text_TimeCenter.SetText(FormatTimestamp(date, time, m.centreText));
    c.Text_AngleSZA.SetText(m.centreSZAText.Text(record.CentreSZA, "##0.00"));
    c.Text_AngleAzim.SetText(m.centreAzimuthText.Text(record.CentreAzimuth, "###0.00"));
  }
}

void ScheduleNextRun(Program& p, InterfaceState& r) {
  const ModeSettings& s = p.settings;
  SchedulerMemory& m = p.scheduler;
  p.console.Label_TimeAngle.SetCaption(CriterionCaptionOnce(p, r));
  const int16_t option = r.RunOptionCode;
  if (option < 0 || option > 6) return;
  if (ScheduleWithoutCriterion(p, r, option)) return;

  // Morning or afternoon: the SZA falls before local noon and rises after
  // it, so the reversal at noon must not look like a crossing.
  const int16_t sign = r.CentreAzimuth < 180.0f ? -1 : 1;
  if (sign != m.HalfDaySign) {
    m.HalfDaySign = sign;
    r.ScheduleArmed = 0;
  }
  const SzaStep sza = NextSzaStep(s, m, r, sign);
  const TimeStep time = NextTimeStep(s, m, r, option == 5 ? r.SepMinutes : s.MinsGap);
  ShowNextRun(p, r, ChooseCriterion(s, r, option, sza, time), sza, time);

  if (r.ScheduleArmed == 0) r.ScheduleArmed = 1;
  if (r.RunDue != 0) r.ScheduleArmed = 0;
}

void ScheduleTick(Program& p) {
  if (p.healthWatcher != nullptr) p.healthWatcher->ScheduleTicked();
  InterfaceState record{};
  ExchangeSchedule(p, ScheduleDirection::Read, record);
  UpdateRunCentre(p, record);
  if (record.RunDue == 0) {
    ScheduleNextRun(p, record);
    ExchangeSchedule(p, ScheduleDirection::Write, record);
  }
}

}  // namespace uv
