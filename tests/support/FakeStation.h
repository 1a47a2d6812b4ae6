// A station for tests: records every message box and answers from a scripted
// queue (OK once the queue is empty), keeps files on the real disk (counting
// the whole writes by name), and keeps the rest trivial. A do-nothing driver component goes with
// it, since a Program needs one.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/Station.h"
#include "sim/PlaceholderBox.h"

namespace uv::test {

struct ShownBox {
  std::string text;
  std::string title;
  MessageButtons buttons;
};

class FakeStation : public Station {
 public:
  std::vector<ShownBox> boxes;
  std::deque<MessageAnswer> answers;
  // Whole writes, by the file's name without directory.
  std::map<std::string, int> writes;

  ClockReading ReadClock() override { return {}; }
  double MonotonicSeconds() override { return 0; }
  void Sleep(int32_t) override {}
  void PumpEvents() override {}
  int16_t ACLineStatus() override { return 1; }
  int32_t CurrentProcess() override { return 1; }
  int32_t GetPriorityClass(int32_t) override { return kNormalPriorityClass; }
  bool SetPriorityClass(int32_t, int32_t) override { return true; }

  MessageAnswer MessageBox(const std::string& text, const std::string& title,
                           MessageButtons buttons) override {
    boxes.push_back({text, title, buttons});
    if (answers.empty()) return MessageAnswer::Ok;
    const MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }

  FileResult ReadFile(const std::string& path, std::string& bytes) override {
    return posix::ReadFile(path, bytes);
  }
  FileResult FileLength(const std::string& path, int64_t& length) override {
    return posix::FileLength(path, length);
  }
  bool FileExists(const std::string& path) override { return posix::FileExists(path); }
  FileResult AppendFile(const std::string& path, std::string_view bytes, int64_t& lengthBefore,
                        int64_t& written) override {
    return posix::AppendFile(path, bytes, lengthBefore, written);
  }
  FileResult WriteFile(const std::string& path, std::string_view bytes) override {
    ++writes[path.substr(path.rfind('/') + 1)];
    return posix::WriteFile(path, bytes);
  }
  FileResult TruncateFile(const std::string& path, int64_t length) override {
    return posix::TruncateFile(path, length);
  }
  FileResult RenameFile(const std::string& from, const std::string& to) override {
    return posix::RenameFile(from, to);
  }
  FileResult RemoveFile(const std::string& path) override { return posix::RemoveFile(path); }

  void SpendTime(double) override {}
};

// A driver component with nothing behind it.
using NullZelkor = PlaceholderBox;

}  // namespace uv::test
