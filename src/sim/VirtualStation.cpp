/*
 * Keeps a virtual clock in nanoseconds and plays the computer around the program: local time,
 * sleeping, event pump, mains, message boxes and files with faults on demand. Time moves only
 * through AdvanceTo, which tells the time listeners; a pump or RunIdle then hands due timer ticks
 * and scripted steps to the attached console's handlers. Sleep and PumpEvents end a run by
 * throwing SimulationStop, and a planned kill throws SimulatedKill, so both unwind through the
 * program's own frames. File changes reach the real disk through posix, after the counting and the
 * faults set up here have had their say.
 */
#include "sim/VirtualStation.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/CivilDays.h"

namespace uv {
namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kNsPerDay = 86400 * kNsPerSecond;

// Turns days since 1970-01-01 into a date. The shift by 719468 counts from 1 March of year 0, so a
// leap day falls at the end of its year, and 146097 days make one 400-year era. For z = 0 the era
// is 4, yoe 369, doy 306 and mp 10, which gives 1 January; the last line adds a year for January
// and February, hence 1970.
void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// Virtual times are never negative: adding a half and truncating rounds them.
int64_t ToNs(double seconds) {
  return static_cast<int64_t>(seconds * 1e9 + 0.5);  // NOLINT(bugprone-incorrect-roundings)
}

// A step of the clock may be either way.
int64_t SignedNs(double seconds) { return std::llround(seconds * 1e9); }

// Whole days and the time of day of local nanoseconds, which a clock set
// back before the start date's midnight makes negative.
int64_t FloorDays(int64_t ns) { return ns >= 0 ? ns / kNsPerDay : -((-ns - 1) / kNsPerDay) - 1; }
// The result lies between 0 and one day less a nanosecond even for negative input: -1 ns belongs
// to day -1 and gives 86399999999999.
int64_t TimeOfDayNs(int64_t ns) { return ns - FloorDays(ns) * kNsPerDay; }

}  // namespace

// The date and the time of day are kept apart: LocalNs counts from the start date's midnight, and
// startDays_ is added only when a date is needed.
VirtualStation::VirtualStation(const LocalStart& start) {
  startDays_ = DaysFromCivil(start.year, start.month, start.day);
  startOfDayNs_ = (start.hour * 3600LL + start.minute * 60LL + start.second) * kNsPerSecond;
}

// Only pointers are kept, and the listener holds this station, so console, events and station must
// all be alive whenever one of them is used.
void VirtualStation::Attach(ConsoleModel& console, ConsoleEvents& events) {
  console_ = &console;
  events_ = &events;
  // A timer's period starts when it is switched on, not at the next pump.
  console.AddListener([this](const Control& c, bool) {
    if (console_ == nullptr) return;
    TimerState* state = nullptr;
    if (&c == &console_->Timer200MS) state = &timer200_;
    if (&c == &console_->Timer10MS) state = &timer10_;
    if (state == nullptr) return;
    state->wasEnabled = c.Enabled();
    state->generation = c.Generation();
    // A timer of 200 ms switched on at 1.000 s is first due at 1.200 s. Any later notice from an
    // enabled timer starts its period afresh.
    if (c.Enabled()) state->nextDueNs = nowNs_ + c.IntervalMilliseconds() * 1000000LL;
    // Makes the shortcut in Deliver fail, so that the next call looks at the timers again and
    // works out the earliest due time anew.
    timersDueNs_ = INT64_MIN;
  });
}

// Clock steps shift only this local reading. Timers, scripted steps and the stop time run on
// nowNs_, which no step touches.
int64_t VirtualStation::LocalNs() const {
  int64_t ns = startOfDayNs_ + nowNs_;
  for (const auto& [atNs, stepNs] : clockSteps_) {
    // The steps are in order of time, so the first future one ends the sum; a step due exactly now
    // already counts.
    if (atNs > nowNs_) break;
    ns += stepNs;
  }
  return ns;
}

