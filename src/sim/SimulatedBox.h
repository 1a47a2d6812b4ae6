// The interface box on the parallel port, simulated behind the driver
// component. It answers the program from the same register traffic the real
// box sees: the output latch, the bit-serial line to eight converters with
// their command registers, the coil-register interface and flag read used by
// homing, and the interrupt service that plays the output rings to the motors
// and fills the input rings, one interrupt per conversion.
//
// The photomultiplier (converter 1) sees the light of the source at the
// wavelength the first grating stands at: for the sun and sky, a clear sky's
// UV at the sun's zenith angle of the station's clock (sim/SolarSky.h: the
// ozone cut-off that moves to longer wavelengths as the sun sinks, Rayleigh
// scattering, the solar absorption lines); for the lamp a broad smooth
// spectrum; 10 mV of offset and the converters' noise on top.
//
// Time comes from the supplied `now` (monotonic seconds). Nothing runs on its
// own: every driver call, and ServeTo, first serves every interrupt that has
// fallen due, so the box behaves the same under a real and a virtual clock.
//
// Status register (port base + 1), as the box presents it:
//   bit 6 (64)  data-ready: 0 for the first quarter of each conversion period
//               (just after a conversion), 1 for the rest; 1 while the
//               converters are halted (logic power off or DSYNC low).
//   Normal read (select register bit 6 high):
//     bit 7 (128) EHT off, bit 5 (32) mains present, bit 4 (16) rain,
//     bit 3 (8) a spare input, always 0.
//   Flag read (select register bit 6 low):
//     bit 5 (32) 0 = coarse flag 1, bit 7 (128) 1 = fine flag 1,
//     bit 3 (8)  0 = coarse flag 2, bit 4 (16)  0 = fine flag 2.
//   Bits 0-2 always read 0.
// The interrupt service captures both bytes after each conversion read-out:
// shared word 15 (StatusByte) gets the flag read, word 18 (Status24) the
// normal read; bit 6 is 0 in both, as the capture follows the conversion.
//
// Interrupt service: while the port is in interrupt mode (control 0 then 16;
// any other control write ends it), the converters run and shared word 8 is
// not 0, every conversion raises one interrupt. It drives slot
// RingPointer mod n of the four output rings to the motor coils, writes the
// eight converter words into the same slot of the input rings, then counts
// word 13 up, captures words 15 and 18 and counts word 8 down by one - from a
// positive count towards 0, and from -1 on downwards without end (so the
// program can measure the rate from two readings of an endless run). The
// service leaves the output register and the MotorDrive byte (word 14) alone.
// Counters: HwCounter interrupts raised and IntCount interrupts served since
// the driver was opened; IntEnable word 8 when positive, -1 while endless,
// 0 when stopped; IntOverlap interrupts lost and RingPointer interrupts served
// since the last table setup (a WriteTable that covers word 8). The counters
// and word 13 wrap round at 32 bits; word 8 goes from its most negative value
// back to -1.
//
// Steady free runs: an endless run whose four output rings each hold one
// value in every slot (the program's free run between measurements) is
// served in bulk, with the same result as one interrupt at a time. Within
// one ServeTo the first interrupt applies the field and nothing else the
// service reads can change - the motors hold, and EHT, rain, mains, the
// light and the station's clock stay as they are (a virtual clock stands
// still while the box serves; a real one moves by microseconds) - so only
// the noise and the sun's second vary from one interrupt to the next. When
// more than a ring's worth falls due at once, the ones whose slots the last
// RingLength would overwrite are counted but not worked out; the noise
// generator is moved on by the draws they would have taken, so every later
// value is the same as well. Lost interrupts, counted runs, rings that move
// the motors and rings shorter than the header (words 13-18 would lie in
// them) always go one at a time. SetBulkService(false) sends everything that
// way.
//
// Converters: the command register's low 13 bits are the decimation ratio DR
// (at least 19); they convert together every DR/312.5 ms from the moment
// logic power and DSYNC are both high or a command write ends. A write of the
// mode field "self-calibration" calibrates and reads back as normal mode
// (bit 21 clear); bit 24 of a read-back is 1 while data-ready is active. Data
// words: round((volts - OffsetChnl) * 16777220 / ScaleChnl), clamped to 24
// bits. The serial line also answers reads of the data register (0xC0).
//
// Gratings and flags (positions in motor electrical cycles, p; grating
// angle theta = p * 2 pi / K with K = GearRatio * MotorCyclesPerRev; R =
// MotorCyclesPerRev, the cycles of one motor revolution; E = round(ParkError)
// of that grating, ParkError1 or ParkError2 of the box's settings):
//   fine flag   active for p in [Pf - R/5, Pf) + m R (once per revolution),
//               with its trailing edge Pf = E + 0.5;
//   coarse flag active for p < Pc = Pf - R/10 (the low end of the travel).
// Homing parks below Pc, creeps up in 1/20-cycle steps until the coarse flag
// is off with the fine flag on, which happens at the first step at or above Pc (Pc lies R/10 inside
// a fine window, far more than a 1/20 step), then in 1/200-cycle steps until the fine flag goes
// off: at the first step p_end in [Pf, Pf + 0.005). The program then takes the angle as (E 2 pi +
// psi)/K with psi = 2 pi frac(p_end), the phase it last drove, which equals the true angle p_end 2
// pi / K exactly when floor(p_end) = E, and p_end lies in [E + 0.5, E + 0.505). Half a cycle of
// margin either way. The travel runs from Pc - 2R (a hard stop) to 1300 cycles (another); each
// grating starts at a point drawn from [Pc - R, 1000] by the seed.
//
// Motors: the field's electrical phase is atan2 of the sine and cosine coil
// values (16-bit signed: a coil register pair's low and high byte, two's
// complement) about MotorOffset, the sine coil taken negatively (the box's wiring),
// so the program's GratRot -1 turns a motor forwards and +1 backwards. The
// rotor settles at the field's phase the short way round; a field exactly
// opposite (a jump of half a cycle) leaves it where it is, a larger jump
// takes it backwards: steps are lost. Coils both within 16 of MotorOffset
// hold no torque. The power bits of the MotorDrive byte are not modelled.
//
// Port level (SetPortLevel(true)): the box is only hardware, for a driver
// that runs the interrupt service itself (driver/InterruptService.h) over
// PortLevelRead and PortLevelWrite (the offsets of driver/PortAccess.h;
// neither serves what has fallen due, so the service may call them from
// inside the interrupt line). The registers, the serial line, the coils and
// the flags behave as above; the box's own service does not run, and its
// Zelkor methods are not used for the service (the table is the driver's).
//   Interrupt line: control bit 4 is the port's IRQ enable. The program
//   hands the port over with control 0 then 16 (interrupt mode, as above);
//   from then on each conversion calls the OnInterruptLine callback, from
//   within ServeTo at the conversion's time, while bit 4 is set and the
//   converters run - whatever the table says: with word 8 at 0 the service
//   only counts it. The service runs inside that call, and every access made
//   there is the service's, at the conversion's time: its strobes (20-23,
//   28/29, 60/61 and 30/31 all have bit 4 set) keep the IRQ enabled,
//   data-ready reads active, and its closing 0 then 16 hands the port back
//   without moving the count of conversions on. A service that wrote the
//   control register but did not end with 0 then 16 ends interrupt mode.
//   Any other control write, made outside the call, is the program taking
//   the port back and ends interrupt mode, as with the box's own service.
//   The box's fault switches act on the line as on its own service, but for
//   LoseInterrupts (the line loses nothing) and SetBulkService (every
//   interrupt is served on its own).
//   Converters: a read of the data register gives the conversion's words as
//   the box's own service works them out (converter 1's light after the
//   coils were loaded, the same noise drawn in the same order), so a seed
//   gives the same table through either path. Other reads (the command
//   register's read-back) answer as above at both levels.
// Faults (PortFault), each counted with a note of the first few; the serial
// line's at both levels, once per transfer, the service's at the port level,
// once per interrupt:
//   Instruction    the service sent an instruction other than 0xC0, the read
//                  of the 3-byte data register.
//   MotorDrive     the service left the select register where no MotorDrive
//                  of the program's (72 + 16 x power) puts it: bits 0-2 and 7
//                  clear, 3 (load, idle high) and 6 (normal read) set.
//   ControlLatch   the service left the output register changed in a bit
//                  other than the serial direction (bit 0): power, DSYNC,
//                  EHT and the outputs are the program's.
//   Handback       the service wrote the control register and did not end
//                  with 0 then 16.
//   Unfinished     the service left a serial transfer unfinished.
//   ConvertersDrive  the port clocked data in (29 after 28) while the output
//                  register's bit 0 had the converters drive the data lines.
//   PortDrives     a read clock (61 after 60) while bit 0 was clear, or a
//                  read of the data lines during a read-out while control
//                  bit 5 had the port drive them.
//   LateRead       a read of the data register begun while data-ready was
//                  inactive (outside the interrupt line), or one whose clocks
//                  ran on after the next conversion began.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "config/ModeSettings.h"
#include "driver/Zelkor.h"
#include "platform/Station.h"
#include "sim/ServiceMemos.h"
#include "sim/SolarSky.h"

