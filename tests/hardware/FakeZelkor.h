// A scripted driver component for the hardware procedures' tests: a shared
// table, counters the test advances by hand (or a simple service that plays
// out a number of interrupts at every counter read), and a log of every port
// access. Faults are made by the test's script, exactly where it wants them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "driver/Zelkor.h"

namespace uv::testing {

class FakeZelkor : public Zelkor {
 public:
  struct PortAccess {
    bool write = false;
    int16_t address = 0;
    int16_t value = 0;
    bool operator==(const PortAccess&) const = default;
  };

  explicit FakeZelkor(int32_t ringLength = 100)
      : n(ringLength), shared(static_cast<size_t>(13 * ringLength), 0) {}

  int32_t n;
  std::vector<int32_t> shared;  // word i at [i - 1]
  int32_t address = 0x4000;     // 0: no shared memory

  // Counters as operation 8 reports them.
  int32_t hwCounter = 0, intEnable = 0, intCount = 0, intOverlap = 0, ringPointer = 0;

  // The service: started by control 0 then 16 with word 8 non-zero; plays
  // out this many interrupts at every counter read. ignoresStart leaves it
  // dead.
  int32_t perRead = 0;
  bool ignoresStart = false;
  bool running = false;
  // Runs before the counters are reported; the test's hand on the counters.
  std::function<void(FakeZelkor&)> script;
  // Runs when the service is started, before any interrupt is served.
  std::function<void(FakeZelkor&)> onStart;
  // Drive values of every interrupt served, in order.
  std::vector<std::array<int32_t, 4>> served;
  // Status byte captured into words 15 and 18 at each interrupt k.
  std::function<int32_t(int64_t k)> statusAt;

  std::vector<PortAccess> port;
  // What a port read gives (by address); 0 when not set.
  std::function<int16_t(int16_t address)> readPort;
  int tableWrites = 0;
  // The word counts table writes and reads report, given the words they
  // moved (the words are moved regardless); unset: the words moved.
  std::function<int32_t(int32_t words)> reportWrite, reportRead;

  int32_t& Word(int32_t i) { return shared.at(static_cast<size_t>(i - 1)); }

  void Serve(int32_t count) {
    for (int32_t i = 0; i < count && running && intEnable != 0; ++i) {
      const int32_t slot = ringPointer % n;
      std::array<int32_t, 4> v{};
      for (int r = 1; r <= 4; ++r) v[static_cast<size_t>(r - 1)] = Word(r * n + 1 + slot);
      served.push_back(v);
      if (statusAt) Word(15) = Word(18) = statusAt(ringPointer);
      ++ringPointer;
      ++intCount;
      Word(13) = Word(13) + 1;
      Word(8) = Word(8) - 1;
      if (intEnable > 0) --intEnable;
      if (intEnable == 0) running = false;
    }
  }

  int16_t GetOpen() override { return open_; }
  void PutOpen(int16_t value) override { open_ = value; }
  int16_t AttachPort(int16_t&, int16_t&) override { return 1; }
  int16_t GetRingLength(int32_t& length) override {
    length = n;
    return 1;
  }
  void SetBusRetries(int32_t, int32_t, int32_t) override {}
  int32_t SharedAddress() override {
    ++addressRequests;
    return address;
  }
  int32_t PeekShared(int32_t, int32_t byteOffset) override { return Word(byteOffset / 4 + 1); }
  void PokeShared(int32_t, int32_t byteOffset, int32_t value) override {
    const int32_t word = byteOffset / 4 + 1;
    Word(word) = value;
    if (word == 8 && value == 0) {
      running = false;
      intEnable = 0;
    }
  }
  int16_t ReadPort(int16_t& a) override {
    const int16_t v = readPort ? readPort(a) : int16_t{0};
    port.push_back({false, a, v});
    return v;
  }
  void WritePort(int16_t& a, int16_t value) override {
    port.push_back({true, a, value});
    if (value == 16 && lastControl_ == 0 && Word(8) != 0 && !ignoresStart) {
      running = true;
      intEnable = Word(8);
      if (onStart) onStart(*this);
    }
    lastControl_ = value;
  }
  int32_t WriteTable(const int32_t* table, int32_t first, int32_t last) override {
    ++tableWrites;
    for (int32_t i = first; i <= last; ++i) Word(i) = table[i - 1];
    if (first <= 8 && last >= 8) {
      running = false;
      intEnable = ringPointer = intOverlap = 0;
    }
    const int32_t words = last - first + 1;
    return reportWrite ? reportWrite(words) : words;
  }
  int32_t ReadTable(int32_t* table) override {
    for (size_t i = 0; i < shared.size(); ++i) table[i] = shared[i];
    const auto words = static_cast<int32_t>(shared.size());
    return reportRead ? reportRead(words) : words;
  }
  void ReadCounters(int32_t& hw, int32_t& enable, int32_t& count, int32_t& overlap,
                    int32_t& pointer) override {
    Serve(perRead);
    if (script) script(*this);
    hw = hwCounter;
    enable = intEnable;
    count = intCount;
    overlap = intOverlap;
    pointer = ringPointer;
  }

  int addressRequests = 0;

 private:
  int16_t open_ = 0;
  int16_t lastControl_ = -1;
};

}  // namespace uv::testing