std::string VirtualStation::NowText() const {
  const int64_t totalNs = LocalNs();
  int64_t y = 0, m = 0, d = 0;
  CivilFromDays(startDays_ + FloorDays(totalNs), y, m, d);
  const int64_t msOfDay = TimeOfDayNs(totalNs) / 1000000;
  char text[96];  // room for any 64-bit fields, so the text is never cut
  std::snprintf(
      text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%03lld",
      static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
      static_cast<long long>(msOfDay / 3600000), static_cast<long long>(msOfDay / 60000 % 60),
      static_cast<long long>(msOfDay / 1000 % 60), static_cast<long long>(msOfDay % 1000));
  return text;
}

void VirtualStation::AdvanceTo(int64_t ns) {
  // Time never runs backwards, and listeners hear only of real progress: a call for the present
  // moment or an earlier one does nothing.
  if (ns <= nowNs_) return;
  nowNs_ = ns;
  for (auto& listener : timeListeners_) listener(nowNs_);
}

// Does not look at the stop time. If this passes it, the next Sleep or PumpEvents throws.
void VirtualStation::Advance(double seconds) { AdvanceTo(nowNs_ + ToNs(seconds)); }

void VirtualStation::StopAt(double secondsFromStart) { stopNs_ = ToNs(secondsFromStart); }

void VirtualStation::AddTimeListener(std::function<void(int64_t)> listener) {
  timeListeners_.push_back(std::move(listener));
}

void VirtualStation::StepClock(double atSeconds, double deltaSeconds) {
  // Steps set for the same nanosecond add up, whereas a second SetMains for the same moment
  // replaces the first.
  clockSteps_[ToNs(atSeconds)] += SignedNs(deltaSeconds);
}

void VirtualStation::SetMains(double fromSeconds, bool on) { mains_[ToNs(fromSeconds)] = on; }

int16_t VirtualStation::ACLineStatus() {
  // Finds the first change after now; the one before it is in force, and with none before it the
  // mains are on. With off at 60 s and on at 90 s, the answer is 0 from 60 s until just before 90
  // s.
  auto it = mains_.upper_bound(nowNs_);
  if (it == mains_.begin()) return 1;
  --it;
  return it->second ? 1 : 0;
}

void VirtualStation::At(double secondsFromStart, Action action) {
  steps_.push_back({ToNs(secondsFromStart), nullptr, std::move(action)});
}

void VirtualStation::When(Condition condition, Action action) {
  // Due at 0, so the condition alone decides, and it is asked each time Deliver goes through the
  // steps.
  steps_.push_back({0, std::move(condition), std::move(action)});
}

// The condition is not asked before the given time; after that it is asked until it first holds,
// and the action runs once.
void VirtualStation::AtWhen(double secondsFromStart, Condition condition, Action action) {
  steps_.push_back({ToNs(secondsFromStart), std::move(condition), std::move(action)});
}

namespace {

// A control of the console by its full name, looked up once per console: a
// condition is asked at every event pump.
class ControlRef {
 public:
  explicit ControlRef(std::string fullName) : fullName_(std::move(fullName)) {}
  const Control* Of(const ConsoleModel& console) {
    // A failed lookup is remembered too: a name not found on this console stays null until another
    // console is passed.
    if (&console != console_) {
      console_ = &console;
      control_ = console.FindByFullName(fullName_);
    }
    return control_;
  }

 private:
  std::string fullName_;
  const ConsoleModel* console_ = nullptr;
  const Control* control_ = nullptr;
};

}  // namespace

VirtualStation::Condition VirtualStation::Visible(const std::string& fullName) {
  // The lambda is mutable because asking fills the lookup kept inside it.
  return [ref = ControlRef(fullName)](const ConsoleModel& console) mutable {
    const Control* c = ref.Of(console);
    return c != nullptr && c->Shown();
  };
}

