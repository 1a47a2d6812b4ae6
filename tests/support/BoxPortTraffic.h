// The program's side of the interface box's port protocols, for tests that
// speak to a box register by register: the output latch, and the bit-serial
// transfer with all eight converters at once (instruction byte first, data
// MSB first, converter j on data line j - 1). The rig supplies In(offset)
// and Out(offset, value) and keeps `shadow`, the latch as last written.
#pragma once

#include <array>
#include <cstdint>

namespace uv::testing {

inline uint32_t BoxBit(int k) { return 1u << (k - 1); }

template <typename Rig>
void BoxLatch(Rig& rig, int value) {
  rig.shadow = value;
  rig.Out(2, 30);
  rig.Out(0, rig.shadow);
  rig.Out(2, 31);
  rig.Out(2, 30);
}

// A write instruction (bit 7 clear) sends data; a read fills it, and puts
// the status register read at the last clock into status when asked.
template <typename Rig>
void BoxTransfer(Rig& rig, int value, std::array<uint32_t, 8>& data, int* status = nullptr) {
  if ((rig.shadow & 1) != 0) BoxLatch(rig, rig.shadow & ~1);
  rig.Out(2, 28);
  const int nbits = (((value >> 5) & 3) + 1) * 8;
  for (int i = 8; i >= 1; --i) {
    rig.Out(0, (value & BoxBit(i)) != 0 ? -1 : 0);
    rig.Out(2, 29);
    rig.Out(2, 28);
  }
  if ((value & 0x80) == 0) {
    for (int k = nbits; k >= 1; --k) {
      int b = 0;
      for (size_t j = 0; j < 8; ++j) b |= (data[j] & BoxBit(k)) != 0 ? 1 << j : 0;
      rig.Out(0, b);
      rig.Out(2, 29);
      rig.Out(2, 28);
    }
    return;
  }
  BoxLatch(rig, rig.shadow | 1);
  rig.Out(2, 60);
  data.fill(0);
  for (int k = nbits; k >= 1; --k) {
    rig.Out(2, 61);
    const int b = rig.In(0);
    if (k == 1 && status != nullptr) *status = rig.In(1);
    rig.Out(2, 60);
    for (size_t j = 0; j < 8; ++j) data[j] |= ((b >> j) & 1) != 0 ? BoxBit(k) : 0;
  }
}

}  // namespace uv::testing