namespace uv {

class SimulatedBox : public Zelkor {
 public:
  enum class Light { SunSky, Lamp, Dark };

  struct Config {
    // Channel scales/offsets, motor constants, site, EHTDivision, TempOffset.
    ModeSettings settings;
    int16_t portAddress = 888;
    int16_t irq = 7;
    int32_t ringLength = 1000;
    uint64_t seed = 1;
    Light light = Light::SunSky;
    // The clear sky the sun's light comes through (sim/SolarSky.h).
    SolarSkyConfig sky;
    // Fills settings with every default of the settings file.
    static Config Defaults();
  };

  // The command register every converter holds after a logic power cycle:
  // decimation ratio 1250 (4 ms), every other field 0. It is not what the
  // program writes, so a read-back without a write fails.
  static constexpr uint32_t kPowerUpCommand = 1250;
  static constexpr double kEhtVolts = 1000.0;

  SimulatedBox(const Config& config, std::function<double()> now,
               std::function<ClockReading()> localClock, std::function<bool()> mainsPresent);

  // --- Zelkor ---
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

  // Serves every interrupt due up to the given time (seconds of `now`); at
  // the port level, raises the interrupt line for each. Inside the line it
  // does nothing: the service's accesses do not move the box's time.
  void ServeTo(double now);