VirtualStation::Condition VirtualStation::CaptionIs(const std::string& fullName,
                                                    const std::string& caption) {
  return [ref = ControlRef(fullName), caption](const ConsoleModel& console) mutable {
    const Control* c = ref.Of(console);
    return c != nullptr && c->Caption() == caption;
  };
}

ClockReading VirtualStation::ReadClock() {
  // Date and time come from this single reading, so they cannot fall on different sides of
  // midnight.
  const int64_t totalNs = LocalNs();
  // The program reads the clock many times a second: the date is worked out
  // once a day.
  const int64_t days = startDays_ + FloorDays(totalNs);
  // Comparing the day number also catches a clock step that crosses midnight in either direction.
  if (days != clockDays_) {
    CivilFromDays(days, clockYear_, clockMonth_, clockDay_);
    clockDays_ = days;
  }
  const int64_t y = clockYear_, m = clockMonth_, d = clockDay_;
  const int64_t timeOfDayNs = TimeOfDayNs(totalNs);
  const int64_t wholeSeconds = timeOfDayNs / kNsPerSecond;
  ClockReading r;
  r.year = static_cast<int16_t>(y);
  r.month = static_cast<int16_t>(m);
  r.day = static_cast<int16_t>(d);
  r.hour = static_cast<int16_t>(wholeSeconds / 3600);
  r.minute = static_cast<int16_t>(wholeSeconds / 60 % 60);
  r.second = static_cast<int16_t>(wholeSeconds % 60);
  // Keeps the fraction that the fields above drop: half a second before midnight reads 23:59:59
  // here and 86399.5 seconds.
  r.secondsSinceMidnight = static_cast<double>(timeOfDayNs) / 1e9;
  return r;
}

void VirtualStation::CheckStop() {
  if (nowNs_ >= stopNs_ || stopRequested_.load(std::memory_order_relaxed)) throw SimulationStop();
}

// Nothing is delivered while asleep; timers that fall due wait for the next pump. A negative time
// counts as 0. With the stop at 10 s, a sleep of 100 ms from 9.95 s moves the clock to 10 s and
// throws.
void VirtualStation::Sleep(int32_t milliseconds) {
  CheckStop();
  const int64_t targetNs = nowNs_ + std::max<int64_t>(milliseconds, 0) * 1000000LL;
  if (targetNs >= stopNs_) {
    AdvanceTo(stopNs_);
    throw SimulationStop();
  }
  AdvanceTo(targetNs);
}

void VirtualStation::PumpEvents() {
  CheckStop();
  // Each pump costs a quantum of time, so a program that waits by pumping sees its clock move. The
  // last quantum is cut at the stop; what is due then is still delivered, and the next pump or
  // sleep throws.
  AdvanceTo(std::min(nowNs_ + pumpQuantumNs_, stopNs_));
  Deliver();
  if (pumpHook_) pumpHook_();
}

void VirtualStation::DeliverTimer(Control& timer, TimerState& state) {
  // A tick handler may pump events itself and come back here. inHandler keeps a timer from ticking
  // inside its own tick, while the other timer still can.
  if (!timer.Enabled() || !state.wasEnabled || state.inHandler) return;
  if (nowNs_ < state.nextDueNs) return;
  // Late ticks are coalesced into this one; the next is a period after it
  // was due, or a period from now when the pump came later than that.
  const int64_t periodNs = timer.IntervalMilliseconds() * 1000000LL;
  // Set before the handler runs, so that a handler which restarts the timer has the last word.
  // With a period of 200 ms and a tick due at 1.000 s, a pump at 1.050 s gives 1.200 s next, and
  // one at 1.450 s gives 1.650 s.
  state.nextDueNs += periodNs;
  if (state.nextDueNs <= nowNs_) state.nextDueNs = nowNs_ + periodNs;
  state.inHandler = true;
  // The handler may throw, for instance when the stop is reached in a pump of its own; without the
  // reset the timer would stay blocked.
  try {
    events_->TimerTick(timer);
  } catch (...) {
    state.inHandler = false;
    throw;
  }
  state.inHandler = false;
}

