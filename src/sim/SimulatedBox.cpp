#include "sim/SimulatedBox.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "config/ModeFile.h"
#include "schedule/SunPosition.h"

namespace uv {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Where operation 10 says the shared block lives; any non-zero value will do.
constexpr int32_t kSharedBase = 0x00D40000;
constexpr int kMinDecimation = 19;  // the converter's smallest ratio
constexpr double kReadyLowFraction = 0.25;
constexpr int kTooFastFactor = 20;
constexpr int kLostEvery = 50;
// Noise on each converter's volts, one normal draw per converter and
// interrupt.
constexpr std::array<double, 8> kNoise = {0.0005, 0.005,  0.0002, 0.0002,
                                          0.0002, 0.0002, 0.0002, 0.0002};
constexpr uint64_t kDrawsPerInterrupt = kNoise.size();
// The last header word the service writes (word 18, Status24), as an index.
constexpr int32_t kLastServiceWord = 17;
// The instruction the interrupt service sends: read the 3-byte data register.
constexpr uint8_t kReadDataInstruction = 0xC0;
// A select register the program's MotorDrive gives: bits 0-2 and 7 clear,
// 3 and 6 set, the power bits 4 and 5 free.
constexpr uint8_t kDriveFixedBits = 0xCF;
constexpr uint8_t kDriveFixedValue = 0x48;

// Mode field (bits 21-23) of the command register; 1 is self-calibration.
constexpr uint32_t kModeMask = 7u << 21;
constexpr uint32_t kSelfCalibration = 1u << 21;
constexpr uint32_t kDataReadyBit = 1u << 24;
constexpr uint32_t kBadReadbackBit = 1u << 10;

// Each draw moves the state on by this much and no more, so skipping draws
// is one multiplication.
constexpr uint64_t kSplitMixGamma = 0x9E3779B97F4A7C15ull;

inline uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += kSplitMixGamma);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double Uniform(uint64_t& state) {
  return static_cast<double>(SplitMix(state) >> 11) * (1.0 / 9007199254740992.0);
}

// The noise is the sum of four 16-bit uniforms from one draw, (sum - 2) *
// sqrt(3): mean 0, variance 1. The sum and the difference are taken in
// integers and the factors 1/65536 and sqrt(3) as one, which gives the same
// double as adding up the four fractions and scaling twice: every step
// before the last multiplication is exact, and a power of two in a factor
// changes no rounding.
constexpr double kNormalScale = 1.7320508075688772 / 65536.0;

// The draw's four 16-bit fields added up (two at a time), less their mean.
inline int32_t CentredSum(uint64_t r) {
  const uint64_t pairs = (r & 0x0000FFFF0000FFFFull) + ((r >> 16) & 0x0000FFFF0000FFFFull);
  return static_cast<int32_t>((pairs & 0xFFFFFFFFull) + (pairs >> 32)) - 131072;
}

inline double NormalDraw(uint64_t& state) {
  return static_cast<double>(CentredSum(SplitMix(state))) * kNormalScale;
}

double Logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// The counters and word 13 wrap round at 32 bits, as the box's registers do.
int32_t Wrapped(int32_t value, int64_t add) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(add));
}

// Word 8 of an endless run after `count` more interrupts: it counts down from
// -1 to the most negative value and starts again at -1.
int32_t EndlessCountAfter(int32_t remaining, int64_t count) {
  constexpr int64_t kCycle = int64_t{1} << 31;
  const int64_t steps = (-1 - static_cast<int64_t>(remaining)) + count % kCycle;
  return static_cast<int32_t>(-1 - steps % kCycle);
}

// A converter's data word for the volts on its input: the nearest whole
// count, halves to even, within the 24 bits. The limits are whole counts, so
// clamping before rounding gives the same word as after.
constexpr double kWordLow = -8388608.0, kWordHigh = 8388607.0;
inline int32_t WordOf(double volts, double offset, double scale) {
  if (scale == 0) return 0;
  const double w = std::clamp((volts - offset) * 16777220.0 / scale, kWordLow, kWordHigh);
  return static_cast<int32_t>(std::nearbyint(w));
}

}  // namespace

SimulatedBox::Config SimulatedBox::Config::Defaults() {
  Config config;
  std::string text;
  ApplyModeText(text, config.settings);
  return config;
}

SimulatedBox::SimulatedBox(const Config& config, std::function<double()> now,
                           std::function<ClockReading()> localClock,
                           std::function<bool()> mainsPresent)
    : config_(config),
      now_(std::move(now)),
      localClock_(std::move(localClock)),
      mains_(std::move(mainsPresent)),
      light_(config.light),
      rng_(config.seed) {
  const ModeSettings& s = config_.settings;
  k_ = static_cast<double>(s.GearRatio) * static_cast<double>(s.MotorCyclesPerRev);
  if (!(k_ > 0)) k_ = 1;
  rev_ = s.MotorCyclesPerRev > 0 ? static_cast<double>(s.MotorCyclesPerRev) : 1.0;
  fineWidth_ = rev_ / 5;
  const float parkError[2] = {s.ParkError1, s.ParkError2};
  n_ = config_.ringLength;
  for (size_t c = 0; c < 8; ++c) {
    offset_[c] = s.OffsetChnl(static_cast<int>(c) + 1);
    scale_[c] = s.ScaleChnl(static_cast<int>(c) + 1);
    scaled_[c] = scale_[c] != 0 ? -1 : 0;
  }
  for (size_t g = 0; g < 2; ++g) {
    fineEdge_[g] = std::nearbyint(static_cast<double>(parkError[g])) + 0.5;
    coarseEdge_[g] = fineEdge_[g] - rev_ / 10;
    travelLow_[g] = coarseEdge_[g] - 2 * rev_;
    const double lo = coarseEdge_[g] - rev_;
    const double hi = 1000;
    motors_[g].pos = lo + Uniform(rng_) * (hi - lo);
  }
  ResetConverters();
}

