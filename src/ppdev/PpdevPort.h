// The parallel port's three registers through a claimed ppdev device, for
// the interrupt service and the driver's own port access: data by
// PPRDATA/PPWDATA, status by PPRSTATUS, control by PPRCONTROL/PPWCONTROL.
// The kernel turns the data lines round only through PPDATADIR and leaves
// bit 5 of a control write alone, so bit 5 of a control write goes to
// PPDATADIR (1 = input) and the other bits to PPWCONTROL; a control read
// gives bit 5 back as the direction last set, and bit 4 (the port's
// interrupt enable, which the kernel keeps) as last written. The direction
// is sent only when it changes, and a write that changes bit 5 alone is one
// PPDATADIR; every other control write is one PPWCONTROL, the same value
// again included. Not thread-safe: the driver serialises every use under
// its lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driver/PortAccess.h"
#include "ppdev/PpdevCalls.h"

namespace uv {

class PpdevPort : public PortAccess {
 public:
  static constexpr uint8_t kInputBit = 0x20;
  static constexpr uint8_t kIrqEnableBit = 0x10;

  explicit PpdevPort(PpdevCalls& calls) : calls_(calls) {}

  // Speaks to this claimed device from now on: the data lines are set to
  // output (the kernel's state is not taken on trust). -1 stops it: reads
  // give 0xFF and writes go nowhere.
  void Use(int fd);
  bool InUse() const { return fd_ >= 0; }

  uint8_t Read(int offset) override;
  void Write(int offset, uint8_t value) override;

  // The first request that failed since Use, as "PPWDATA: Invalid argument";
  // "" when none did.
  const std::string& FirstFailure() const { return failure_; }

 private:
  bool Request(unsigned long request, const char* name, unsigned char* byte);
  bool Direction(bool input);

  PpdevCalls& calls_;
  int fd_ = -1;
  bool input_ = false;
  uint8_t written_ = 0;
  // The bits other than 5 as last sent with PPWCONTROL; none before the
  // first control write.
  std::optional<uint8_t> control_;
  std::string failure_;
};

}  // namespace uv