void VirtualStation::Deliver() {
  if (console_ == nullptr || events_ == nullptr) return;
  // Most pumps come between the timers' ticks with no scripted step left.
  if (steps_.empty() && nowNs_ < timersDueNs_) return;
  DeliverTimer(console_->Timer10MS, timer10_);
  DeliverTimer(console_->Timer200MS, timer200_);
  // Worked out after the ticks, since handlers can switch timers, and before the steps: an action
  // that changes a timer sets the value back to INT64_MIN, and the next call then sees it.
  timersDueNs_ = INT64_MAX;
  for (auto [timer, state] :
       {std::pair{&console_->Timer10MS, &timer10_}, std::pair{&console_->Timer200MS, &timer200_}}) {
    if (timer->Enabled() && state->wasEnabled) {
      timersDueNs_ = std::min(timersDueNs_, state->nextDueNs);
    }
  }
  // A step's action can make another step's condition hold: keep going
  // until a pass acts on nothing.
  for (bool acted = true; acted;) {
    acted = false;
    // Goes by index because an action may add steps, which can move the list; for the same reason
    // the reference is not used once the action has started.
    for (size_t i = 0; i < steps_.size(); ++i) {
      Step& step = steps_[i];
      if (step.done || nowNs_ < step.dueNs) continue;
      if (step.condition && !step.condition(*console_)) continue;
      // Marked before the action runs: an action may lead to a pump and so back to this loop,
      // where the step must not run again.
      step.done = true;
      acted = true;
      Action action = step.action;  // the list may grow while it runs
      action(operator_);
    }
  }
}

// Jumps from one due time to the next instead of moving by pump quanta. It delivers before it
// checks the end, so what is due at the end still happens. Reaching the stop time makes it return,
// not throw.
void VirtualStation::RunIdle(double untilSeconds) {
  const int64_t untilNs = std::min(ToNs(untilSeconds), stopNs_);
  for (;;) {
    Deliver();
    if (nowNs_ >= untilNs) return;
    int64_t nextNs = untilNs;
    if (console_ != nullptr) {
      for (auto [timer, state] : {std::pair{&console_->Timer10MS, &timer10_},
                                  std::pair{&console_->Timer200MS, &timer200_}}) {
        if (timer->Enabled() && state->wasEnabled) {
          // A timer can still be overdue here, for example when a handler spent time; going at
          // least 1 ns ahead keeps the loop moving.
          nextNs = std::min(nextNs, std::max(state->nextDueNs, nowNs_ + 1));
        }
      }
    }
    for (const Step& step : steps_) {
      // Steps already due but waiting for a condition set no wake-up time; they are tried again
      // whenever something else wakes the loop.
      if (!step.done && step.dueNs > nowNs_) nextNs = std::min(nextNs, step.dueNs);
    }
    AdvanceTo(nextNs);
  }
}

bool VirtualStation::SetPriorityClass(int32_t, int32_t priorityClass) {
  priorityClass_ = priorityClass;
  return true;
}

// Answers at once, without moving the clock, and keeps a record of each box.
MessageAnswer VirtualStation::MessageBox(const std::string& text, const std::string& title,
                                         MessageButtons buttons) {
  MessageRecord record;
  record.atSeconds = Now();
  record.title = title;
  record.text = text;
  record.buttons = buttons;
  record.answer = MessageAnswer::Ok;
  // Scripted answers are used in order, and a box with only an OK button uses one up as well,
  // although its answer is Ok regardless. When they run out, the answer is Ok.
  if (nextAnswer_ < answers_.size()) record.answer = answers_[nextAnswer_++];
  if (buttons == MessageButtons::Ok) record.answer = MessageAnswer::Ok;
  messages_.push_back(record);
  if (messageListener_) messageListener_(record);
  return record.answer;
}

