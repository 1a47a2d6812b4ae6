// A station whose clock moves only when the program sleeps, pumps events or
// spends hardware time, so every wait ends and a whole station day runs in
// seconds, the same way every time. It delivers the console's two timers as
// virtual time passes (late ticks coalesced to one, as a window toolkit does),
// plays a scripted operator (actions at a virtual time or when a condition on
// the console holds), answers message boxes from a script and records them,
// reports mains power from a schedule, steps its time of day on a schedule
// (the continuous clock goes on), and keeps the program's files on the
// real disk with disk faults that can be switched on at any moment: a full
// disk, a write that fails part way, a short write, a working directory that
// vanishes and returns, a read-only file, and a kill in the middle of a write.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/ConsoleEvents.h"
#include "console/ConsoleModel.h"
#include "platform/Station.h"

namespace uv {

// Thrown from Sleep and PumpEvents once the virtual clock reaches the stop
// time: the simulated day is over, not the program.
class SimulationStop : public std::runtime_error {
 public:
  SimulationStop() : std::runtime_error("virtual time is up") {}
};

// The program died in the middle of changing a file (the station lost power
// at that instant): the run ends here, and the files keep what reached them.
class SimulatedKill : public std::runtime_error {
 public:
  SimulatedKill() : std::runtime_error("the program was killed") {}
};

struct LocalStart {
  int year = 2026;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

struct MessageRecord {
  double atSeconds = 0;  // virtual seconds since the start
  std::string title;
  std::string text;
  MessageButtons buttons = MessageButtons::Ok;
  MessageAnswer answer = MessageAnswer::Ok;
};

struct OperatorRecord {
  double atSeconds = 0;  // virtual seconds since the start
  std::string action;
  bool accepted = true;  // false when the control could not be used
};

class VirtualStation;

// What a scripted step can do at the console, as an operator would.
class ScriptedOperator {
 public:
  explicit ScriptedOperator(VirtualStation& station) : station_(station) {}
  // Clicks a button or menu item by full name ("Command_Source(10)", "Exit").
  // Refused (and recorded so) when the control is hidden or disabled.
  bool Click(const std::string& fullName);
  bool DoubleClick(const std::string& fullName);
  // Types at the end of a box's text. "\r" is the Enter key: a line break
  // (CR LF) in a multi-line box, nothing in a single-line one.
  bool Type(const std::string& fullName, const std::string& keys);
  // Replaces a box's text, as selecting all and typing would.
  bool SetText(const std::string& fullName, const std::string& text);
  // Closes the window.
  void Close();

 private:
  Control* Usable(const std::string& fullName, const std::string& what);
  VirtualStation& station_;
};

class VirtualStation : public Station {
 public:
  using Condition = std::function<bool(const ConsoleModel&)>;
  using Action = std::function<void(ScriptedOperator&)>;

  explicit VirtualStation(const LocalStart& start);

  // The console whose timers this station delivers and whose handlers the
  // scripted operator calls.
  void Attach(ConsoleModel& console, ConsoleEvents& events);

  // --- the clock ---
  // Virtual seconds since the start.
  double Now() const { return static_cast<double>(nowNs_) * 1e-9; }
  int64_t NowNanoseconds() const { return nowNs_; }
  // "2026-12-21 12:05:07.300" for logs and test messages.
  std::string NowText() const;
  void Advance(double seconds);
  // From this virtual time on, Sleep and PumpEvents throw SimulationStop.
  void StopAt(double secondsFromStart);
  // From the next Sleep or PumpEvents on, as StopAt now; safe from any
  // thread (a stop signal's).
  void RequestStop() { stopRequested_.store(true, std::memory_order_relaxed); }
  void SetPumpQuantum(double seconds) { pumpQuantumNs_ = static_cast<int64_t>(seconds * 1e9); }
  // Called after every move of the clock, with the new time in nanoseconds.
  void AddTimeListener(std::function<void(int64_t)> listener);
  // From the given virtual time on, the time of day reads deltaSeconds later
  // (earlier when negative) than it did, as after a change of daylight
  // saving or a clock set by hand: ReadClock and NowText move, the virtual
  // time, MonotonicSeconds, the timers, the scripted steps and the mains
  // schedule do not. Steps add up.
  void StepClock(double atSeconds, double deltaSeconds);

