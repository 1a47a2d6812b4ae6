#include "sim/SimulatedBox.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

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

// Mode field (bits 21-23) of the command register; 1 is self-calibration.
constexpr uint32_t kModeMask = 7u << 21;
constexpr uint32_t kSelfCalibration = 1u << 21;
constexpr uint32_t kDataReadyBit = 1u << 24;
constexpr uint32_t kBadReadbackBit = 1u << 10;

uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double Uniform(uint64_t& state) {
  return static_cast<double>(SplitMix(state) >> 11) * (1.0 / 9007199254740992.0);
}

double Logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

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
    if (!open_) shared_.assign(static_cast<size_t>(13) * static_cast<size_t>(std::max(n_, 0)), 0);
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
  ringLength = zeroRing_ ? 0 : n_;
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
  if (index == 7) Resync();
}

int32_t SimulatedBox::WriteTable(const int32_t* table, int32_t first, int32_t last) {
  Catch();
  if (!open_ || table == nullptr) return 0;
  first = std::max(first, 1);
  last = std::min(last, static_cast<int32_t>(shared_.size()));
  if (last < first) return 0;
  std::copy(table + (first - 1), table + last, shared_.begin() + (first - 1));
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
  const int offset = ioAddress - config_.portAddress;
  switch (offset) {
    case 0:
      // With the port's lines switched to input (control bit 5) the
      // converters drive them when the serial direction bit is set; with
      // nobody driving they float high.
      if ((control_ & 0x20) != 0) return (output_ & 1) != 0 ? presented_ : 0xFF;
      return dataOut_;
    case 1: {
      uint8_t r = (select_ & 64) != 0 ? NormalByte() : FlagByte();
      if (DataReadyHigh(t)) r |= 64;
      return r;
    }
    case 2:
      return control_;
    default:
      return 0xFF;
  }
}

void SimulatedBox::WritePort(int16_t& ioAddress, int16_t value) {
  Catch();
  if (!Ready()) return;
  const int offset = ioAddress - config_.portAddress;
  const uint8_t byte = static_cast<uint8_t>(value & 0xFF);
  if (offset == 0) {
    dataOut_ = byte;
  } else if (offset == 2) {
    Control(byte);
  }
}

// The box's side of the control lines. Each sequence acts on the rising
// edge of its strobe within its own pair of control values.
void SimulatedBox::Control(uint8_t value) {
  const uint8_t previous = control_;
  control_ = value;
  if (value == 16 && previous == 0) {
    // The port is handed to the interrupt service.
    interruptMode_ = true;
    Resync();
    return;
  }
  if (interruptMode_) {
    interruptMode_ = false;
    Resync();
  }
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
      auto coil = [this](int reg) {
        return static_cast<int32_t>(coilRegs_[reg]) | (static_cast<int32_t>(coilRegs_[reg + 1]) << 8);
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
    phaseStart_ = now_();
    serialPhase_ = SerialPhase::Instruction;
    serialBits_ = 0;
  }
  if ((value & 8) == 0) ehtTripped_ = false;
  Resync();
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
    const uint8_t instruction = instr_[0];
    serialTotal_ = (((instruction >> 5) & 3) + 1) * 8;
    serialAddress_ = instruction & 15;
    serialBits_ = 0;
    if ((instruction & 0x80) != 0) {
      serialPhase_ = SerialPhase::ReadData;
      Snapshot(now_());
    } else {
      serialPhase_ = SerialPhase::WriteData;
    }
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
    phaseStart_ = now_();
    Resync();
  }
}