// The name is compared with the last part of a path, so it must be given without a directory.
void VirtualStation::SetReadOnly(const std::string& name, bool readOnly) {
  if (readOnly) {
    readOnly_.insert(name);
  } else {
    readOnly_.erase(name);
  }
}

void VirtualStation::KillAtChange(int64_t nth, int64_t bytes) {
  // Counted from now: after 5 changes, nth = 2 kills at change 7. Zero or less cancels a planned
  // kill.
  killAt_ = nth > 0 ? fileChanges_ + nth : 0;
  killBytes_ = std::max<int64_t>(bytes, 0);
}

FileResult VirtualStation::ChangeRefused(const std::string& path, bool writesBytes) const {
  if (directoryGone_) return FileResult::Failed(std::strerror(ENOENT), true);
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (readOnly_.count(name) != 0) return FileResult::Failed(std::strerror(EACCES));
  // A full disk refuses only changes that bring bytes, so removing, renaming, truncating and
  // writing an empty file still pass.
  if (writesBytes && diskFull_) return FileResult::NoRoom(std::strerror(ENOSPC));
  return FileResult::Ok();
}

// Must be called once for each change, before the refusals are looked at, so that refused changes
// count too. A planned kill is used up when it strikes.
bool VirtualStation::KilledAt() {
  ++fileChanges_;
  if (killAt_ == 0 || fileChanges_ != killAt_) return false;
  killAt_ = 0;
  return true;
}

FileResult VirtualStation::Store(const std::string& path, std::string_view part, bool append,
                                 bool forced, int64_t& lengthBefore, int64_t& written) {
  // A disk short of room takes what fits of the bytes, then refuses.
  const int64_t old = append ? 0 : SizeOf(path);
  const bool cut = freeSpace_ >= 0 && static_cast<int64_t>(part.size()) > freeSpace_ + old;
  if (cut) part = part.substr(0, static_cast<size_t>(freeSpace_ + old));
  FileResult r;
  if (append) {
    r = posix::AppendFile(path, part, lengthBefore, written);
  } else {
    r = posix::WriteFile(path, part, forced);
    written = r.ok() ? static_cast<int64_t>(part.size()) : 0;
  }
  if (freeSpace_ >= 0 && r.ok()) freeSpace_ += old - written;
  return cut && r.ok() ? FileResult::NoRoom(std::strerror(ENOSPC)) : r;
}

// The way for all changes that write bytes. The order decides which fault wins: refusal, kill,
// failed write, short append; a refused change on which a kill falls dies with nothing written.
FileResult VirtualStation::StoreBytes(const std::string& path, std::string_view bytes, bool append,
                                      int64_t& lengthBefore, int64_t& written, bool forced) {
  lengthBefore = 0;
  written = 0;
  const bool killed = KilledAt();
  if (FileResult refused = ChangeRefused(path, !bytes.empty()); !refused.ok()) {
    if (killed) throw SimulatedKill();
    return refused;
  }
  auto store = [&](std::string_view part) {
    return Store(path, part, append, forced, lengthBefore, written);
  };
  // The first `limit` bytes (limit 0 or more).
  auto first = [&bytes](int64_t limit) {
    return bytes.substr(0, std::min(static_cast<size_t>(limit), bytes.size()));
  };
  if (killed) {
    (void)store(first(killBytes_));  // what reached the disk before the program died
    throw SimulatedKill();
  }
  if (failAfter_ >= 0) {
    const std::string_view part = first(failAfter_);
    // Cleared before the write, so the fault strikes once. With a limit of 4, a write of 10 bytes
    // leaves 4 on disk and reports an I/O error.
    failAfter_ = -1;
    (void)store(part);  // the part stays; the write fails all the same
    return FileResult::Failed(std::strerror(EIO));
  }
  // Unlike the failed write, this one reports success, and only the written count shows the
  // shortfall. Whole-file writes leave it pending for the next append.
  if (append && shortAppend_ >= 0) {
    const std::string_view part = first(shortAppend_);
    shortAppend_ = -1;
    return store(part);
  }
  return store(bytes);
}

