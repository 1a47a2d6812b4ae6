#include "driver/InterruptService.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace uv {
namespace {

// Header words of the shared table as indices (word k is index k - 1).
constexpr size_t kRemaining = 7;      // word 8, InterruptsRemaining
constexpr size_t kInputCount = 12;    // word 13
constexpr size_t kMotorDrive = 13;    // word 14
constexpr size_t kStatusByte = 14;    // word 15
constexpr size_t kInstruction = 15;   // word 16
constexpr size_t kControlLatch = 16;  // word 17
constexpr size_t kStatus24 = 17;      // word 18

// Control-register values of the box's protocols.
constexpr uint8_t kHandOver = 0;
constexpr uint8_t kInterruptMode = 16;
constexpr uint8_t kCoilIdle = 20, kCoilStrobe = 21;
constexpr uint8_t kSelectIdle = 22, kSelectStrobe = 23;
constexpr uint8_t kClockLow = 28, kClockHigh = 29;
constexpr uint8_t kLatchIdle = 30, kLatchStrobe = 31;
constexpr uint8_t kReadClockLow = 60, kReadClockHigh = 61;

// Select register: bit 3 pulsed low and back loads the coil registers into
// the motor drivers; bit 6 low puts the flags on the status register.
constexpr uint8_t kLoadBit = 8;
constexpr uint8_t kNormalReadBit = 64;
// Output register bit 0: the converters drive the data lines.
constexpr uint8_t kConvertersDrive = 1;
constexpr uint8_t kReadBit = 0x80;

// The counters and word 13 wrap round at 32 bits.
int32_t Wrapped(int32_t value, int32_t add) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(add));
}

// A word of `bits` bits (8 to 32) as a signed 32-bit value.
int32_t SignExtended(uint32_t raw, int bits) {
  const int shift = 32 - bits;
  return static_cast<int32_t>(raw << shift) >> shift;
}

}  // namespace

InterruptService::InterruptService(PortAccess& port) : port_(port) {}

void InterruptService::Attach(int32_t ringLength) {
  n_ = std::max(ringLength, 0);
  shared_.assign(static_cast<size_t>(13) * static_cast<size_t>(n_), 0);
  hwCounter_ = intCount_ = intOverlap_ = ringPointer_ = 0;
}

int32_t InterruptService::RingLength() const { return n_; }
int32_t* InterruptService::Shared() { return shared_.data(); }
const int32_t* InterruptService::Shared() const { return shared_.data(); }

void InterruptService::TableWritten(int32_t first, int32_t last) {
  first = std::max(first, 1);
  last = std::min(last, static_cast<int32_t>(shared_.size()));
  if (last < first) return;
  if (first <= 8 && last >= 8) {
    ringPointer_ = 0;
    intOverlap_ = 0;
  }
}

ServiceCounters InterruptService::Counters() const {
  const int32_t remaining = shared_.size() > kRemaining ? shared_[kRemaining] : 0;
  ServiceCounters c;
  c.hwCounter = hwCounter_;
  c.intEnable = remaining > 0 ? remaining : (remaining < 0 ? -1 : 0);
  c.intCount = intCount_;
  c.intOverlap = intOverlap_;
  c.ringPointer = ringPointer_;
  return c;
}

void InterruptService::Serve(int32_t raised) {
  if (raised < 1) return;
  hwCounter_ = Wrapped(hwCounter_, raised);
  if (shared_.size() <= kStatus24 || shared_[kRemaining] == 0) return;
  // Only the newest is served: the ones before it were lost.
  intOverlap_ = Wrapped(intOverlap_, raised - 1);
  ServeOne();
}

void InterruptService::ServeOne() {
  const size_t n = static_cast<size_t>(n_);
  // The same slot as the box's own service takes for a pointer that has
  // wrapped round to negative values.
  const size_t slot = static_cast<size_t>(ringPointer_) % n;
  std::array<int32_t, 4> coils{};
  for (size_t r = 0; r < 4; ++r) coils[r] = shared_[(r + 1) * n + slot];
  const auto drive = static_cast<uint8_t>(shared_[kMotorDrive]);
  const auto instruction = static_cast<uint8_t>(shared_[kInstruction]);
  const auto latch = static_cast<uint8_t>(shared_[kControlLatch]);

  LoadCoils(drive, coils);
  std::array<int32_t, 8> words{};
  uint8_t normal = 0;
  ReadConverters(instruction, latch, words, normal);
  const uint8_t flags = ReadFlags(drive);
  port_.Write(PortAccess::kControl, kHandOver);
  port_.Write(PortAccess::kControl, kInterruptMode);

  // The table in the order the box's own service writes it, which matters
  // only for rings so short that the header words lie in them.
  for (size_t c = 0; c < 8; ++c) shared_[(5 + c) * n + slot] = words[c];
  shared_[kInputCount] = Wrapped(shared_[kInputCount], 1);
  shared_[kStatusByte] = flags;
  shared_[kStatus24] = normal;
  int32_t& remaining = shared_[kRemaining];
  if (remaining > 0) {
    --remaining;
  } else if (remaining < 0) {
    // Endless runs count down too, from the most negative value back to -1.
    remaining = remaining == std::numeric_limits<int32_t>::min() ? -1 : remaining - 1;
  }
  ringPointer_ = Wrapped(ringPointer_, 1);
  intCount_ = Wrapped(intCount_, 1);
}

