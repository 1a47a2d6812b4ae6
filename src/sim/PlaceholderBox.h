// A driver component with no instrument behind it: it opens, attaches the
// port and reports a ring length, but there is no shared memory, every port
// read gives 0 and no interrupt is ever served. The programs use it until an
// interface box is connected; tests use its switches to make the driver's
// open sequence fail at each of its checks.
#pragma once

#include "driver/Zelkor.h"

namespace uv {

class PlaceholderBox : public Zelkor {
 public:
  struct Options {
    bool opens = true;     // property 1 reads back non-zero after a put of 1
    bool attaches = true;  // operation 3 answers 1
    bool ringOk = true;    // operation 5 answers 1
    int32_t ringLength = 1000;
  };
  PlaceholderBox() = default;
  explicit PlaceholderBox(const Options& options) : options_(options) {}

  int16_t GetOpen() override { return open_; }
  void PutOpen(int16_t value) override {
    if (value != 0) ++openRequests_;
    open_ = (value != 0 && options_.opens) ? 1 : 0;
  }
  int16_t AttachPort(int16_t&, int16_t&) override { return options_.attaches ? 1 : 0; }
  int16_t GetRingLength(int32_t& ringLength) override {
    ringLength = options_.ringLength;
    return options_.ringOk ? 1 : 0;
  }
  void SetBusRetries(int32_t, int32_t, int32_t) override {}
  int32_t SharedAddress() override { return 0; }
  int32_t PeekShared(int32_t, int32_t) override { return 0; }
  void PokeShared(int32_t, int32_t, int32_t) override {}
  int16_t ReadPort(int16_t&) override { return 0; }
  void WritePort(int16_t&, int16_t) override {}
  int32_t WriteTable(const int32_t*, int32_t, int32_t) override { return 0; }
  int32_t ReadTable(int32_t*) override { return 0; }
  void ReadCounters(int32_t& hw, int32_t& enable, int32_t& count, int32_t& overlap,
                    int32_t& pointer) override {
    hw = enable = count = overlap = pointer = 0;
  }

  // How often the program asked the component to open.
  int OpenRequests() const { return openRequests_; }

 private:
  Options options_;
  int openRequests_ = 0;
  int16_t open_ = 0;
};

}  // namespace uv