FileResult VirtualStation::ReadFile(const std::string& path, std::string& bytes) {
  // Emptied first, so a failed read never leaves the caller with earlier contents. Reads are not
  // counted as changes, and of the faults here only a missing directory stops them.
  bytes.clear();
  if (directoryGone_) return FileResult::Failed(std::strerror(ENOENT), true);
  return posix::ReadFile(path, bytes);
}

FileResult VirtualStation::ReadFileRange(const std::string& path, int64_t offset, int64_t most,
                                         std::string& bytes) {
  bytes.clear();
  if (directoryGone_) return FileResult::Failed(std::strerror(ENOENT), true);
  return posix::ReadFileRange(path, offset, most, bytes);
}

FileResult VirtualStation::FileLength(const std::string& path, int64_t& length) {
  length = 0;
  if (directoryGone_) return FileResult::Failed(std::strerror(ENOENT), true);
  return posix::FileLength(path, length);
}

bool VirtualStation::FileExists(const std::string& path) {
  return !directoryGone_ && posix::FileExists(path);
}

FileResult VirtualStation::AppendFile(const std::string& path, std::string_view bytes,
                                      int64_t& lengthBefore, int64_t& written) {
  return StoreBytes(path, bytes, true, lengthBefore, written);
}

FileResult VirtualStation::WriteFile(const std::string& path, std::string_view bytes) {
  int64_t lengthBefore = 0, written = 0;
  return StoreBytes(path, bytes, false, lengthBefore, written);
}

namespace {

// A change that writes no bytes: refused by a fault, killed before or after.
template <typename Change>
FileResult Changed(bool killed, int64_t killBytes, const FileResult& refused, Change change) {
  // For a change without bytes, killBytes only picks the side: 0 dies before the change, anything
  // more dies once it is done.
  if (killed && killBytes == 0) throw SimulatedKill();
  if (!refused.ok()) {
    if (killed) throw SimulatedKill();
    return refused;
  }
  FileResult result = change();
  if (killed) throw SimulatedKill();
  return result;
}

}  // namespace

// Asks the disk directly, past the simulated faults, to keep the count of free space true. A file
// whose length cannot be had counts as 0.
int64_t VirtualStation::SizeOf(const std::string& path) {
  int64_t length = 0;
  return posix::FileLength(path, length).ok() ? length : 0;
}

void VirtualStation::GiveBack(int64_t bytes) {
  // The amount is negative when a truncation lengthens a file, so the result is held at 0; an
  // unlimited disk stays unlimited.
  if (freeSpace_ >= 0) freeSpace_ = std::max<int64_t>(0, freeSpace_ + bytes);
}

FileResult VirtualStation::TruncateFile(const std::string& path, int64_t length) {
  const bool killed = KilledAt();
  FileResult refused = ChangeRefused(path, false);
  if (refused.ok() && failTruncate_) refused = FileResult::Failed(std::strerror(EIO));
  // Used up by this call even if another refusal came first.
  failTruncate_ = false;
  return Changed(killed, killBytes_, refused, [&] {
    const int64_t before = SizeOf(path);
    FileResult r = posix::TruncateFile(path, length);
    if (r.ok()) GiveBack(before - length);
    return r;
  });
}

FileResult VirtualStation::Rename(const std::string& from, const std::string& to, bool forced) {
  // Measured before the rename, which makes the old target vanish. Only its bytes come free, as
  // the moved file still takes up its own.
  const int64_t replaced = posix::FileExists(to) ? SizeOf(to) : 0;
  FileResult r = posix::RenameFile(from, to, forced);
  if (r.ok()) GiveBack(replaced);
  return r;
}

FileResult VirtualStation::RenameFile(const std::string& from, const std::string& to) {
  const bool killed = KilledAt();
  FileResult refused = ChangeRefused(from, false);
  // Either name being read-only is enough to refuse the rename.
  if (refused.ok()) refused = ChangeRefused(to, false);
  return Changed(killed, killBytes_, refused, [&] { return Rename(from, to, true); });
}