  // --- sources and faults ---
  // Each takes effect at the present time: the interrupts due before it are
  // served first.
  void SetLight(Light light);
  void TripEHT();  // off until EHTEnable is latched 0 and then 1
  void SetRain(bool on);
  void FailOpen(bool on) { failOpen_ = on; }
  void FailAttach(bool on) { failAttach_ = on; }
  void ZeroRingLength(bool on) { zeroRing_ = on; }
  // Operation 5 reports this ring length (any 32-bit value, such as one the
  // program cannot hold) instead of the real one; nullopt ends the fault.
  void ReportRingLength(std::optional<int32_t> length) { reportedRing_ = length; }
  // That converter (1..8) reads back its command register with bit 10 wrong;
  // 0 clears the fault.
  void BadReadback(int converter) { badReadback_ = converter; }
  void SetRateFactor(double factor);
  void HideCoarseFlag(int grating);
  void HideFineFlag(int grating);
  // Every 50th interrupt is missed: counted in HwCounter and IntOverlap only.
  void LoseInterrupts(bool on);
  void StopService(bool on);
  // Interrupts 20 times faster than the conversions.
  void ServiceTooFast(bool on);
  // Steady free runs served in bulk (on by default) or one interrupt at a
  // time like everything else; tests compare the two.
  void SetBulkService(bool on) {
    Catch();
    bulk_ = on;
  }
  // The converters' words worked out with the portable arithmetic, as on a
  // machine without SSE2, instead of two converters at a time (the default
  // where SSE2 is there); the words are the same, which tests check.
  void SetPortableConversion(bool on) { portable_ = on; }
  // The service's memos (the field phase of each coil pair, the light of
  // each grating position, the stretch of travel a fine flag holds over) on
  // (the default) or off, when all of it is worked out afresh at every
  // interrupt; the results are the same, which tests check.
  void SetServiceMemos(bool on) { memos_ = on; }