// One clock with the converters driving: each presents its next bit.
void SimulatedBox::SerialClockOut() {
  if (serialPhase_ != SerialPhase::ReadData) return;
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

void SimulatedBox::Snapshot(double t) {
  const bool ready = !DataReadyHigh(t);
  for (int j = 0; j < 8; ++j) {
    auto& out = snapshot_[static_cast<size_t>(j)];
    out = conv_[static_cast<size_t>(j)].regs;
    uint32_t command = conv_[static_cast<size_t>(j)].command & ~kDataReadyBit;
    if (ready) command |= kDataReadyBit;
    if (badReadback_ == j + 1) command ^= kBadReadbackBit;
    for (int b = 0; b < 4; ++b) out[static_cast<size_t>(4 + b)] = static_cast<uint8_t>(command >> ((3 - b) * 8));
    const uint32_t word = static_cast<uint32_t>(Word(j + 1, Volts(j + 1, t) + 0.0002 * Gaussian()));
    for (int b = 0; b < 3; ++b) out[static_cast<size_t>(b)] = static_cast<uint8_t>(word >> ((2 - b) * 8));
  }
}

// ---------------------------------------------------------------- timing

double SimulatedBox::ConversionPeriod() const {
  const int dr = std::max(static_cast<int>(conv_[0].command & 0x1FFF), kMinDecimation);
  return dr / 312.5e3 / rateFactor_;
}

double SimulatedBox::InterruptInterval() const {
  return ConversionPeriod() / (tooFast_ ? kTooFastFactor : 1);
}

bool SimulatedBox::DataReadyHigh(double t) const {
  if (!Running()) return true;
  const double cycles = (t - phaseStart_) / ConversionPeriod();
  return cycles - std::floor(cycles) >= kReadyLowFraction;
}

bool SimulatedBox::ServiceActive() const {
  return Ready() && interruptMode_ && Running() && !stopService_ && n_ > 0 && shared_.size() > 7 &&
         shared_[7] != 0;
}

void SimulatedBox::ServeTo(double now) {
  if (!ServiceActive()) {
    armed_ = false;
    armTime_ = now;
    return;
  }
  if (!armed_) {
    interval_ = InterruptInterval();
    nextK_ = static_cast<int64_t>(std::floor((armTime_ - phaseStart_) / interval_)) + 1;
    armed_ = true;
  }
  for (;;) {
    const double t = phaseStart_ + static_cast<double>(nextK_) * interval_;
    if (t > now) break;
    ++nextK_;
    ServeOne(t);
    if (!ServiceActive()) {
      armed_ = false;
      break;
    }
  }
}

void SimulatedBox::ServeOne(double t) {
  ++hwCounter_;
  if (loseInterrupts_ && hwCounter_ % kLostEvery == 0) {
    ++intOverlap_;
    return;
  }
  const size_t n = static_cast<size_t>(n_);
  const size_t slot = static_cast<size_t>(ringPointer_) % n;
  ApplyField(0, shared_[n + slot], shared_[2 * n + slot]);
  ApplyField(1, shared_[3 * n + slot], shared_[4 * n + slot]);
  for (int c = 1; c <= 8; ++c) {
    const double noise = Gaussian() * (c == 1 ? 0.0005 : (c == 2 ? 0.005 : 0.0002));
    shared_[static_cast<size_t>(4 + c) * n + slot] = Word(c, Volts(c, t) + noise);
  }
  ++shared_[12];
  shared_[14] = FlagByte();
  shared_[17] = NormalByte();
  int32_t& remaining = shared_[7];
  if (remaining > 0) {
    --remaining;
  } else if (remaining < 0) {
    // Endless runs count down too, so the program can measure the rate.
    remaining = remaining == std::numeric_limits<int32_t>::min() ? -1 : remaining - 1;
  }
  ++ringPointer_;
  ++intCount_;
  ++served_;
}

// ---------------------------------------------------------------- motors

// The rotor settles at the field's electrical phase by the short way round.
// The box's sine coil is wired so that a value below the offset is a
// positive sine: the program's GratRot -1 then turns the motor forwards.
void SimulatedBox::ApplyField(int motor, int32_t sine, int32_t cosine) {
  const double offset = config_.settings.MotorOffset;
  const double s = -(sine - offset);
  const double c = cosine - offset;
  if (std::abs(s) < 16 && std::abs(c) < 16) return;  // coils unpowered
  Motor& m = motors_[static_cast<size_t>(motor)];
  if (m.fieldKnown && m.sine == sine && m.cosine == cosine) return;
  m.fieldKnown = true;
  m.sine = sine;
  m.cosine = cosine;
  const double field = std::atan2(s, c) / kTwoPi;
  double d = field - (m.pos - std::floor(m.pos));
  d -= std::floor(d + 0.5);  // now in [-0.5, 0.5)
  if (d <= -0.5 + 1e-9) return;  // field opposite the rotor: no net torque
  m.pos = std::clamp(m.pos + d, travelLow_[static_cast<size_t>(motor)], travelHigh_);
}

bool SimulatedBox::Coarse(int motor) const {
  return !hideCoarse_[static_cast<size_t>(motor)] && motors_[static_cast<size_t>(motor)].pos < coarseEdge_[static_cast<size_t>(motor)];
}

bool SimulatedBox::Fine(int motor) const {
  const size_t g = static_cast<size_t>(motor);
  if (hideFine_[g]) return false;
  double u = std::fmod(motors_[g].pos - fineEdge_[g], rev_);
  if (u < 0) u += rev_;
  return u >= rev_ - fineWidth_;
}

uint8_t SimulatedBox::FlagByte() const {
  uint8_t r = 0;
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

double SimulatedBox::Gaussian() {
  // Sum of four 16-bit uniforms from one draw: mean 2, variance 1/3.
  const uint64_t r = SplitMix(rng_);
  double sum = 0;
  for (int i = 0; i < 4; ++i) sum += static_cast<double>((r >> (16 * i)) & 0xFFFF) / 65536.0;
  return (sum - 2.0) * 1.7320508075688772;
}

double SimulatedBox::SunFactor(double t) {
  const double second = std::floor(t);
  if (second != sunSecond_) {
    sunSecond_ = second;
    sunFactor_ = 0;
    if (localClock_) {
      const ClockReading r = localClock_();
      const DateRecord date{r.year, r.month, r.day};
      const TimeRecord time{r.hour, r.minute, r.second, 0};
      float zenith = 90;
      float azimuth = 0;
      SunPosition(config_.settings, date, time, zenith, azimuth);
      const double elevation = 90.0 - zenith;
      if (elevation > 0) sunFactor_ = std::sin(elevation * kTwoPi / 360.0);
    }
  }
  return sunFactor_;
}

double SimulatedBox::InputVolts(int converter, double now) { return Volts(converter, now); }

double SimulatedBox::Volts(int converter, double t) {
  const ModeSettings& s = config_.settings;
  switch (converter) {
    case 1: {
      if (!EHTOn()) return 0.0005;
      const double sun = light_ == Light::SunSky ? SunFactor(t) : 0.0;
      const double pos = motors_[0].pos;
      if (pos != lightPos_ || sun != lightSun_ || light_ != lightSource_) {
        lightPos_ = pos;
        lightSun_ = sun;
        lightSource_ = light_;
        const double theta = GratingAngle(1);
        const double lambda = std::sin(theta / s.Alpha1) / s.GratScale1 - s.WError;
        double light = 0;
        if (light_ == Light::SunSky) {
          // Ozone cuts the solar UV off steeply below about 300 nm.
          const double shape = std::exp(0.01 * (std::min(lambda, 400.0) - 400.0));
          light = 3.0 * sun * shape * Logistic((lambda - 310.0) / 2.5);
        } else if (light_ == Light::Lamp) {
          const double x = (lambda - 700.0) / 300.0;
          light = 2.5 * std::exp(-x * x) * Logistic((lambda - 250.0) / 10.0);
        }
        lightVolts_ = light;
      }
      const double light = lightVolts_;
      return 0.010 + light;
    }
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
  const double scale = config_.settings.ScaleChnl(converter);
  if (scale == 0) return 0;
  const double w = std::nearbyint((volts - config_.settings.OffsetChnl(converter)) * 16777220.0 / scale);
  return static_cast<int32_t>(std::clamp(w, -8388608.0, 8388607.0));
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
}

void SimulatedBox::HideFineFlag(int grating) {
  Catch();
  hideFine_[static_cast<size_t>(Index(grating))] = true;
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
