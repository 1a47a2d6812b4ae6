#include "hardware/Startup.h"

#include "console/Format.h"
#include "hardware/Waits.h"
#include "supervisor/Program.h"

namespace uv {

void OpenDriver(Program& p, int16_t& ringLength, int16_t& code) {
  Zelkor& z = *p.driver;
  code = 0;
  z.PutOpen(0);
  WaitSeconds(p, 0.5f);
  z.PutOpen(1);
  WaitSeconds(p, 0.5f);
  if (z.GetOpen() == 0) {
    code = 1;
    return;
  }
  int16_t address = p.settings.PortAddress;
  int16_t irq = p.settings.PortIRQ;
  if (z.AttachPort(address, irq) != 1) {
    code = 2;
    return;
  }
  int32_t length = 0;
  if (z.GetRingLength(length) != 1) {
    code = 3;
    return;
  }
  if (length == 0) {
    code = 4;
    return;
  }
  ringLength = static_cast<int16_t>(length);
  const int32_t retry = p.settings.ISABusRetry;
  z.SetBusRetries(retry, retry, retry);
}

void InitialiseInterface(Program& p, InterfaceState& state, std::string& fatalMessage) {
  fatalMessage.clear();
  if (state.ElectronicsReady != -1) {
    int16_t ringLength = 0;
    int16_t code = 0;
    OpenDriver(p, ringLength, code);
    state.RingLength = ringLength;
    if (code != 0) {
      fatalMessage = "Fatal Error " + Format(code, "###") +
                     ", opening ZelkorNt.sys - Check if Driver Loaded";
      return;
    }
  }
  // Not built yet beyond opening the driver: the box's logic power is not
  // cycled, the converters are not programmed and the gratings are not
  // homed. Nothing claims they are: ElectronicsReady and GratingsReady stay 0
  // and ConversionPeriod stays 0.
  p.console.Text_Info.SetText(
      "Interface start-up is not built yet: the driver is open, but the electronics and the "
      "gratings were not initialised.");
}

}  // namespace uv
