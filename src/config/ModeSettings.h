// Every setting of Mode.Dat, one field per key, named by the key. The
// numbered families are arrays indexed from 1 by the number in the key.
// All fields are zero or empty when the program starts; ReadModeFile fills
// them at every supervisor entry.
#pragma once

#include <cstdint>
#include <string>

#include "config/InterfaceState.h"

namespace uv {

struct ModeSettings {
  float Lat = 0;
  float Longt = 0;
  float GMTLead = 0;  // hours the local clock is ahead of GMT
  std::string Identity;
  float RunsDeg = 0;
  float SZAMin = 0;
  float SZAMax = 0;
  int16_t HrMnStart = 0;  // the midday window, local hhmm
  int16_t HrMnEnd = 0;
  float MinsGap = 0;  // the time grid's gap, minutes
  int16_t PortAddress = 0;
  int16_t PortIRQ = 0;
  int16_t ISABusRetry = 0;
  int16_t SpectSize = 0;
  int16_t AuxChns = 0;
  IndexedArray<float, 1, 8> ScaleChnl;
  IndexedArray<float, 1, 8> OffsetChnl;
  IndexedArray<int16_t, 1, 4> IntCycles;
  IndexedArray<int16_t, 1, 4> IntIndex;
  IndexedArray<int16_t, 1, 4> DarkIndex;
  int16_t DefaultOvSamp = 0;
  float IntTimeAds = 0;  // the converters' conversion period, milliseconds
  float LongIntSecs = 0;
  float TempOffset = 0;
  float EHTDivision = 0;
  float WaitDark = 0;    // PMT settling: WaitDark x the scans' peak signal / 10 seconds
  float WaitEHT = 0;     // settling with the EHT off, seconds
  float TimeErrMax = 0;  // the largest miss of the run centre, seconds; 0 or below: none
  int16_t HatchUsed = 0;
  int16_t HatchSwPol = 0;
  int16_t ParkFlagForce = 0;
  int16_t DeBugSwitch = 0;
  int16_t FwdOnly = 0;
  float PTime = 0;  // seconds counted twice in the run-duration estimate
  int16_t ParkBeforeScan = 0;
  int16_t ResetAfterScan = 0;
  int16_t ParkEHTOff = 0;
  int16_t EHTOffDark = 0;
  int16_t CalResID = 0;
  int16_t CalLampID = 0;
  int16_t CalUnitID = 0;
  int16_t CalPowerSupplyID = 0;
  int16_t CalDvmID = 0;
  std::string RunOption;
  std::string SourceOption;
  float WaveStart = 0;
  float WaveStep = 0;
  float WaveDark = 0;
  float WError = 0;
  float WRevShift = 0;
  float WBacklash = 0;
  float DeltaWGrat2Fwd = 0;
  float DeltaWGrat2Rev = 0;
  float WTuneAmp = 0;
  float WTunePeriod = 0;
  float MotorAmplitude = 0;
  int16_t MotorOffset = 0;
  int16_t WStepPower = 0;
  int16_t GratRot1 = 0;
  int16_t GratRot2 = 0;
  float MotorCyclesPerRev = 0;
  float GearRatio = 0;
  float GratScale1 = 0;
  float ParkError1 = 0;
  float GratScale2 = 0;
  float ParkError2 = 0;
  float Alpha1 = 0;
  float Alpha2 = 0;
};

}  // namespace uv
