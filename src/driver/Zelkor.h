// The interface driver component as the program calls it. It serves the
// parallel port's interrupt, drives the box from the output rings and fills
// the input rings, in a block of 13 x RingLength 32-bit words it shares with
// the program. The hardware procedures are its only callers; the simulated
// interface box stands behind it here.
#pragma once

#include <cstdint>

namespace uv {

class Zelkor {
 public:
  virtual ~Zelkor() = default;

  // Property 1: put 0 closes, put 1 opens; get is non-zero while open.
  virtual int16_t GetOpen() = 0;
  virtual void PutOpen(int16_t value) = 0;
  // Operation 3: attach the port at an address with its IRQ; 1 = attached.
  virtual int16_t AttachPort(int16_t& address, int16_t& irq) = 0;
  // Operation 5: the ring length is written into the argument; 1 = success.
  virtual int16_t GetRingLength(int32_t& ringLength) = 0;
  // Operation 9: the bus retry values.
  virtual void SetBusRetries(int32_t a, int32_t b, int32_t c) = 0;
  // Operation 10: the address of the shared memory; 0 when there is none.
  virtual int32_t SharedAddress() = 0;
  // The memory-copy service on the shared block: one 32-bit word at a byte
  // offset from the address operation 10 gave.
  virtual int32_t PeekShared(int32_t address, int32_t byteOffset) = 0;
  virtual void PokeShared(int32_t address, int32_t byteOffset, int32_t value) = 0;
  // Operation 11: one byte of the port at an I/O address.
  virtual int16_t ReadPort(int16_t& ioAddress) = 0;
  virtual void WritePort(int16_t& ioAddress, int16_t value) = 0;
  // Operation 7: copies table(first..last) into the shared words of the same
  // numbers (table is indexed from 1: table[0] is word 1). Returns the number
  // of words transferred.
  virtual int32_t WriteTable(const int32_t* table, int32_t first, int32_t last) = 0;
  // Operation 6: fills table(1..13 x RingLength) from the whole shared memory.
  // Returns the number of words transferred.
  virtual int32_t ReadTable(int32_t* table) = 0;
  // Operation 8: the five counters.
  virtual void ReadCounters(int32_t& hwCounter, int32_t& intEnable, int32_t& intCount,
                            int32_t& intOverlap, int32_t& ringPointer) = 0;
};

}  // namespace uv