// ---------------------------------------------------------------- driver

int16_t SimulatedBox::GetOpen() {
  Catch();
  return open_ ? 1 : 0;
}

void SimulatedBox::PutOpen(int16_t value) {
  Catch();
  if (value != 0 && !failOpen_) {
    if (!open_) {
      shared_.assign(static_cast<size_t>(13) * static_cast<size_t>(std::max(n_, 0)), 0);
      ringsChecked_ = false;
    }
    open_ = true;
  } else {
    open_ = false;
    attached_ = false;
    interruptMode_ = false;
  }
  Resync();
}

int16_t SimulatedBox::AttachPort(int16_t& address, int16_t& irq) {
  Catch();
  attached_ = open_ && !failAttach_ && address == config_.portAddress && irq == config_.irq;
  Resync();
  return attached_ ? 1 : 0;
}

int16_t SimulatedBox::GetRingLength(int32_t& ringLength) {
  Catch();
  if (!open_) return 0;
  ringLength = zeroRing_ ? 0 : reportedRing_.value_or(n_);
  return 1;
}

void SimulatedBox::SetBusRetries(int32_t, int32_t, int32_t) { Catch(); }

int32_t SimulatedBox::SharedAddress() {
  Catch();
  return open_ && !shared_.empty() ? kSharedBase : 0;
}

int32_t SimulatedBox::PeekShared(int32_t address, int32_t byteOffset) {
  Catch();
  if (!open_ || address != kSharedBase || byteOffset < 0) return 0;
  const size_t index = static_cast<size_t>(byteOffset / 4);
  return index < shared_.size() ? shared_[index] : 0;
}

void SimulatedBox::PokeShared(int32_t address, int32_t byteOffset, int32_t value) {
  Catch();
  if (!open_ || address != kSharedBase || byteOffset < 0) return;
  const size_t index = static_cast<size_t>(byteOffset / 4);
  if (index >= shared_.size()) return;
  shared_[index] = value;
  if (index >= static_cast<size_t>(n_) &&
      index < static_cast<size_t>(5) * static_cast<size_t>(n_)) {
    ringsChecked_ = false;
  }
  if (index == 7) Resync();
}

int32_t SimulatedBox::WriteTable(const int32_t* table, int32_t first, int32_t last) {
  Catch();
  if (!open_ || table == nullptr) return 0;
  first = std::max(first, 1);
  last = std::min(last, static_cast<int32_t>(shared_.size()));
  if (last < first) return 0;
  std::copy(table + (first - 1), table + last, shared_.begin() + (first - 1));
  // Words n + 1 to 5 n are the output rings.
  if (static_cast<int64_t>(first) <= 5 * static_cast<int64_t>(n_) && last > n_)
    ringsChecked_ = false;
  // A table that sets word 8 is a new setup: the run's counters start again.
  if (first <= 8 && last >= 8) TableSetup();
  return last - first + 1;
}

int32_t SimulatedBox::ReadTable(int32_t* table) {
  Catch();
  if (!open_ || table == nullptr) return 0;
  std::copy(shared_.begin(), shared_.end(), table);
  return static_cast<int32_t>(shared_.size());
}

void SimulatedBox::ReadCounters(int32_t& hwCounter, int32_t& intEnable, int32_t& intCount,
                                int32_t& intOverlap, int32_t& ringPointer) {
  Catch();
  const int32_t remaining = shared_.size() > 7 ? shared_[7] : 0;
  hwCounter = hwCounter_;
  intEnable = remaining > 0 ? remaining : (remaining < 0 ? -1 : 0);
  intCount = intCount_;
  intOverlap = intOverlap_;
  ringPointer = ringPointer_;
}

void SimulatedBox::TableSetup() {
  ringPointer_ = 0;
  intOverlap_ = 0;
  Resync();
}

// ---------------------------------------------------------------- port

int16_t SimulatedBox::ReadPort(int16_t& ioAddress) {
  const double t = now_();
  ServeTo(t);
  if (!Ready()) return 0;
  return RegisterRead(ioAddress - config_.portAddress, t);
}

void SimulatedBox::WritePort(int16_t& ioAddress, int16_t value) {
  Catch();
  if (!Ready()) return;
  RegisterWrite(ioAddress - config_.portAddress, static_cast<uint8_t>(value & 0xFF));
}

uint8_t SimulatedBox::PortLevelRead(int offset) { return RegisterRead(offset, Now()); }

void SimulatedBox::PortLevelWrite(int offset, uint8_t value) { RegisterWrite(offset, value); }

uint8_t SimulatedBox::RegisterRead(int offset, double t) {
  switch (offset) {
    case 0:
      return DataLines();
    case 1: {
      uint8_t r = (select_ & 64) != 0 ? NormalByte() : FlagByte();
      // The service reads straight after the conversion it was raised for.
      if (!inInterrupt_ && DataReadyHigh(t)) r |= 64;
      return r;
    }
    case 2:
      return control_;
    default:
      return 0xFF;
  }
}

// With the port's lines switched to input (control bit 5) the converters
// drive them when the serial direction bit is set; with nobody driving they
// float high.
uint8_t SimulatedBox::DataLines() {
  if ((control_ & 0x20) != 0) return (output_ & 1) != 0 ? presented_ : 0xFF;
  if (serialPhase_ == SerialPhase::ReadData) {
    TransferFault(PortFault::PortDrives, "data lines read during a read-out with control " +
                                             std::to_string(control_) + ": the port drives them");
  }
  return dataOut_;
}

void SimulatedBox::RegisterWrite(int offset, uint8_t value) {
  if (offset == 0) {
    dataOut_ = value;
  } else if (offset == 2) {
    Control(value);
  }
}