FileResult VirtualStation::RemoveFile(const std::string& path) {
  const bool killed = KilledAt();
  return Changed(killed, killBytes_, ChangeRefused(path, false), [&] {
    const int64_t size = SizeOf(path);
    FileResult r = posix::RemoveFile(path);
    if (r.ok()) GiveBack(size);
    return r;
  });
}

// Counts as two changes, the scratch file and then the rename, so a planned kill can hit either. A
// kill leaves by exception, past the clean-up below: at the rename with killBytes 0, the old file
// is untouched and the scratch file remains.
FileResult VirtualStation::ReplaceFileUnforced(const std::string& path, std::string_view bytes) {
  const std::string scratch = path + ".new";
  int64_t lengthBefore = 0, written = 0;
  FileResult result = StoreBytes(scratch, bytes, false, lengthBefore, written, false);
  if (result.ok()) {
    const bool killed = KilledAt();
    FileResult refused = ChangeRefused(path, false);
    result = Changed(killed, killBytes_, refused, [&] { return Rename(scratch, path, false); });
  }
  // This removal is a further counted change; its own result is dropped so that the caller gets
  // the first failure.
  if (!result.ok()) (void)RemoveFile(scratch);  // a scratch name, written over next time
  return result;
}

// Charges time without a stop check, so the caller is not interrupted here; the next sleep or pump
// notices a stop that was passed.
void VirtualStation::SpendTime(double seconds) {
  if (seconds > 0) AdvanceTo(nowNs_ + ToNs(seconds));
}

void VirtualStation::RecordOperator(const std::string& action, bool accepted) {
  operatorLog_.push_back({Now(), action, accepted});
}

// Each attempt goes into the log, including those on an unknown or unusable control, for which the
// result is null.
Control* ScriptedOperator::Usable(const std::string& fullName, const std::string& what) {
  Control* c = station_.console_ ? station_.console_->FindByFullName(fullName) : nullptr;
  const bool ok = c != nullptr && c->Usable();
  station_.RecordOperator(what + " " + fullName, ok);
  return ok ? c : nullptr;
}

bool ScriptedOperator::Click(const std::string& fullName) {
  Control* c = Usable(fullName, "click");
  if (c == nullptr) return false;
  // The handler runs inside this call and may itself pump events or throw, so true comes back only
  // after it has finished.
  station_.events_->Click(*c);
  return true;
}

bool ScriptedOperator::DoubleClick(const std::string& fullName) {
  Control* c = Usable(fullName, "double-click");
  if (c == nullptr) return false;
  station_.events_->DoubleClick(*c);
  return true;
}

bool ScriptedOperator::Type(const std::string& fullName, const std::string& keys) {
  Control* c = Usable(fullName, "type into");
  if (c == nullptr || c->Kind() != ControlKind::TextBox || c->ReadOnly()) return false;
  std::string text = c->Text();
  for (char ch : keys) {
    // A carriage return stands for the Enter key: a new line in a multi-line box, nothing in a
    // single-line one. Typing "12" and Enter into a single-line box holding "5" gives "512", set
    // in one go at the end.
    if (ch == '\r') {
      if (c->MultiLine()) text += "\r\n";
    } else {
      text += ch;
    }
  }
  c->SetTextFromOperator(text);
  return true;
}

bool ScriptedOperator::SetText(const std::string& fullName, const std::string& text) {
  Control* c = Usable(fullName, "set text of");
  if (c == nullptr || c->Kind() != ControlKind::TextBox || c->ReadOnly()) return false;
  c->SetTextFromOperator(text);
  return true;
}

void ScriptedOperator::Close() {
  // Logged first, so the entry is there even if Unload throws.
  station_.RecordOperator("close window", true);
  station_.events_->Unload();
}

}  // namespace uv
