/*
 * Implements the station's services on a POSIX desktop: clocks, sleeping, process priority,
 * events, message boxes and files. Most calls pass straight through, windows and events to the
 * window system given at construction, files to the posix functions. The class itself adds the
 * conversion of the clock, the mapping of priority classes to niceness, and a file replacement
 * that goes through a scratch file.
 */
#include "platform/DesktopStation.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace uv {

DesktopStation::DesktopStation(WindowSystem& windows, std::function<int16_t()> acLineStatus)
    : windows_(windows), acLineStatus_(std::move(acLineStatus)) {}

ClockReading DesktopStation::ReadClock() {
  using namespace std::chrono;
  // The calendar fields and the fraction both come from this one reading, so they cannot fall on
  // different sides of a second's change.
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const double fraction =
      static_cast<double>(duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000) /
      1e6;
  ClockReading r;
  r.year = static_cast<int16_t>(local.tm_year + 1900);
  r.month = static_cast<int16_t>(local.tm_mon + 1);
  r.day = static_cast<int16_t>(local.tm_mday);
  r.hour = static_cast<int16_t>(local.tm_hour);
  r.minute = static_cast<int16_t>(local.tm_min);
  // tm_sec may be 60 in a leap second; it is held at 59 to keep the field in 0..59.
  r.second = static_cast<int16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  // Local time of day: 01:02:03 with a fraction of 0.25 gives 3600 + 120 + 3 + 0.25 = 3723.25. It
  // drops back at midnight, so differences taken across it need correcting.
  r.secondsSinceMidnight = r.hour * 3600.0 + r.minute * 60.0 + r.second + fraction;
  return r;
}

void DesktopStation::Sleep(int32_t milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void DesktopStation::PumpEvents() { windows_.PumpEvents(); }

void DesktopStation::AwaitEvents(double maxSeconds) { windows_.AwaitEvents(maxSeconds); }

// An empty callback counts as status 1.
int16_t DesktopStation::ACLineStatus() { return acLineStatus_ ? acLineStatus_() : int16_t{1}; }

int32_t DesktopStation::CurrentProcess() { return static_cast<int32_t>(getpid()); }

// Answers from the stored class and does not ask the system; the process argument is ignored.
int32_t DesktopStation::GetPriorityClass(int32_t) { return priorityClass_; }

bool DesktopStation::SetPriorityClass(int32_t, int32_t priorityClass) {
  // The nearest POSIX niceness; without the right to raise it the process
  // simply keeps its priority.
  int nice = 0;
  // The higher threshold is tested first, as a realtime class would also pass the test for high.
  // Classes below high get niceness 0.
  if (priorityClass >= kRealtimePriorityClass) {
    nice = -20;
  } else if (priorityClass >= kHighPriorityClass) {
    nice = -10;
  }
  if (setpriority(PRIO_PROCESS, 0, nice) != 0) return false;
  // Stored only once the system has accepted the niceness, so after a refusal GetPriorityClass
  // still gives the previous class.
  priorityClass_ = priorityClass;
  return true;
}

MessageAnswer DesktopStation::MessageBox(const std::string& text, const std::string& title,
                                         MessageButtons buttons) {
  return windows_.MessageBox(text, title, buttons);
}

// Counts from an arbitrary origin, so only differences between two readings mean anything; setting
// the system clock does not disturb them.
double DesktopStation::MonotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

FileResult DesktopStation::ReadFile(const std::string& path, std::string& bytes) {
  return posix::ReadFile(path, bytes);
}
FileResult DesktopStation::ReadFileRange(const std::string& path, int64_t offset, int64_t most,
                                         std::string& bytes) {
  return posix::ReadFileRange(path, offset, most, bytes);
}
FileResult DesktopStation::FileLength(const std::string& path, int64_t& length) {
  return posix::FileLength(path, length);
}
bool DesktopStation::FileExists(const std::string& path) { return posix::FileExists(path); }
FileResult DesktopStation::AppendFile(const std::string& path, std::string_view bytes,
                                      int64_t& lengthBefore, int64_t& written) {
  return posix::AppendFile(path, bytes, lengthBefore, written);
}
FileResult DesktopStation::WriteFile(const std::string& path, std::string_view bytes) {
  return posix::WriteFile(path, bytes);
}
FileResult DesktopStation::TruncateFile(const std::string& path, int64_t length) {
  return posix::TruncateFile(path, length);
}
FileResult DesktopStation::RenameFile(const std::string& from, const std::string& to) {
  return posix::RenameFile(from, to);
}
FileResult DesktopStation::RemoveFile(const std::string& path) { return posix::RemoveFile(path); }
FileResult DesktopStation::ReplaceFileUnforced(const std::string& path, std::string_view bytes) {
  // The new bytes go to a neighbour in the same directory, and path is touched only by the rename,
  // after the whole write has succeeded.
  const std::string scratch = path + ".new";
  FileResult result = posix::WriteFile(scratch, bytes, false);
  if (result.ok()) result = posix::RenameFile(scratch, path, false);
  // The removal's own result is dropped, so the caller gets the failure of the write or rename.
  if (!result.ok()) (void)posix::RemoveFile(scratch);  // a scratch name, written over next time
  return result;
}

void DesktopStation::SpendTime(double) {}

}  // namespace uv
