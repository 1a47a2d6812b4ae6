// The work the interface's interrupt does at each conversion, written once
// over a PortAccess so the same code runs in a real port driver's service
// thread and against the simulated box at the port level: it plays the next
// entry of the four output rings to the two motors' coil registers, reads
// all eight converters at once over the serial line with the per-interrupt
// instruction of the shared table (word 16), captures the status byte (word
// 15, the flag read) and the status word (word 18, the normal read), stores
// the eight words in the input rings, counts word 13 up and word 8 down (0
// stops; -1 runs without end, counting on down), and keeps the five
// counters. An interrupt that came before the last one was served is counted
// as an overlap. It owns the shared block of 13 x RingLength words; callers
// serialise their access to it (one lock around Serve and the table calls).
#pragma once

#include <cstdint>
#include <vector>

#include "driver/PortAccess.h"

namespace uv {

struct ServiceCounters {
  int32_t hwCounter = 0;    // interrupts raised since the driver was opened
  int32_t intEnable = 0;    // word 8 when positive, -1 while endless, 0 when stopped
  int32_t intCount = 0;     // interrupts served since the driver was opened
  int32_t intOverlap = 0;   // interrupts lost since the last table setup
  int32_t ringPointer = 0;  // interrupts served since the last table setup
};

class InterruptService {
 public:
  explicit InterruptService(PortAccess& port);

  // A fresh shared block of 13 x ringLength zero words; the counters start
  // again. The port's base address is not needed: the service speaks to the
  // port's registers by offset.
  void Attach(int32_t ringLength);
  int32_t RingLength() const;
  // Word k (from 1) is Shared()[k - 1].
  int32_t* Shared();
  const int32_t* Shared() const;

  // The program wrote table words first..last (from 1); a write that covers
  // word 8 is a run's setup: RingPointer and IntOverlap start again at 0.
  void TableWritten(int32_t first, int32_t last);

  // `raised` interrupts have come since the last call (1 normally). While
  // word 8 is not 0 the newest is served; the ones before it were lost and
  // count in HwCounter and IntOverlap. With word 8 at 0 they are only
  // counted as raised.
  void Serve(int32_t raised = 1);

  ServiceCounters Counters() const;

 private:
  PortAccess& port_;
  std::vector<int32_t> shared_;
  int32_t n_ = 0;
  ServiceCounters counters_;
};

}  // namespace uv