// The box's side of the control lines: who has the port, then the strobes.
void SimulatedBox::Control(uint8_t value) {
  const uint8_t previous = control_;
  control_ = value;
  if (inInterrupt_) {
    // The service's own strobes keep interrupt mode; its last two writes
    // tell whether it handed the port back.
    serviceWroteControl_ = true;
    handedBack_ = value == 16 && previous == 0;
  } else if (value == 16 && previous == 0) {
    // The port is handed to the interrupt service.
    interruptMode_ = true;
    Resync();
    return;
  } else if (interruptMode_) {
    interruptMode_ = false;
    Resync();
  }
  Strobe(previous, value);
}

// Each sequence acts on the rising edge of its strobe within its own pair of
// control values.
void SimulatedBox::Strobe(uint8_t previous, uint8_t value) {
  if (value == 31 && previous == 30) {
    Latch(dataOut_);
  } else if (value == 29 && previous == 28) {
    SerialClockIn();
  } else if (value == 61 && previous == 60) {
    SerialClockOut();
  } else if (value == 23 && previous == 22) {
    const uint8_t old = select_;
    select_ = dataOut_;
    // Bit 3 pulsed low and back loads the coil registers into the drivers.
    if ((old & 8) == 0 && (select_ & 8) != 0) {
      // A coil's low and high byte make its 16-bit value, two's complement.
      auto coil = [this](int reg) {
        return static_cast<int32_t>(static_cast<int16_t>(
            coilRegs_[reg] | (static_cast<uint16_t>(coilRegs_[reg + 1]) << 8)));
      };
      ApplyField(0, coil(0), coil(2));
      ApplyField(1, coil(4), coil(6));
    }
  } else if (value == 21 && previous == 20) {
    coilRegs_[select_ & 7] = dataOut_;
  }
}

void SimulatedBox::Latch(uint8_t value) {
  const uint8_t old = output_;
  output_ = value;
  const bool wasPowered = (old & 2) != 0;
  const bool powered = (value & 2) != 0;
  if (wasPowered && !powered) ResetConverters();
  // The converters start converting together when they come out of reset or
  // DSYNC returns high; that instant is the origin of every conversion.
  const bool wasRunning = (old & 6) == 6;
  if (!wasRunning && Running()) {
    phaseStart_ = Now();
    serialPhase_ = SerialPhase::Instruction;
    serialBits_ = 0;
  }
  if ((value & 8) == 0) ehtTripped_ = false;
  // At the port level the service latches at every interrupt; only a change
  // of whether the converters run moves their conversions.
  if (!portLevel_ || wasRunning != Running()) Resync();
}

void SimulatedBox::ResetConverters() {
  for (auto& c : conv_) {
    c.command = kPowerUpCommand;
    c.regs.fill(0);
  }
  serialPhase_ = SerialPhase::Instruction;
  serialBits_ = 0;
  instr_.fill(0);
}

// One clock with the port driving: every converter takes the bit on its own
// data line, instruction byte first, then the data bytes, MSB first.
void SimulatedBox::SerialClockIn() {
  if (!Running()) return;
  if (serialPhase_ == SerialPhase::Instruction && serialBits_ == 0) {
    transferFaults_ = 0;
    readingData_ = false;
  }
  if ((output_ & 1) != 0) {
    TransferFault(PortFault::ConvertersDrive, "data clocked in with output register " +
                                                  std::to_string(output_) +
                                                  ": the converters drive the data lines");
  }
  for (int j = 0; j < 8; ++j) {
    const uint8_t bit = (dataOut_ >> j) & 1;
    if (serialPhase_ == SerialPhase::Instruction) {
      instr_[j] = static_cast<uint8_t>((instr_[j] << 1) | bit);
    } else if (serialPhase_ == SerialPhase::WriteData) {
      inByte_[j] = static_cast<uint8_t>((inByte_[j] << 1) | bit);
    }
  }
  if (serialPhase_ == SerialPhase::ReadData) return;
  ++serialBits_;
  if (serialPhase_ == SerialPhase::Instruction) {
    if (serialBits_ < 8) return;
    InstructionTaken(instr_[0]);
    return;
  }
  if (serialBits_ % 8 == 0) {
    const int address = (serialAddress_ + serialBits_ / 8 - 1) & 15;
    for (int j = 0; j < 8; ++j) StoreCommand(conv_[j], address, inByte_[j]);
  }
  if (serialBits_ >= serialTotal_) {
    serialPhase_ = SerialPhase::Instruction;
    serialBits_ = 0;
    // A new command restarts the conversions (and may change their rate).
    phaseStart_ = Now();
    Resync();
  }
}

// The eighth bit of an instruction is in: the converters set up its
// transfer, and a read takes its snapshot.
void SimulatedBox::InstructionTaken(uint8_t instruction) {
  serialTotal_ = (((instruction >> 5) & 3) + 1) * 8;
  serialAddress_ = instruction & 15;
  serialBits_ = 0;
  if (inInterrupt_ && instruction != kReadDataInstruction) {
    Fault(PortFault::Instruction, "the service sent instruction " + std::to_string(instruction) +
                                      ", not " + std::to_string(kReadDataInstruction) +
                                      " (read the data register)");
  }
  if ((instruction & 0x80) == 0) {
    serialPhase_ = SerialPhase::WriteData;
    return;
  }
  serialPhase_ = SerialPhase::ReadData;
  const double t = Now();
  // Bytes 0-2 are the data register.
  readingData_ = serialAddress_ < 3;
  if (readingData_) {
    readConversion_ = ConversionIndex(t);
    if (!inInterrupt_ && DataReadyHigh(t)) {
      TransferFault(PortFault::LateRead,
                    "data register read at " + std::to_string(t) + " s, data-ready inactive");
    }
  }
  Snapshot(t, portLevel_ && readingData_);
}