  // --- mains power ---
  // From the given virtual time on, mains is on or off (on at the start).
  void SetMains(double fromSeconds, bool on);

  // --- the scripted operator ---
  // Acts at the first event pump at or after the time.
  void At(double secondsFromStart, Action action);
  // Acts at the first event pump at which the condition holds.
  void When(Condition condition, Action action);
  // Both: not before the time, and only once the condition holds.
  void AtWhen(double secondsFromStart, Condition condition, Action action);
  const std::vector<OperatorRecord>& OperatorLog() const { return operatorLog_; }
  static Condition Visible(const std::string& fullName);
  static Condition CaptionIs(const std::string& fullName, const std::string& caption);

  // --- message boxes ---
  // Answers for the next boxes, in order; a box with none left gets OK.
  void AnswerNext(MessageAnswer answer) { answers_.push_back(answer); }
  const std::vector<MessageRecord>& MessageBoxes() const { return messages_; }
  void OnMessageBox(std::function<void(const MessageRecord&)> listener) {
    messageListener_ = std::move(listener);
  }

  // Runs extra work at every event pump (a real window's event processing in
  // tests that show the console in Qt).
  void SetPumpHook(std::function<void()> hook) { pumpHook_ = std::move(hook); }

  // The event loop while no handler runs: delivers timers and scripted steps
  // until the given virtual time or the stop time, whichever is first.
  void RunIdle(double untilSeconds);

  int32_t PriorityClass() const { return priorityClass_; }

  // --- the files ---
  // While full, every write of bytes fails at once: "No space left on device".
  void SetDiskFull(bool full) { diskFull_ = full; }
  // From now on the disk takes at most this many more bytes: a write that
  // needs more stores what fits and fails with "No space left on device";
  // truncations, removals and files written or renamed over give their
  // bytes back. -1: as much as the real disk takes.
  void SetFreeSpace(int64_t bytes) { freeSpace_ = bytes; }
  int64_t FreeSpace() const { return freeSpace_; }
  // The next append or whole write stores this many bytes, then fails with
  // "Input/output error".
  void FailNextWriteAfter(int64_t bytes) { failAfter_ = bytes; }
  // The next append stores only this many bytes and reports no error.
  void ShortenNextAppend(int64_t bytes) { shortAppend_ = bytes; }
  // The next truncation fails with "Input/output error" and changes nothing.
  void FailNextTruncate() { failTruncate_ = true; }
  // While gone, every file operation fails with "No such file or directory"
  // and nothing on the disk changes.
  void SetDirectoryGone(bool gone) { directoryGone_ = gone; }
  bool DirectoryGone() const { return directoryGone_; }
  // While read-only, writes to every file of that name (without directory)
  // fail with "Permission denied".
  void SetReadOnly(const std::string& name, bool readOnly);
  // The program dies at the nth change of a file from now (1: the next one):
  // an append or whole write after `bytes` of its bytes reached the file (0:
  // before any), a truncation, rename or removal before it is made (bytes 0)
  // or after. SimulatedKill is thrown from there.
  void KillAtChange(int64_t nth, int64_t bytes);
  // The changes of files made so far: appends, writes, truncations, renames
  // and removals, failed ones included.
  int64_t FileChanges() const { return fileChanges_; }

  // Station
  ClockReading ReadClock() override;
  double MonotonicSeconds() override { return Now(); }
  void Sleep(int32_t milliseconds) override;
  void PumpEvents() override;
  int16_t ACLineStatus() override;
  int32_t CurrentProcess() override { return 4242; }
  int32_t GetPriorityClass(int32_t) override { return priorityClass_; }
  bool SetPriorityClass(int32_t, int32_t priorityClass) override;
  MessageAnswer MessageBox(const std::string& text, const std::string& title,
                           MessageButtons buttons) override;
  FileResult ReadFile(const std::string& path, std::string& bytes) override;
  FileResult ReadFileRange(const std::string& path, int64_t offset, int64_t most,
                           std::string& bytes) override;
  FileResult FileLength(const std::string& path, int64_t& length) override;
  bool FileExists(const std::string& path) override;
  FileResult AppendFile(const std::string& path, std::string_view bytes, int64_t& lengthBefore,
                        int64_t& written) override;
  FileResult WriteFile(const std::string& path, std::string_view bytes) override;
  FileResult TruncateFile(const std::string& path, int64_t length) override;
  FileResult RenameFile(const std::string& from, const std::string& to) override;
  FileResult RemoveFile(const std::string& path) override;
  // The same faults as a write and a rename, each counted as a change.
  FileResult ReplaceFileUnforced(const std::string& path, std::string_view bytes) override;
  void SpendTime(double seconds) override;

