// The parallel port's three registers, as the interrupt service and the port
// drivers reach them: the data register (offset 0), the status register (1)
// and the control register (2). Bit 5 of the control register turns the data
// lines into inputs, as on a PC's parallel port; a port whose hardware sets
// the direction another way (Linux ppdev) maps that bit itself.
#pragma once

#include <cstdint>

namespace uv {

class PortAccess {
 public:
  static constexpr int kData = 0;
  static constexpr int kStatus = 1;
  static constexpr int kControl = 2;

  virtual ~PortAccess() = default;
  virtual uint8_t Read(int offset) = 0;
  virtual void Write(int offset, uint8_t value) = 0;
};

}  // namespace uv
