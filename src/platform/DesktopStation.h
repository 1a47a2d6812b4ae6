// The station of the real program: the system clock, real sleeps, the POSIX
// process priority and the real disk. Pumping window events and
// message boxes belong to the window toolkit, which the console's window
// provides through WindowSystem, so this file needs no toolkit. The mains
// status comes from a supplied line (the simulated box's UPS line).
#pragma once

#include <functional>
#include <string>

#include "platform/Station.h"

namespace uv {

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Delivers pending window events; rethrows an end of the program that a
  // handler raised while they were delivered.
  virtual void PumpEvents() = 0;
  // Delivers pending window events, or sleeps in the event loop until the
  // next one or for at most maxSeconds; rethrows as PumpEvents does.
  virtual void AwaitEvents(double maxSeconds) = 0;
  virtual MessageAnswer MessageBox(const std::string& text, const std::string& title,
                                   MessageButtons buttons) = 0;
};

class DesktopStation : public Station {
 public:
  DesktopStation(WindowSystem& windows, std::function<int16_t()> acLineStatus);

  ClockReading ReadClock() override;
  double MonotonicSeconds() override;
  void Sleep(int32_t milliseconds) override;
  void PumpEvents() override;
  void AwaitEvents(double maxSeconds) override;
  int16_t ACLineStatus() override;
  int32_t CurrentProcess() override;
  int32_t GetPriorityClass(int32_t process) override;
  bool SetPriorityClass(int32_t process, int32_t priorityClass) override;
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
  FileResult ReplaceFileUnforced(const std::string& path, std::string_view bytes) override;
  void SpendTime(double seconds) override;

 private:
  WindowSystem& windows_;
  std::function<int16_t()> acLineStatus_;
  int32_t priorityClass_ = kNormalPriorityClass;
};

}  // namespace uv
