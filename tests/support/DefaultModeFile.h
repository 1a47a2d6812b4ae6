// The 91 lines a missing Mode.Dat is completed with, written out by hand so
// that a slip in the program's key table shows.
#pragma once

#include <iterator>
#include <string>

namespace uv::testing {

// Every key with its default, in table order, as a missing file gets them.
inline const char* const kDefaultLines[] = {
    "Lat=-45.0446",        "Longt=169.684",       "GMTLead=12",
    "Identity=UVx",        "RunsDeg=5",           "SZAMin=0",
    "SZAMax=95",           "HrMnStart=1200",      "HrMnEnd=1330",
    "MinsGap=10",          "PortAddress=888",     "PortIRQ=7",
    "ISABusRetry=3",       "SpectSize=825",       "AuxChns=3",
    "ScaleChnl01=10",      "ScaleChnl02=10",      "ScaleChnl03=10",
    "ScaleChnl04=10",      "ScaleChnl05=10",      "ScaleChnl06=10",
    "ScaleChnl07=10",      "ScaleChnl08=10",      "OffsetChnl01=5",
    "OffsetChnl02=5",      "OffsetChnl03=5",      "OffsetChnl04=5",
    "OffsetChnl05=5",      "OffsetChnl06=5",      "OffsetChnl07=5",
    "OffsetChnl08=5",      "IntCycles1=400",      "IntCycles2=200",
    "IntCycles3=40",       "IntCycles4=0",        "IntIndex1=75",
    "IntIndex2=125",       "IntIndex3=825",       "IntIndex4=0",
    "DarkIndex1=20",       "DarkIndex2=50",       "DarkIndex3=100",
    "DarkIndex4=0",        "DefaultOvSamp=40",    "IntTimeAds=2",
    "LongIntSecs=100",     "TempOffset=0",        "EHTDivision=198",
    "WaitDark=60",         "WaitEHT=120",         "TimeErrMax=5",
    "HatchUsed=0",         "HatchSwPol=0",        "ParkFlagForce=0",
    "DeBugSwitch=0",       "FwdOnly=0",           "PTime=18",
    "ParkBeforeScan=0",    "ResetAfterScan=0",    "ParkEHTOff=0",
    "EHTOffDark=0",        "CalResID=0",          "CalLampID=0",
    "CalUnitID=0",         "CalPowerSupplyID=0",  "CalDvmID=0",
    "RunOption=0",         "SourceOption=0",      "WaveStart=285",
    "WaveStep=0.2",        "WaveDark=150",        "WError=0",
    "WRevShift=0",         "WBacklash=0",         "DeltaWGrat2Fwd=0",
    "DeltaWGrat2Rev=0",    "WTuneAmp=0",          "WTunePeriod=0",
    "MotorAmplitude=1500", "MotorOffset=2048",    "WStepPower=2",
    "GratRot1=-1",         "GratRot2=-1",         "MotorCyclesPerRev=50",
    "GearRatio=100",       "GratScale1=0.001234", "ParkError1=-250",
    "GratScale2=0.001234", "ParkError2=-250",     "Alpha1=1.004",
    "Alpha2=1.004",
};
static_assert(std::size(kDefaultLines) == 91);

// The whole completed file: every default line ended by CR LF.
inline std::string DefaultModeText() {
  std::string text;
  for (const char* line : kDefaultLines) text += std::string(line) + "\r\n";
  return text;
}

}  // namespace uv::testing