  // --- the port level ---
  // Switches between the box's own interrupt service (off, the default) and
  // the bare hardware under a driver's service; interrupt mode ends either
  // way. Whatever was due is served first.
  void SetPortLevel(bool on);
  bool PortLevel() const { return portLevel_; }
  // The port's registers by offset (0 data, 1 status, 2 control), at the
  // conversion's time inside the interrupt line, else at the present time.
  uint8_t PortLevelRead(int offset);
  void PortLevelWrite(int offset, uint8_t value);
  // The interrupt line: called once per conversion while the port is in
  // interrupt mode (none: the line goes nowhere).
  void OnInterruptLine(std::function<void()> raise);
  // Interrupts raised on the line since the box was made.
  int64_t InterruptsRaised() const { return raised_; }

  enum class PortFault {
    Instruction,
    MotorDrive,
    ControlLatch,
    Handback,
    Unfinished,
    ConvertersDrive,
    PortDrives,
    LateRead,
  };
  static constexpr size_t kPortFaultKinds = 8;
  static constexpr size_t kFaultNotesKept = 8;
  int64_t ProtocolFaults() const { return faultTotal_; }
  int64_t ProtocolFaults(PortFault kind) const { return faults_[static_cast<size_t>(kind)]; }
  // The first kFaultNotesKept faults, each with its time and what was wrong.
  const std::vector<std::string>& ProtocolFaultNotes() const { return faultNotes_; }
  void ClearProtocolFaults();

  // --- inspection ---
  double GratingAngle(int grating) const;  // true angle, radians
  double RotorCycles(int grating) const { return motors_[Index(grating)].pos; }
  void SetGratingAngle(int grating, double theta);  // moves the grating there
  uint8_t OutputRegister() const { return output_; }
  bool EHTOn() const;
  bool Out16() const { return (output_ & 16) != 0; }
  int64_t InterruptsServed() const { return served_; }
  // Of those, the ones a bulk service counted without working out their
  // slots (later interrupts overwrote them).
  int64_t InterruptsSkipped() const { return skipped_; }
  uint32_t CommandRegister(int converter) const { return conv_[Index8(converter)].command; }
  bool InterruptMode() const { return interruptMode_; }
  // The flag positions of the layout above, in motor cycles.
  double CoarseEdge(int grating = 1) const { return coarseEdge_[Index(grating)]; }
  double FineEdge(int grating = 1) const { return fineEdge_[Index(grating)]; }
  // Conversion period in seconds as the converters run now.
  double ConversionPeriodSeconds() const;
  // The volts an input carries now (before noise), for tests.
  double InputVolts(int converter, double now);

  // --- the service's own arithmetic ---
  // Works out `count` conversions of these volts, their noise drawn and
  // their words written, into successive slots of the input rings, as the
  // interrupt service does, and nothing else; the noise generator moves on.
  // For the benchmark that sets a day's cost against the conversions it
  // served. The box must be open.
  void ConvertSlots(int64_t count, const std::array<double, 8>& volts);

 private:
  struct Converter {
    uint32_t command = kPowerUpCommand;
    std::array<uint8_t, 16> regs{};  // register file as the serial line sees it
  };
  struct Motor {
    double pos = 0;  // rotor, electrical cycles
    // The coil values last applied: the same field again changes nothing.
    int32_t sine = 0, cosine = 0;
    bool fieldKnown = false;
  };
  enum class SerialPhase { Instruction, WriteData, ReadData };