void InterruptService::SelectRegister(uint8_t value) {
  port_.Write(PortAccess::kControl, kSelectIdle);
  port_.Write(PortAccess::kData, value);
  port_.Write(PortAccess::kControl, kSelectStrobe);
  port_.Write(PortAccess::kControl, kSelectIdle);
}

void InterruptService::CoilRegister(uint8_t value) {
  port_.Write(PortAccess::kControl, kCoilIdle);
  port_.Write(PortAccess::kData, value);
  port_.Write(PortAccess::kControl, kCoilStrobe);
  port_.Write(PortAccess::kControl, kCoilIdle);
}

void InterruptService::Latch(uint8_t value) {
  port_.Write(PortAccess::kControl, kLatchIdle);
  port_.Write(PortAccess::kData, value);
  port_.Write(PortAccess::kControl, kLatchStrobe);
  port_.Write(PortAccess::kControl, kLatchIdle);
}

void InterruptService::LoadCoils(uint8_t drive, const std::array<int32_t, 4>& coils) {
  for (uint8_t j = 0; j < 8; ++j) {
    const auto value = static_cast<uint32_t>(coils[j / 2]);
    SelectRegister(static_cast<uint8_t>(drive | j));
    CoilRegister(static_cast<uint8_t>(j % 2 == 0 ? value & 0xFF : (value >> 8) & 0xFF));
  }
  SelectRegister(static_cast<uint8_t>(drive & ~kLoadBit));
  SelectRegister(drive);
}

void InterruptService::ReadConverters(uint8_t instruction, uint8_t latch,
                                      std::array<int32_t, 8>& words, uint8_t& normal) {
  Latch(static_cast<uint8_t>(latch & ~kConvertersDrive));
  port_.Write(PortAccess::kControl, kClockLow);
  for (int bit = 7; bit >= 0; --bit) {
    port_.Write(PortAccess::kData, ((instruction >> bit) & 1) != 0 ? 0xFF : 0);
    port_.Write(PortAccess::kControl, kClockHigh);
    port_.Write(PortAccess::kControl, kClockLow);
  }
  const int bits = (((instruction >> 5) & 3) + 1) * 8;
  if ((instruction & kReadBit) == 0) {
    // The converters take the next bits as the write's data: they get
    // zeros, so that the next instruction is taken as one.
    port_.Write(PortAccess::kData, 0);
    for (int k = 0; k < bits; ++k) {
      port_.Write(PortAccess::kControl, kClockHigh);
      port_.Write(PortAccess::kControl, kClockLow);
    }
    Latch(latch);
    words.fill(0);
    normal = port_.Read(PortAccess::kStatus);
    return;
  }
  Latch(static_cast<uint8_t>(latch | kConvertersDrive));
  port_.Write(PortAccess::kControl, kReadClockLow);
  std::array<uint32_t, 8> raw{};
  for (int k = bits - 1; k >= 0; --k) {
    port_.Write(PortAccess::kControl, kReadClockHigh);
    const uint8_t lines = port_.Read(PortAccess::kData);
    if (k == 0) normal = port_.Read(PortAccess::kStatus);
    port_.Write(PortAccess::kControl, kReadClockLow);
    for (size_t j = 0; j < 8; ++j) raw[j] |= static_cast<uint32_t>((lines >> j) & 1) << k;
  }
  Latch(latch);
  for (size_t j = 0; j < 8; ++j) words[j] = SignExtended(raw[j], bits);
}

uint8_t InterruptService::ReadFlags(uint8_t drive) {
  SelectRegister(static_cast<uint8_t>(drive & ~kNormalReadBit));
  const uint8_t flags = port_.Read(PortAccess::kStatus);
  SelectRegister(drive);
  return flags;
}

}  // namespace uv
