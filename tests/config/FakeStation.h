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

#include "hardware/Zelkor.h"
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

class NullZelkor : public Zelkor {
 public:
  int16_t GetOpen() override { return 0; }
  void PutOpen(int16_t) override {}
  int16_t AttachPort(int16_t&, int16_t&) override { return 0; }
  int16_t GetRingLength(int32_t&) override { return 0; }
  void SetBusRetries(int32_t, int32_t, int32_t) override {}
  int32_t SharedAddress() override { return 0; }
  int32_t PeekShared(int32_t, int32_t) override { return 0; }
  void PokeShared(int32_t, int32_t, int32_t) override {}
  int16_t ReadPort(int16_t&) override { return 0; }
  void WritePort(int16_t&, int16_t) override {}
  int32_t WriteTable(const int32_t*, int32_t, int32_t) override { return 0; }
  int32_t ReadTable(int32_t*) override { return 0; }
  void ReadCounters(int32_t&, int32_t&, int32_t&, int32_t&, int32_t&) override {}
};

}  // namespace uv::test