  static int Index(int grating) { return grating == 2 ? 1 : 0; }
  static int Index8(int converter) {
    return converter < 1 ? 0 : (converter > 8 ? 7 : converter - 1);
  }
  bool Ready() const { return open_ && attached_; }
  bool Running() const { return (output_ & 2) != 0 && (output_ & 4) != 0; }
  bool ServiceActive() const;
  double InterruptIntervalSeconds() const;
  // The box's time: the conversion's inside the interrupt line.
  double Now() const { return inInterrupt_ ? interruptTime_ : now_(); }
  // The service's state changed: the next interrupt is the first conversion
  // after this moment.
  void Resync() {
    armed_ = false;
    armTime_ = Now();
    nextDue_ = -std::numeric_limits<double>::infinity();
  }
  void Arm();
  void Disarm(double now);
  void ServeDue(double now);
  // The port level's interrupt line: every conversion due by `now`.
  bool LineActive() const;
  void RaiseDue(double now);
  void Raise(double t);
  void ServiceEnded(uint8_t outputBefore);
  void Fault(PortFault kind, const std::string& what);
  // A serial fault, once per transfer.
  void TransferFault(PortFault kind, const std::string& what);
  uint8_t RegisterRead(int offset, double t);
  void RegisterWrite(int offset, uint8_t value);
  uint8_t DataLines();
  int64_t ConversionIndex(double t) const;
  void ServeOne(double t, std::array<double, 8>& volts, uint8_t normal);
  size_t SlotOf(int32_t pointer);
  // The eight words into out[0], out[stride], ... out[7 stride].
  void Convert(int32_t* out, size_t stride, const std::array<double, 8>& volts, uint64_t& rng);
  void ConvertPortably(int32_t* out, size_t stride, const std::array<double, 8>& volts,
                       uint64_t& rng);
  int32_t* InputSlot(size_t slot) { return shared_.data() + 5 * static_cast<size_t>(n_) + slot; }
  // The index of the last interrupt due by `now`, or nextK_ - 1 when none is.
  int64_t LastDue(double now) const;
  bool SteadyFreeRun();
  void ServeSteady(double now);
  void SkipSteady(int64_t count);
  bool OutputRingsUniform();
  void Latch(uint8_t value);
  void Control(uint8_t value);
  void Strobe(uint8_t previous, uint8_t value);
  void SerialClockIn();
  void InstructionTaken(uint8_t instruction);
  void SerialClockOut();
  void ResetConverters();
  void StoreCommand(Converter& c, int address, uint8_t byte);
  // What a read shifts out: the register file and the command register,
  // and the data register from the conversion (`conversion`: as the
  // service's words, else a fresh reading).
  void Snapshot(double t, bool conversion);
  void Catch() { ServeTo(now_()); }
  double Volts(int converter, double t);
  double SteadyVolts(int converter) const;
  void ApplyField(int motor, int32_t sine, int32_t cosine) {
    // The same field again changes nothing (it was a powered one: an
    // unpowered field is never kept).
    const Motor& m = motors_[static_cast<size_t>(motor)];
    if (m.fieldKnown && m.sine == sine && m.cosine == cosine) return;
    ApplyNewField(motor, sine, cosine);
  }
  void ApplyNewField(int motor, int32_t sine, int32_t cosine);
  bool Coarse(int motor) const;
  bool Fine(int motor);
  bool FineWorkedOut(size_t motor) const;
  // The light's factors that depend on the grating position alone: the
  // sky's at that wavelength, or the lamp's light.
  struct PositionLight {
    SkyAtWavelength sky;
    double lamp = 0;
  };
  PositionLight LightAt(double pos, Light source) const;
  uint8_t FlagByte();
  uint8_t NormalByte() const;
  bool DataReadyHigh(double t) const;
  int32_t Word(int converter, double volts) const;
  double Gaussian();
  double SunFactor(double t);
  void TableSetup();

  Config config_;
  std::function<double()> now_;
  std::function<ClockReading()> localClock_;
  std::function<bool()> mains_;
  Light light_;
  uint64_t rng_;
  double k_ = 1;  // electrical cycles per radian of grating times 2 pi
  std::array<double, 2> coarseEdge_{}, fineEdge_{}, travelLow_{};
  double fineWidth_ = 0, rev_ = 1;
  // Each converter's OffsetChnl and ScaleChnl, and all ones where the
  // scale is not 0 (a mask for the words).
  std::array<double, 8> offset_{}, scale_{};
  std::array<int32_t, 8> scaled_{};
  // Past the top angle of the grating equation (its sine held at 0.9999,
  // about 1244 cycles at the default constants), so a wavelength the drive
  // clamps takes the grating to that angle and not into the stop.
  double travelHigh_ = 1300;

  // driver
  bool open_ = false, attached_ = false;
  std::vector<int32_t> shared_;
  int32_t n_ = 0;

  // port
  uint8_t dataOut_ = 0;
  uint8_t control_ = 0;
  uint8_t output_ = 0;
  uint8_t select_ = 0x48;
  std::array<uint8_t, 8> coilRegs_{};
  bool interruptMode_ = false;
  bool ehtTripped_ = false;

