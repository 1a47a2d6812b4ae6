// The time the driver component's calls take, charged to the station's
// clock: a port access costs a microsecond (the parallel port's bus cycle),
// a table transfer a small cost per word, every other call a microsecond. It
// wraps the real component, so under the virtual clock every loop that polls
// the hardware moves time on and ends, whatever stands behind the driver.
#pragma once

#include "driver/Zelkor.h"
#include "platform/Station.h"

namespace uv {

class MeteredDriver : public Zelkor {
 public:
  static constexpr double kPortAccessSeconds = 1e-6;
  static constexpr double kCallSeconds = 1e-6;
  static constexpr double kWordSeconds = 1e-8;

  MeteredDriver(Zelkor& inner, Station& station) : inner_(inner), station_(station) {}

  int16_t GetOpen() override;
  void PutOpen(int16_t value) override;
  int16_t AttachPort(int16_t& address, int16_t& irq) override;
  int16_t GetRingLength(int32_t& ringLength) override;
  void SetBusRetries(int32_t a, int32_t b, int32_t c) override;
  int32_t SharedAddress() override;
  int32_t PeekShared(int32_t address, int32_t byteOffset) override;
  void PokeShared(int32_t address, int32_t byteOffset, int32_t value) override;
  int16_t ReadPort(int16_t& ioAddress) override;
  void WritePort(int16_t& ioAddress, int16_t value) override;
  int32_t WriteTable(const int32_t* table, int32_t first, int32_t last) override;
  int32_t ReadTable(int32_t* table) override;
  void ReadCounters(int32_t& hwCounter, int32_t& intEnable, int32_t& intCount, int32_t& intOverlap,
                    int32_t& ringPointer) override;

 private:
  Zelkor& inner_;
  Station& station_;
};

}  // namespace uv