 private:
  friend class ScriptedOperator;
  struct Step {
    int64_t dueNs = 0;
    Condition condition;
    Action action;
    bool done = false;
  };
  struct TimerState {
    uint64_t generation = 0;
    bool wasEnabled = false;
    int64_t nextDueNs = 0;
    bool inHandler = false;
  };

  void CheckStop();
  void AdvanceTo(int64_t ns);
  // Nanoseconds since the start date's midnight on the local clock, with the
  // clock's steps so far.
  int64_t LocalNs() const;
  void Deliver();
  void DeliverTimer(Control& timer, TimerState& state);
  void RecordOperator(const std::string& action, bool accepted);
  // The fault that stops a change of the file at path, if any.
  FileResult ChangeRefused(const std::string& path, bool writesBytes) const;
  // Counts a change; true when the program dies at it.
  bool KilledAt();
  // Stores bytes (all, or up to a fault) as an append or a whole write.
  FileResult StoreBytes(const std::string& path, std::string_view bytes, bool append,
                        int64_t& lengthBefore, int64_t& written, bool forced = true);
  // Writes the part to the disk as an append or a whole write, within the
  // disk's room.
  FileResult Store(const std::string& path, std::string_view part, bool append, bool forced,
                   int64_t& lengthBefore, int64_t& written);
  // A rename that gives back the room of the file it replaces.
  FileResult Rename(const std::string& from, const std::string& to, bool forced);
  static int64_t SizeOf(const std::string& path);
  void GiveBack(int64_t bytes);

  int64_t startDays_ = 0;     // days since 1970-01-01 of the start date
  int64_t startOfDayNs_ = 0;  // time of day of the start
  int64_t nowNs_ = 0;
  // The date ReadClock last gave, for the day number clockDays_.
  int64_t clockDays_ = INT64_MIN;
  int64_t clockYear_ = 0, clockMonth_ = 0, clockDay_ = 0;
  int64_t stopNs_ = INT64_MAX;
  std::atomic<bool> stopRequested_{false};
  int64_t pumpQuantumNs_ = 100000;  // 0.1 ms per event pump
  std::map<int64_t, bool> mains_;
  std::map<int64_t, int64_t> clockSteps_;  // virtual time -> step of the time of day, ns
  std::vector<Step> steps_;
  std::vector<OperatorRecord> operatorLog_;
  std::vector<MessageAnswer> answers_;
  size_t nextAnswer_ = 0;
  std::vector<MessageRecord> messages_;
  std::function<void(const MessageRecord&)> messageListener_;
  std::function<void()> pumpHook_;
  std::vector<std::function<void(int64_t)>> timeListeners_;
  ConsoleModel* console_ = nullptr;
  ConsoleEvents* events_ = nullptr;
  TimerState timer200_;
  TimerState timer10_;
  // No timer can fire before this time; the smallest value when a timer
  // has changed since.
  int64_t timersDueNs_ = INT64_MIN;
  ScriptedOperator operator_{*this};
  int32_t priorityClass_ = kNormalPriorityClass;

  bool diskFull_ = false;
  int64_t freeSpace_ = -1;  // -1: no limit
  bool directoryGone_ = false;
  int64_t failAfter_ = -1;  // -1: no fault waiting
  int64_t shortAppend_ = -1;
  bool failTruncate_ = false;
  std::set<std::string> readOnly_;
  int64_t fileChanges_ = 0;
  int64_t killAt_ = 0;  // the change the program dies at; 0: none
  int64_t killBytes_ = 0;
};

}  // namespace uv
