// The program's power-up of the simulated box for the benchmarks that drive
// it register by register: logic power and DSYNC with the EHT on, then the
// eight converters' command registers written bit by bit for a conversion
// every 2 ms. out(offset, value) writes one of the port's registers.
#pragma once

#include <cstdint>

template <typename Out>
void PowerUpAtTwoMilliseconds(Out out) {
  for (int latch : {0, 6, 14}) {
    out(2, 30);
    out(0, latch);
    out(2, 31);
    out(2, 30);
  }
  const uint32_t command = (1u << 25) + (1u << 21) + (1u << 15) + 625;
  out(2, 28);
  for (int i = 7; i >= 0; --i) {
    out(0, (0x64 >> i) & 1 ? 255 : 0);
    out(2, 29);
    out(2, 28);
  }
  for (int k = 31; k >= 0; --k) {
    out(0, (command >> k) & 1 ? 255 : 0);
    out(2, 29);
    out(2, 28);
  }
}
