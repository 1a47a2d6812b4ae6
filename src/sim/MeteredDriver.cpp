/*
 * Each call charges its cost to the station and is then handed to the wrapped component with its
 * arguments untouched, and any result goes back as it came. The charge comes first, so the
 * component acts at the later time; only ReadTable has to charge afterwards.
 */
#include "sim/MeteredDriver.h"

#include <algorithm>

namespace uv {

int16_t MeteredDriver::GetOpen() {
  station_.SpendTime(kCallSeconds);
  return inner_.GetOpen();
}

void MeteredDriver::PutOpen(int16_t value) {
  station_.SpendTime(kCallSeconds);
  inner_.PutOpen(value);
}

int16_t MeteredDriver::AttachPort(int16_t& address, int16_t& irq) {
  station_.SpendTime(kCallSeconds);
  return inner_.AttachPort(address, irq);
}

int16_t MeteredDriver::GetRingLength(int32_t& ringLength) {
  station_.SpendTime(kCallSeconds);
  return inner_.GetRingLength(ringLength);
}

void MeteredDriver::SetBusRetries(int32_t a, int32_t b, int32_t c) {
  station_.SpendTime(kCallSeconds);
  inner_.SetBusRetries(a, b, c);
}

int32_t MeteredDriver::SharedAddress() {
  station_.SpendTime(kCallSeconds);
  return inner_.SharedAddress();
}

int32_t MeteredDriver::PeekShared(int32_t address, int32_t byteOffset) {
  // A peek costs a hundredth of a port access, so a loop polling shared memory needs 100 peeks to
  // spend one microsecond.
  station_.SpendTime(kWordSeconds);
  return inner_.PeekShared(address, byteOffset);
}

void MeteredDriver::PokeShared(int32_t address, int32_t byteOffset, int32_t value) {
  station_.SpendTime(kWordSeconds);
  inner_.PokeShared(address, byteOffset, value);
}

int16_t MeteredDriver::ReadPort(int16_t& ioAddress) {
  station_.SpendTime(kPortAccessSeconds);
  return inner_.ReadPort(ioAddress);
}

void MeteredDriver::WritePort(int16_t& ioAddress, int16_t value) {
  station_.SpendTime(kPortAccessSeconds);
  inner_.WritePort(ioAddress, value);
}

int32_t MeteredDriver::WriteTable(const int32_t* table, int32_t first, int32_t last) {
  // Both ends count: first 0 and last 99 make 100 words, 2 microseconds with the call. When last
  // is below first, max stops the word cost going negative.
  station_.SpendTime(kCallSeconds + kWordSeconds * std::max(0, last - first + 1));
  return inner_.WriteTable(table, first, last);
}

int32_t MeteredDriver::ReadTable(int32_t* table) {
  // The word count is known only from the result, so the read precedes its charge.
  const int32_t words = inner_.ReadTable(table);
  // A zero or negative result costs just the call.
  station_.SpendTime(kCallSeconds + kWordSeconds * std::max(0, words));
  return words;
}

void MeteredDriver::ReadCounters(int32_t& hwCounter, int32_t& intEnable, int32_t& intCount,
                                 int32_t& intOverlap, int32_t& ringPointer) {
  station_.SpendTime(kCallSeconds);
  inner_.ReadCounters(hwCounter, intEnable, intCount, intOverlap, ringPointer);
}

}  // namespace uv
