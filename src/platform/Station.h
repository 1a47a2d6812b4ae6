// What the operating system and the window toolkit give the logging program:
// the local clock and a continuous one, sleeping, pumping pending window
// events, the mains status a UPS reports, the process priority class, message
// boxes and the files the program keeps. The program never calls the system
// for these directly, so the same program runs against the desktop (real
// time, real disk) and the virtual station (simulated time, scheduled disk
// faults).
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace uv {

// One reading of the local clock: the calendar fields and the seconds since
// local midnight with their fraction, taken at the same instant.
struct ClockReading {
  int16_t year = 0;
  int16_t month = 0;
  int16_t day = 0;
  int16_t hour = 0;
  int16_t minute = 0;
  int16_t second = 0;
  double secondsSinceMidnight = 0.0;
};

enum class MessageButtons { Ok, OkCancel };
enum class MessageAnswer { Ok, Cancel };

// Windows priority class values the program asks for.
constexpr int32_t kNormalPriorityClass = 0x20;
constexpr int32_t kHighPriorityClass = 0x80;
constexpr int32_t kRealtimePriorityClass = 0x100;

class Station {
 public:
  virtual ~Station() = default;

  virtual ClockReading ReadClock() = 0;
  // Seconds on a clock that never jumps (no midnight, no clock setting),
  // for measuring how long something took.
  virtual double MonotonicSeconds() = 0;
  virtual void Sleep(int32_t milliseconds) = 0;
  // Delivers pending window events (clicks, typing, timer ticks) to the
  // console's handlers, which run nested inside this call.
  virtual void PumpEvents() = 0;
  // Delivers pending window events and, when there are none, sleeps until
  // the next one (a timer tick, operator input) or until maxSeconds have
  // passed, whichever comes first. For polling loops whose condition only an
  // event or the passing of time can change: they cost no processor while
  // they wait. A station whose time passes only as the program spends it
  // (the virtual one) pumps as PumpEvents does.
  virtual void AwaitEvents(double maxSeconds) {
    (void)maxSeconds;
    PumpEvents();
  }
  // The AC line status: 0 while the UPS reports that mains power is lost.
  virtual int16_t ACLineStatus() = 0;

  virtual int32_t CurrentProcess() = 0;
  virtual int32_t GetPriorityClass(int32_t process) = 0;
  // A refused change is not an error; the result says whether it took.
  virtual bool SetPriorityClass(int32_t process, int32_t priorityClass) = 0;

  // An empty title means the program's default title.
  virtual MessageAnswer MessageBox(const std::string& text, const std::string& title,
                                   MessageButtons buttons) = 0;

  // --- the files the program keeps, by the paths it forms ---
  virtual FileResult ReadFile(const std::string& path, std::string& bytes) = 0;
  // At most `most` bytes of the file from offset on, fewer where it ends
  // first: a look at a record of a month file without reading all of it.
  virtual FileResult ReadFileRange(const std::string& path, int64_t offset, int64_t most,
                                   std::string& bytes) {
    FileResult result = ReadFile(path, bytes);
    if (!result.ok()) return result;
    const auto from = static_cast<size_t>(std::max<int64_t>(offset, 0));
    bytes = from < bytes.size() ? bytes.substr(from, static_cast<size_t>(most)) : std::string();
    return result;
  }
  virtual FileResult FileLength(const std::string& path, int64_t& length) = 0;
  virtual bool FileExists(const std::string& path) = 0;
  // Appends at the end of the file (created when missing) and forces the
  // bytes to disk. lengthBefore is the length the file had; written is how
  // many bytes reached it, which a short write leaves below the size asked
  // for without an error. A failure may leave part of the bytes behind.
  virtual FileResult AppendFile(const std::string& path, std::string_view bytes,
                                int64_t& lengthBefore, int64_t& written) = 0;
  // Creates or replaces the file with exactly these bytes, forced to disk.
  // A failure may leave the file short.
  virtual FileResult WriteFile(const std::string& path, std::string_view bytes) = 0;
  virtual FileResult TruncateFile(const std::string& path, int64_t length) = 0;
  // Renames, replacing an existing target.
  virtual FileResult RenameFile(const std::string& from, const std::string& to) = 0;
  virtual FileResult RemoveFile(const std::string& path) = 0;
  // Replaces the file with these bytes through a scratch file (path +
  // ".new") renamed over it, so that a reader sees the old or the new file
  // whole, never part of one. A failure leaves the old file and removes the
  // scratch. A station may leave the bytes unforced: this is for a file
  // rewritten every second that a power cut may take back (the status
  // snapshot), where a disk sync each time would cost more than it keeps.
  virtual FileResult ReplaceFileUnforced(const std::string& path, std::string_view bytes) {
    const std::string scratch = path + ".new";
    FileResult result = WriteFile(scratch, bytes);
    if (result.ok()) result = RenameFile(scratch, path);
    if (!result.ok()) (void)RemoveFile(scratch);  // a scratch name, written over next time
    return result;
  }

  // Time the hardware costs the program (port accesses, table transfers).
  // Real hardware spends it by itself; the virtual clock moves by it.
  virtual void SpendTime(double seconds) = 0;
};

// Ending the program at once (window closed, File > Exit, a settings file
// that cannot be read, Cancel in the completion box). The main program
// catches it; tests can see it.
class ProgramEnd : public std::runtime_error {
 public:
  explicit ProgramEnd(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace uv