// One clock with the converters driving: each presents its next bit.
void SimulatedBox::SerialClockOut() {
  if (serialPhase_ != SerialPhase::ReadData) return;
  if ((output_ & 1) == 0) {
    TransferFault(PortFault::PortDrives, "read clock with output register " +
                                             std::to_string(output_) +
                                             ": the converters do not drive the data lines");
  }
  if (readingData_ && !inInterrupt_ && ConversionIndex(Now()) != readConversion_) {
    TransferFault(PortFault::LateRead,
                  "data register read-out ran on into the next conversion at " +
                      std::to_string(Now()) + " s");
  }
  const int byteIndex = serialBits_ / 8;
  const int bitInByte = 7 - serialBits_ % 8;
  const int address = (serialAddress_ + byteIndex) & 15;
  uint8_t lines = 0;
  for (int j = 0; j < 8; ++j) {
    lines |= static_cast<uint8_t>(((snapshot_[j][address] >> bitInByte) & 1) << j);
  }
  presented_ = lines;
  if (++serialBits_ >= serialTotal_) {
    serialPhase_ = SerialPhase::Instruction;
    serialBits_ = 0;
  }
}

// Register file as the serial line addresses it: 0-2 the data output
// register (MSB first), 4-7 the command register (byte 3 first), 8-15 the
// calibration registers.
void SimulatedBox::StoreCommand(Converter& c, int address, uint8_t byte) {
  if (address >= 4 && address <= 7) {
    const int shift = (7 - address) * 8;
    c.command = (c.command & ~(0xFFu << shift)) | (static_cast<uint32_t>(byte) << shift);
    if (address == 7 && (c.command & kModeMask) == kSelfCalibration) {
      // The self-calibration runs and the converter returns to normal mode.
      c.command &= ~kModeMask;
    }
  } else if (address >= 8) {
    c.regs[static_cast<size_t>(address)] = byte;
  }
}

void SimulatedBox::Snapshot(double t, bool conversion) {
  const bool ready = inInterrupt_ || !DataReadyHigh(t);
  std::array<int32_t, 8> words{};
  if (conversion) {
    std::array<double, 8> volts;
    volts[0] = Volts(1, t);
    for (size_t c = 1; c < 8; ++c) volts[c] = SteadyVolts(static_cast<int>(c) + 1);
    Convert(words.data(), 1, volts, rng_);
  }
  for (int j = 0; j < 8; ++j) {
    auto& out = snapshot_[static_cast<size_t>(j)];
    out = conv_[static_cast<size_t>(j)].regs;
    uint32_t command = conv_[static_cast<size_t>(j)].command & ~kDataReadyBit;
    if (ready) command |= kDataReadyBit;
    if (badReadback_ == j + 1) command ^= kBadReadbackBit;
    for (size_t b = 0; b < 4; ++b) out[4 + b] = static_cast<uint8_t>(command >> ((3 - b) * 8));
    const uint32_t word =
        conversion ? static_cast<uint32_t>(words[static_cast<size_t>(j)])
                   : static_cast<uint32_t>(Word(j + 1, Volts(j + 1, t) + 0.0002 * Gaussian()));
    for (int b = 0; b < 3; ++b)
      out[static_cast<size_t>(b)] = static_cast<uint8_t>(word >> ((2 - b) * 8));
  }
}

// ---------------------------------------------------------------- timing

double SimulatedBox::ConversionPeriodSeconds() const {
  const int dr = std::max(static_cast<int>(conv_[0].command & 0x1FFF), kMinDecimation);
  return dr / 312.5e3 / rateFactor_;
}

double SimulatedBox::InterruptIntervalSeconds() const {
  return ConversionPeriodSeconds() / (tooFast_ ? kTooFastFactor : 1);
}

bool SimulatedBox::DataReadyHigh(double t) const {
  if (!Running()) return true;
  const double cycles = (t - phaseStart_) / ConversionPeriodSeconds();
  return cycles - std::floor(cycles) >= kReadyLowFraction;
}

bool SimulatedBox::ServiceActive() const {
  return Ready() && interruptMode_ && Running() && !stopService_ && n_ > 0 && shared_.size() > 7 &&
         shared_[7] != 0;
}

void SimulatedBox::ServeTo(double now) {
  // Most calls come while the service is armed, before the next conversion
  // has ended. Every change of what the service depends on disarms it, so
  // an armed service is still active and nothing is due before nextDue_.
  if (now < nextDue_ || inInterrupt_) return;
  ServeDue(now);
  nextDue_ = armed_ ? phaseStart_ + static_cast<double>(nextK_) * intervalSeconds_
                    : -std::numeric_limits<double>::infinity();
}

// The interrupts are due from the first conversion after the moment the
// service became active; while it is not, that moment moves on with time.
void SimulatedBox::Arm() {
  if (armed_) return;
  intervalSeconds_ = InterruptIntervalSeconds();
  nextK_ = static_cast<int64_t>(std::floor((armTime_ - phaseStart_) / intervalSeconds_)) + 1;
  armed_ = true;
}

void SimulatedBox::Disarm(double now) {
  armed_ = false;
  armTime_ = now;
}

void SimulatedBox::ServeDue(double now) {
  if (portLevel_) {
    RaiseDue(now);
    return;
  }
  if (!ServiceActive()) {
    Disarm(now);
    return;
  }
  Arm();
  // Most calls come before the next conversion has ended.
  if (phaseStart_ + static_cast<double>(nextK_) * intervalSeconds_ > now) return;
  if (SteadyFreeRun()) {
    ServeSteady(now);
    return;
  }
  // Within one call nothing the status inputs and converters 2-8 read can
  // change (the station's clock stands still while the box serves).
  std::array<double, 8> volts;
  for (size_t c = 1; c < 8; ++c) volts[c] = SteadyVolts(static_cast<int>(c) + 1);
  const uint8_t normal = NormalByte();
  for (;;) {
    const double t = phaseStart_ + static_cast<double>(nextK_) * intervalSeconds_;
    if (t > now) break;
    ++nextK_;
    ServeOne(t, volts, normal);
    // Of what keeps the service active, an interrupt changes word 8 alone.
    if (shared_[7] == 0) {
      armed_ = false;
      break;
    }
  }
}

