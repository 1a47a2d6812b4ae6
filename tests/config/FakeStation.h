// A station for tests: records every message box and answers from a scripted
// queue (OK once the queue is empty), copies files with std::filesystem, and
// keeps the rest trivial. A do-nothing driver component goes with it, since a
// Program needs one.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "sim/PlaceholderBox.h"
#include "platform/Station.h"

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
  int copies = 0;

  ClockReading ReadClock() override { return {}; }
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

  bool CopyFile(const std::string& from, const std::string& to) override {
    ++copies;
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
  }

  void SpendTime(double) override {}
};

// A driver component with nothing behind it.
using NullZelkor = PlaceholderBox;

}  // namespace uv::test
