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
//
// The register traffic of one interrupt, in order (control values as the box
// decodes them; a strobe acts on its rising edge within its own pair):
//   coils     for each coil register j = 0..7 (motor 1 sine low, high byte,
//             cosine low, high; then motor 2; the bytes of the ring word's
//             16 bits, two's complement): control 22, data word14 | j,
//             control 23, 22; control 20, data the byte, control 21, 20.
//             Then the load pulse: the select register word14 & ~8, then
//             word14 (control 22, data, 23, 22 each time).
//   convert   latch word17 & ~1 (control 30, data, 31, 30: the port drives
//             the serial lines), control 28, the instruction word16 MSB
//             first on all eight data lines (data 255 or 0, control 29, 28);
//             latch word17 | 1 (the converters drive), control 60, then per
//             bit control 61, read data, control 60, the status register
//             read at the last bit (the normal read: word 18); latch word17.
//             A write instruction (bit 7 clear) is completed with zero data
//             bytes instead, and the status read follows it.
//   flags     select register word14 & ~64, read status (word 15), select
//             register word14.
//   handback  control 0, then 16: interrupt mode again, as the program
//             hands the port over.
// The eight words are the bits read, converter j from data line j - 1,
// sign-extended from the width read (24 bits for the data register). The
// output register is left at word 17, the select register at word 14 and
// the control register at 16. A ring of one slot has no room for the header
// words: its interrupts are only counted as raised.
#pragma once

#include <array>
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
  void ServeOne();
  void SelectRegister(uint8_t value);
  void CoilRegister(uint8_t value);
  void Latch(uint8_t value);
  // Plays the four coil values to the coil registers and loads them.
  void LoadCoils(uint8_t drive, const std::array<int32_t, 4>& coils);
  // One transfer with all eight converters; the normal status read at its
  // end goes to `normal`.
  void ReadConverters(uint8_t instruction, uint8_t latch, std::array<int32_t, 8>& words,
                      uint8_t& normal);
  uint8_t ReadFlags(uint8_t drive);

  PortAccess& port_;
  std::vector<int32_t> shared_;
  int32_t n_ = 0;
  int32_t hwCounter_ = 0, intCount_ = 0, intOverlap_ = 0, ringPointer_ = 0;
};

}  // namespace uv