  // converters
  std::array<Converter, 8> conv_{};
  double phaseStart_ = 0;
  double rateFactor_ = 1;
  bool tooFast_ = false;
  SerialPhase serialPhase_ = SerialPhase::Instruction;
  int serialBits_ = 0;
  int serialTotal_ = 0;
  int serialAddress_ = 0;
  std::array<uint8_t, 8> instr_{};
  std::array<uint8_t, 8> inByte_{};
  std::array<std::array<uint8_t, 16>, 8> snapshot_{};  // what a read shifts out
  uint8_t presented_ = 0;

  // motors
  std::array<Motor, 2> motors_{};
  std::array<bool, 2> hideCoarse_{}, hideFine_{};
  bool memos_ = true;
  // Each motor's steps: the position a coil pair moved the rotor to from
  // another.
  std::array<SequenceMemo<MotorStep, double, MotorStepHash>, 2> stepMemo_;
  // Field phases (cycles) of the coil pairs applied so far.
  FieldPhaseMemo phaseMemo_{static_cast<float>(config_.settings.MotorOffset)};
  // The stretch of travel (open, in motor cycles, with a margin far beyond
  // the rounding on either side) over which a motor's fine flag stays as it
  // was last worked out; empty (NaN) at first.
  struct FineSpan {
    double low = std::numeric_limits<double>::quiet_NaN();
    double high = std::numeric_limits<double>::quiet_NaN();
    bool active = false;
  };
  std::array<FineSpan, 2> fineSpan_{};
  // FlagByte as last worked out, and the rotor positions it holds for.
  std::array<double, 2> flagPos_{std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::quiet_NaN()};
  uint8_t flagByte_ = 0;

  // interrupt service
  bool armed_ = false;
  double armTime_ = 0;
  int64_t nextK_ = 0;  // index of the next interrupt from phaseStart_
  double intervalSeconds_ = 0;
  // While armed, the time of interrupt nextK_; minus infinity otherwise.
  double nextDue_ = -std::numeric_limits<double>::infinity();
  int64_t served_ = 0, skipped_ = 0;
  int32_t hwCounter_ = 0, intCount_ = 0, intOverlap_ = 0, ringPointer_ = 0;
  // The ring pointer SlotOf last saw (none at first) and its slot.
  int32_t slotPointer_ = -1;
  size_t slot_ = 0;
  bool stopService_ = false, loseInterrupts_ = false;
  bool bulk_ = true;
  bool portable_ = false;
  // Whether each output ring holds one value throughout; worked out again
  // after the program writes to the rings.
  bool ringsChecked_ = false, ringsUniform_ = false;

  // signals
  double sunSecond_ = -1e300;
  double sunFactor_ = 0;
  SunPath sunPath_;
  // The PMT's light for the last grating position, source and sun.
  double lightPos_ = std::numeric_limits<double>::quiet_NaN();
  double lightSun_ = -1;
  Light lightSource_ = Light::Dark;
  double lightVolts_ = 0;
  // The light's factors of every grating position met so far, a memo for
  // each source.
  SequenceMemo<uint64_t, PositionLight, BitsHash> sunMemo_, lampMemo_;

  // port level
  bool portLevel_ = false;
  std::function<void()> raise_;
  // Inside the interrupt line: the conversion's time, and what the service
  // did to the control register.
  bool inInterrupt_ = false;
  double interruptTime_ = 0;
  bool serviceWroteControl_ = false, handedBack_ = false;
  int64_t raised_ = 0;
  // The read-out under way reads the data register of this conversion.
  bool readingData_ = false;
  int64_t readConversion_ = 0;
  // The serial faults already counted in this transfer (bit per kind).
  uint32_t transferFaults_ = 0;
  std::array<int64_t, kPortFaultKinds> faults_{};
  int64_t faultTotal_ = 0;
  std::vector<std::string> faultNotes_;

  // faults
  bool rain_ = false, failOpen_ = false, failAttach_ = false, zeroRing_ = false;
  std::optional<int32_t> reportedRing_;
  int badReadback_ = 0;
};

}  // namespace uv