// ---------------------------------------------------------------- port level

void SimulatedBox::SetPortLevel(bool on) {
  Catch();
  portLevel_ = on;
  interruptMode_ = false;
  Resync();
}

void SimulatedBox::OnInterruptLine(std::function<void()> raise) {
  Catch();
  raise_ = std::move(raise);
  Resync();
}

bool SimulatedBox::LineActive() const {
  return interruptMode_ && (control_ & 16) != 0 && Running() && !stopService_ && raise_ != nullptr;
}

int64_t SimulatedBox::ConversionIndex(double t) const {
  return static_cast<int64_t>(std::floor((t - phaseStart_) / ConversionPeriodSeconds()));
}

// The conversions due by `now` raise the line one by one, at their times. A
// service that changes what the line depends on (a latch that stops the
// converters, a command that restarts them) disarms it; it is armed again
// from that moment.
void SimulatedBox::RaiseDue(double now) {
  for (;;) {
    if (!LineActive()) {
      Disarm(now);
      return;
    }
    Arm();
    const double t = phaseStart_ + static_cast<double>(nextK_) * intervalSeconds_;
    if (t > now) return;
    ++nextK_;
    Raise(t);
  }
}

void SimulatedBox::Raise(double t) {
  ++raised_;
  const uint8_t outputBefore = output_;
  inInterrupt_ = true;
  interruptTime_ = t;
  serviceWroteControl_ = false;
  handedBack_ = false;
  raise_();
  if (serviceWroteControl_) ServiceEnded(outputBefore);
  inInterrupt_ = false;
}

// What the service leaves behind, against what the program and the box's
// protocol allow.
void SimulatedBox::ServiceEnded(uint8_t outputBefore) {
  const std::string at = " at " + std::to_string(interruptTime_) + " s";
  if (((output_ ^ outputBefore) & 0xFE) != 0) {
    Fault(PortFault::ControlLatch, "the service latched " + std::to_string(output_) + " over " +
                                       std::to_string(outputBefore) + at);
  }
  if ((select_ & kDriveFixedBits) != kDriveFixedValue) {
    Fault(PortFault::MotorDrive,
          "the service left the select register at " + std::to_string(select_) + at);
  }
  if (serialPhase_ != SerialPhase::Instruction || serialBits_ != 0) {
    Fault(PortFault::Unfinished, "the service left a serial transfer unfinished" + at);
  }
  if (!handedBack_) {
    Fault(PortFault::Handback, "the service left control " + std::to_string(control_) +
                                   " without handing the port back (0, 16)" + at);
    interruptMode_ = false;
    Resync();
  }
}

void SimulatedBox::Fault(PortFault kind, const std::string& what) {
  ++faults_[static_cast<size_t>(kind)];
  ++faultTotal_;
  if (faultNotes_.size() < kFaultNotesKept) faultNotes_.push_back(what);
}

void SimulatedBox::TransferFault(PortFault kind, const std::string& what) {
  const uint32_t bit = 1u << static_cast<unsigned>(kind);
  if ((transferFaults_ & bit) != 0) return;
  transferFaults_ |= bit;
  Fault(kind, what);
}

void SimulatedBox::ClearProtocolFaults() {
  faults_.fill(0);
  faultTotal_ = 0;
  faultNotes_.clear();
}

// The ring slot of the pointer, static_cast<size_t>(pointer) % n, counted on
// from the last one when the pointer has moved on by one (a division fewer
// at each interrupt).
size_t SimulatedBox::SlotOf(int32_t pointer) {
  const size_t n = static_cast<size_t>(n_);
  if (pointer > 0 && pointer - 1 == slotPointer_) {
    if (++slot_ == n) slot_ = 0;
  } else {
    slot_ = static_cast<size_t>(pointer) % n;
  }
  slotPointer_ = pointer;
  return slot_;
}

void SimulatedBox::ServeOne(double t, std::array<double, 8>& volts, uint8_t normal) {
  hwCounter_ = Wrapped(hwCounter_, 1);
  if (loseInterrupts_ && hwCounter_ % kLostEvery == 0) {
    intOverlap_ = Wrapped(intOverlap_, 1);
    return;
  }
  const size_t n = static_cast<size_t>(n_);
  const size_t slot = SlotOf(ringPointer_);
  ApplyField(0, shared_[n + slot], shared_[2 * n + slot]);
  ApplyField(1, shared_[3 * n + slot], shared_[4 * n + slot]);
  volts[0] = Volts(1, t);
  Convert(InputSlot(slot), n, volts, rng_);
  shared_[12] = Wrapped(shared_[12], 1);
  shared_[14] = FlagByte();
  shared_[17] = normal;
  int32_t& remaining = shared_[7];
  if (remaining > 0) {
    --remaining;
  } else if (remaining < 0) {
    // Endless runs count down too, so the program can measure the rate.
    remaining = EndlessCountAfter(remaining, 1);
  }
  ringPointer_ = Wrapped(ringPointer_, 1);
  intCount_ = Wrapped(intCount_, 1);
  ++served_;
}

