/*
 * Turns register accesses into ioctls on the claimed descriptor. Use must come first: without a
 * descriptor each request returns false and no call is made. Byte transfers pass through Request
 * and direction changes through Direction, and both note the first failure in failure_, which
 * stays until the next Use. Write leaves its shadows (written_, control_, input_) for Read and for
 * the next Write to compare against.
 */
#include "ppdev/PpdevPort.h"

#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <system_error>

namespace uv {

void PpdevPort::Use(int fd) {
  fd_ = fd;
  failure_.clear();
  control_.reset();
  written_ = 0;
  input_ = true;  // so that the direction below is really sent
  if (fd_ >= 0) Direction(false);
}

bool PpdevPort::Request(unsigned long request, const char* name, unsigned char* byte) {
  if (fd_ < 0) return false;
  const int result = calls_.Ioctl(fd_, request, byte);
  if (result >= 0) return true;
  if (failure_.empty()) {
    failure_ = std::string(name) + ": " + std::generic_category().message(-result);
  }
  return false;
}

bool PpdevPort::Direction(bool input) {
  if (fd_ < 0) return false;
  int mode = input ? 1 : 0;
  const int result = calls_.Ioctl(fd_, PPDATADIR, &mode);
  if (result < 0) {
    if (failure_.empty()) failure_ = "PPDATADIR: " + std::generic_category().message(-result);
    return false;
  }
  // Changed only on success, so after a failed request the next control write still sees a turn
  // and sends PPDATADIR again.
  input_ = input;
  return true;
}

uint8_t PpdevPort::Read(int offset) {
  unsigned char byte = 0xFF;
  switch (offset) {
    case kData:
      return Request(PPRDATA, "PPRDATA", &byte) ? byte : 0xFF;
    case kStatus:
      return Request(PPRSTATUS, "PPRSTATUS", &byte) ? byte : 0xFF;
    case kControl:
      if (!Request(PPRCONTROL, "PPRCONTROL", &byte)) return 0xFF;
      // With 0x30 last written and the lines on input, a raw 0xC4 reads back as 0xF4.
      byte &= static_cast<unsigned char>(~(kInputBit | kIrqEnableBit));
      byte |= static_cast<unsigned char>(written_ & kIrqEnableBit);
      if (input_) byte |= kInputBit;
      return byte;
    default:
      return 0xFF;
  }
}

void PpdevPort::Write(int offset, uint8_t value) {
  unsigned char byte = value;
  if (offset == kData) {
    Request(PPWDATA, "PPWDATA", &byte);
    return;
  }
  if (offset != kControl) return;
  written_ = value;
  const bool input = (value & kInputBit) != 0;
  const auto rest = static_cast<uint8_t>(value & ~kInputBit);
  const bool turns = input != input_;
  // Turned to input before the new control lines act, and back to output
  // after them, so the port never drives against the converters for
  // longer than the program asked.
  if (turns && input) Direction(true);
  // 0x10 then 0x30 leaves rest at 0x10, so only PPDATADIR goes out; 0x10 then 0x10 does not turn,
  // so PPWCONTROL is sent again.
  if (!turns || control_ != rest) {
    byte = rest;
    if (Request(PPWCONTROL, "PPWCONTROL", &byte)) control_ = rest;
  }
  if (turns && !input) Direction(false);
}

}  // namespace uv