// The eight converters' words for the given volts plus their noise, `stride`
// words apart (one slot of the input rings, or a read-out's eight words);
// the noise is drawn in converter order. With SSE2 two converters go through
// each step together; every step is the same operation as WordOf's, lane by
// lane, so the words are the same.
inline void SimulatedBox::Convert(int32_t* out, size_t stride, const std::array<double, 8>& volts,
                                  uint64_t& rng) {
#if defined(__SSE2__)
  if (portable_) {
    ConvertPortably(out, stride, volts, rng);
    return;
  }
  const __m128d normalScale = _mm_set1_pd(kNormalScale);
  const __m128d counts = _mm_set1_pd(16777220.0);
  const __m128d low = _mm_set1_pd(kWordLow), high = _mm_set1_pd(kWordHigh);
#pragma GCC unroll 4
  for (size_t c = 0; c < 8; c += 2) {
    const int32_t first = CentredSum(SplitMix(rng));
    const int32_t second = CentredSum(SplitMix(rng));
    const __m128d normal =
        _mm_mul_pd(_mm_cvtepi32_pd(_mm_setr_epi32(first, second, 0, 0)), normalScale);
    const __m128d noise = _mm_mul_pd(normal, _mm_loadu_pd(&kNoise[c]));
    const __m128d input =
        _mm_sub_pd(_mm_add_pd(_mm_loadu_pd(&volts[c]), noise), _mm_loadu_pd(&offset_[c]));
    const __m128d w = _mm_div_pd(_mm_mul_pd(input, counts), _mm_loadu_pd(&scale_[c]));
    // A converter with no scale reads 0, as WordOf gives.
    const __m128i words =
        _mm_and_si128(_mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(w, low), high)),
                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&scaled_[c])));
    out[c * stride] = _mm_cvtsi128_si32(words);
    out[(c + 1) * stride] = _mm_cvtsi128_si32(_mm_srli_si128(words, 4));
  }
#else
  ConvertPortably(out, stride, volts, rng);
#endif
}

// The same words one converter at a time, in plain arithmetic.
void SimulatedBox::ConvertPortably(int32_t* out, size_t stride, const std::array<double, 8>& volts,
                                   uint64_t& rng) {
  for (size_t c = 0; c < 8; ++c) {
    const double noise = NormalDraw(rng) * kNoise[c];
    out[c * stride] = WordOf(volts[c] + noise, offset_[c], scale_[c]);
  }
}

void SimulatedBox::ConvertSlots(int64_t count, const std::array<double, 8>& volts) {
  const size_t n = static_cast<size_t>(n_);
  if (n == 0 || shared_.empty()) return;
  size_t slot = 0;
  for (int64_t k = 0; k < count; ++k) {
    Convert(InputSlot(slot), n, volts, rng_);
    if (++slot == n) slot = 0;
  }
}

int64_t SimulatedBox::LastDue(double now) const {
  auto at = [this](int64_t k) { return phaseStart_ + static_cast<double>(k) * intervalSeconds_; };
  int64_t k = nextK_ - 1;
  const double estimate = std::floor((now - phaseStart_) / intervalSeconds_);
  if (estimate > static_cast<double>(k) && estimate < 1e15) k = static_cast<int64_t>(estimate);
  // The quotient may be one out either way; the times themselves decide, as
  // in the one-by-one loop (they never decrease with the index).
  while (at(k + 1) <= now) ++k;
  while (k >= nextK_ && at(k) > now) --k;
  return k;
}

bool SimulatedBox::SteadyFreeRun() {
  // With rings shorter than the header the status words the service writes
  // would lie in the output rings.
  return bulk_ && shared_[7] < 0 && !loseInterrupts_ && n_ > kLastServiceWord &&
         OutputRingsUniform();
}

bool SimulatedBox::OutputRingsUniform() {
  if (!ringsChecked_) {
    const size_t n = static_cast<size_t>(n_);
    ringsUniform_ = true;
    for (size_t ring = 1; ring <= 4 && ringsUniform_; ++ring) {
      const auto first = shared_.begin() + static_cast<std::ptrdiff_t>(ring * n);
      const int32_t value = *first;
      ringsUniform_ = std::all_of(first, first + static_cast<std::ptrdiff_t>(n),
                                  [value](int32_t x) { return x == value; });
    }
    ringsChecked_ = true;
  }
  return ringsUniform_;
}

// The interrupts due by `now` in a steady free run, as ServeOne would serve
// them. Every slot drives the same field, so only the first interrupt can
// move a motor; after it the flags, the status inputs and the volts of
// converters 2-8 stay as they are for the rest of this call, and converter 1
// changes only when the sun's second does (SunFactor reads the station's
// clock, which does not move within the call).
void SimulatedBox::ServeSteady(double now) {
  const int64_t last = LastDue(now);
  if (last < nextK_) return;
  const size_t n = static_cast<size_t>(n_);
  ApplyField(0, shared_[n], shared_[2 * n]);
  ApplyField(1, shared_[3 * n], shared_[4 * n]);
  const int64_t due = last - nextK_ + 1;
  if (due > n_) SkipSteady(due - n_);

  std::array<double, 8> volts;
  const double first = phaseStart_ + static_cast<double>(nextK_) * intervalSeconds_;
  for (size_t c = 0; c < 8; ++c) volts[c] = Volts(static_cast<int>(c) + 1, first);
  const bool followsSun = EHTOn() && light_ == Light::SunSky;
  // The ring pointer's slot moves on by one, except where the pointer wraps
  // round (to the most negative value, and from -1 to 0).
  int32_t pointer = ringPointer_;
  size_t slot = static_cast<size_t>(pointer) % n;
  uint64_t rng = rng_;
  for (int64_t k = nextK_; k <= last; ++k) {
    const double t = phaseStart_ + static_cast<double>(k) * intervalSeconds_;
    if (followsSun && !(t >= sunSecond_ && t < sunSecond_ + 1)) volts[0] = Volts(1, t);
    Convert(InputSlot(slot), n, volts, rng);
    pointer = Wrapped(pointer, 1);
    if (pointer == 0 || pointer == std::numeric_limits<int32_t>::min()) {
      slot = static_cast<size_t>(pointer) % n;
    } else if (++slot == n) {
      slot = 0;
    }
  }
  ringPointer_ = pointer;
  rng_ = rng;
  const int64_t served = last - nextK_ + 1;
  nextK_ = last + 1;
  hwCounter_ = Wrapped(hwCounter_, served);
  intCount_ = Wrapped(intCount_, served);
  served_ += served;
  shared_[12] = Wrapped(shared_[12], served);
  shared_[7] = EndlessCountAfter(shared_[7], served);
  shared_[14] = FlagByte();
  shared_[17] = NormalByte();
}

// Counts `count` interrupts of a steady free run without filling their
// slots: the ring entries they would write are all overwritten by the
// RingLength interrupts served after them, and words 15 and 18 by the last.
// What else they would have changed is brought to the same state: the
// counters, the noise generator, and the cached sun of converter 1, which
// would now hold the last skipped second, read at this call's clock, unless
// every skipped interrupt fell in the second already cached.
void SimulatedBox::SkipSteady(int64_t count) {
  if (EHTOn() && light_ == Light::SunSky) {
    const double first = phaseStart_ + static_cast<double>(nextK_) * intervalSeconds_;
    const double last = phaseStart_ + static_cast<double>(nextK_ + count - 1) * intervalSeconds_;
    if (std::floor(first) != sunSecond_ || std::floor(last) != sunSecond_) {
      sunSecond_ = std::numeric_limits<double>::quiet_NaN();
      SunFactor(last);
    }
  }
  nextK_ += count;
  hwCounter_ = Wrapped(hwCounter_, count);
  shared_[12] = Wrapped(shared_[12], count);
  shared_[7] = EndlessCountAfter(shared_[7], count);
  ringPointer_ = Wrapped(ringPointer_, count);
  intCount_ = Wrapped(intCount_, count);
  served_ += count;
  skipped_ += count;
  rng_ += static_cast<uint64_t>(count) * kDrawsPerInterrupt * kSplitMixGamma;
}

// ---------------------------------------------------------------- motors

// The rotor settles at the field's electrical phase by the short way round.
// The box's sine coil is wired so that a value below the offset is a
// positive sine: the program's GratRot -1 then turns the motor forwards.
void SimulatedBox::ApplyNewField(int motor, int32_t sine, int32_t cosine) {
  Motor& m = motors_[static_cast<size_t>(motor)];
  const double offset = config_.settings.MotorOffset;
  const double s = -(sine - offset);
  const double c = cosine - offset;
  if (std::abs(s) < 16 && std::abs(c) < 16) return;  // coils unpowered
  m.fieldKnown = true;
  m.sine = sine;
  m.cosine = cosine;
  // A move or a scan goes round the same coil pairs again and again, and a
  // scan made again takes the rotor through the same steps.
  auto step = [&] {
    auto phase = [s, c] { return std::atan2(s, c) / kTwoPi; };
    const double field = memos_ ? phaseMemo_.Get(motor, sine, cosine, phase) : phase();
    double d = field - (m.pos - std::floor(m.pos));
    d -= std::floor(d + 0.5);  // now in [-0.5, 0.5)
    // A field opposite the rotor has no net torque.
    if (d <= -0.5 + 1e-9) return m.pos;
    return std::clamp(m.pos + d, travelLow_[static_cast<size_t>(motor)], travelHigh_);
  };
  m.pos = memos_ ? stepMemo_[static_cast<size_t>(motor)].Get({Bits(m.pos), sine, cosine}, step)
                 : step();
}

bool SimulatedBox::Coarse(int motor) const {
  return !hideCoarse_[static_cast<size_t>(motor)] &&
         motors_[static_cast<size_t>(motor)].pos < coarseEdge_[static_cast<size_t>(motor)];
}

bool SimulatedBox::FineWorkedOut(size_t g) const {
  double u = std::fmod(motors_[g].pos - fineEdge_[g], rev_);
  if (u < 0) u += rev_;
  return u >= rev_ - fineWidth_;
}

// The flag is active over [Pf - R/5, Pf) + m R. Once worked out at a
// position, it holds over the stretch between the edges either side of it;
// the stretch kept stops short of each edge by far more than the rounding of
// FineWorkedOut, so at any position inside it FineWorkedOut gives the same.
bool SimulatedBox::Fine(int motor) {
  const size_t g = static_cast<size_t>(motor);
  if (hideFine_[g]) return false;
  const double pos = motors_[g].pos;
  FineSpan& span = fineSpan_[g];
  if (memos_ && span.low < pos && pos < span.high) return span.active;
  const bool active = FineWorkedOut(g);
  if (!memos_) return active;
  const double edge = fineEdge_[g] + std::floor((pos - fineEdge_[g]) / rev_) * rev_;
  const double windowStart = edge + rev_ - fineWidth_;
  const double margin = 1e-9 * (1.0 + std::fabs(pos) + std::fabs(fineEdge_[g]) + std::fabs(rev_));
  span = {};
  if (edge <= pos && pos < windowStart && !active) {
    span = {edge + margin, windowStart - margin, false};
  } else if (windowStart <= pos && pos < edge + rev_ && active) {
    span = {windowStart + margin, edge + rev_ - margin, true};
  }
  return active;
}

uint8_t SimulatedBox::FlagByte() {
  // Worked out again only when a rotor has moved or a flag was hidden.
  if (motors_[0].pos == flagPos_[0] && motors_[1].pos == flagPos_[1]) return flagByte_;
  flagPos_ = {motors_[0].pos, motors_[1].pos};
  uint8_t& r = flagByte_;
  r = 0;
  if (!Coarse(0)) r |= 32;
  if (Fine(0)) r |= 128;
  if (!Coarse(1)) r |= 8;
  if (!Fine(1)) r |= 16;
  return r;
}

uint8_t SimulatedBox::NormalByte() const {
  uint8_t r = 0;
  if (!EHTOn()) r |= 128;
  if (mains_ && mains_()) r |= 32;
  if (rain_) r |= 16;
  return r;
}

double SimulatedBox::GratingAngle(int grating) const {
  return motors_[static_cast<size_t>(Index(grating))].pos * kTwoPi / k_;
}

void SimulatedBox::SetGratingAngle(int grating, double theta) {
  Motor& m = motors_[static_cast<size_t>(Index(grating))];
  m.pos = theta * k_ / kTwoPi;
  m.fieldKnown = false;
}

bool SimulatedBox::EHTOn() const { return (output_ & 8) != 0 && !ehtTripped_; }

// ---------------------------------------------------------------- signals

double SimulatedBox::Gaussian() { return NormalDraw(rng_); }

double SimulatedBox::SunFactor(double t) {
  // The second cached holds t when floor(t) is that second (a NaN second
  // holds nothing).
  if (t >= sunSecond_ && t < sunSecond_ + 1) return sunFactor_;
  const double second = std::floor(t);
  if (second != sunSecond_) {
    sunSecond_ = second;
    sunFactor_ = 0;
    sunPath_ = SunPath{};
    if (localClock_) {
      const ClockReading r = localClock_();
      const DateRecord date{r.year, r.month, r.day};
      const TimeRecord time{r.hour, r.minute, r.second, 0};
      float zenith = 90;
      float azimuth = 0;
      SunPosition(config_.settings, date, time, zenith, azimuth);
      const double elevation = 90.0 - zenith;
      if (elevation > 0) {
        sunFactor_ = std::sin(elevation * kTwoPi / 360.0);
        sunPath_ = SunPathAt(zenith);
      }
    }
  }
  return sunFactor_;
}

double SimulatedBox::InputVolts(int converter, double now) { return Volts(converter, now); }

double SimulatedBox::Volts(int converter, double t) {
  switch (converter) {
    case 1: {
      if (!EHTOn()) return 0.0005;
      const double sun = light_ == Light::SunSky ? SunFactor(t) : 0.0;
      const double pos = motors_[0].pos;
      if (pos != lightPos_ || sun != lightSun_ || light_ != lightSource_) {
        lightPos_ = pos;
        lightSun_ = sun;
        lightSource_ = light_;
        double light = 0;
        if (light_ == Light::SunSky) {
          auto worked = [this, pos] { return LightAt(pos, Light::SunSky); };
          const PositionLight at = memos_ ? sunMemo_.Get(Bits(pos), worked) : worked();
          light = SolarSkyVolts(at.sky, sunPath_);
        } else if (light_ == Light::Lamp) {
          auto worked = [this, pos] { return LightAt(pos, Light::Lamp); };
          light = (memos_ ? lampMemo_.Get(Bits(pos), worked) : worked()).lamp;
        }
        lightVolts_ = light;
      }
      const double light = lightVolts_;
      return 0.010 + light;
    }
    default:
      return SteadyVolts(converter);
  }
}

SimulatedBox::PositionLight SimulatedBox::LightAt(double pos, Light source) const {
  const ModeSettings& s = config_.settings;
  const double theta = pos * kTwoPi / k_;
  const double lambda = std::sin(theta / s.Alpha1) / s.GratScale1 - s.WError;
  PositionLight at;
  if (source == Light::SunSky) {
    at.sky = SolarSkyAt(config_.sky, lambda);
  } else {
    const double x = (lambda - 700.0) / 300.0;
    at.lamp = 2.5 * std::exp(-x * x) * Logistic((lambda - 250.0) / 10.0);
  }
  return at;
}

// Converters 2-8: the EHT monitor, the diode, the temperature and the
// spares, which do not change with time.
inline double SimulatedBox::SteadyVolts(int converter) const {
  const ModeSettings& s = config_.settings;
  switch (converter) {
    case 2:
      return (EHTOn() ? kEhtVolts : 0.0) / (s.EHTDivision != 0 ? s.EHTDivision : 1.0f);
    case 3:
      return 0.350;
    case 4:
      return (25.0 - s.TempOffset) / 100.0;
    default:
      return 0.002;
  }
}

int32_t SimulatedBox::Word(int converter, double volts) const {
  const size_t c = static_cast<size_t>(Index8(converter));
  return WordOf(volts, offset_[c], scale_[c]);
}

// ---------------------------------------------------------------- faults

void SimulatedBox::SetLight(Light light) {
  Catch();
  light_ = light;
}

void SimulatedBox::TripEHT() {
  Catch();
  ehtTripped_ = true;
}

void SimulatedBox::SetRain(bool on) {
  Catch();
  rain_ = on;
}

void SimulatedBox::SetRateFactor(double factor) {
  Catch();
  rateFactor_ = factor > 0 ? factor : 1;
  phaseStart_ = now_();
  Resync();
}

void SimulatedBox::ServiceTooFast(bool on) {
  Catch();
  tooFast_ = on;
  phaseStart_ = now_();
  Resync();
}

void SimulatedBox::HideCoarseFlag(int grating) {
  Catch();
  hideCoarse_[static_cast<size_t>(Index(grating))] = true;
  flagPos_.fill(std::numeric_limits<double>::quiet_NaN());
}

void SimulatedBox::HideFineFlag(int grating) {
  Catch();
  hideFine_[static_cast<size_t>(Index(grating))] = true;
  flagPos_.fill(std::numeric_limits<double>::quiet_NaN());
}

void SimulatedBox::LoseInterrupts(bool on) {
  Catch();
  loseInterrupts_ = on;
}

void SimulatedBox::StopService(bool on) {
  Catch();
  stopService_ = on;
  Resync();
}

}  // namespace uv
