// Scan sampling against the simulated box on the virtual station: darks,
// forward and reverse scans, what the panel shows of each sample, the
// operator's halt and the faults that end a scan.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/Format.h"
#include "hardware/Engine.h"
#include "hardware/FakeZelkor.h"
#include "hardware/GratingDrive.h"
#include "hardware/HardwareRig.h"
#include "hardware/ScanSampling.h"
#include "hardware/Startup.h"
#include "sim/Simulation.h"

namespace uv {
namespace {

const std::string kReadCount = "Buffer Read Count = ";

SimulatedBox::Config BoxConfig(int32_t ringLength) {
  SimulatedBox::Config config = SimulatedBox::Config::Defaults();
  config.ringLength = ringLength;
  return config;
}

struct ScanBox {
  Simulation sim;
  Program& program = sim.program();
  SimulatedBox& box = *sim.box();
  ModeSettings& settings = program.settings;
  InterfaceState state{};
  // Once the scan's passes have begun: the wavelengths shown, in order.
  bool scanning = false;
  std::vector<std::string> wavelengths;
  // Called at every pass of the scan with its number.
  std::function<void(int)> onPass;

  // Midday in June: the sun is high.
  explicit ScanBox(int32_t ringLength = 1000)
      : sim(LocalStart{2026, 6, 1, 12, 0, 0}, ".", BoxConfig(ringLength)) {
    settings = testing::DefaultSettings();
    for (int k = 1; k <= 31; ++k) state.BitMask(k) = static_cast<int32_t>(1u << (k - 1));
    state.BitMask(32) = static_cast<int32_t>(0x80000000u);
    sim.console().AddListener([this](const Control& c, bool) {
      if (c.Name() == "L_StatusLine" && c.Text().rfind(kReadCount, 0) == 0) {
        if (!scanning) {
          // The approach's last wavelength goes: every sample shown is seen.
          scanning = true;
          sim.console().L_Wavelength.SetCaption("");
        }
        if (onPass) onPass(std::stoi(c.Text().substr(kReadCount.size())));
      }
      if (scanning && c.Name() == "L_Wavelength" && !c.Text().empty())
        wavelengths.push_back(c.Text());
    });
    std::string fatal = "unset";
    InitialiseInterface(program, state, fatal);
    EXPECT_EQ(fatal, "");
  }
  // A short scan table: `samples` samples of `perSample` conversions.
  void ShortTable(int samples, int perSample) {
    settings.SpectSize = static_cast<int16_t>(samples);
    settings.IntIndex(1) = static_cast<int16_t>(samples);
    settings.IntCycles(1) = static_cast<int16_t>(perSample);
    for (int k = 2; k <= 4; ++k) settings.IntCycles(k) = 0;
  }
  SampleTable ScanTable() {
    SampleTable t;
    int16_t count = 0;
    BuildScanTable(program, state, t, count);
    EXPECT_EQ(count, settings.SpectSize);
    return t;
  }
  int16_t Scan(int16_t direction, float start, float step, ScanBuffers& buffers,
               const SampleTable& table) {
    int16_t code = -99;
    scanning = false;
    wavelengths.clear();
    ScanSpectrum(program, state, direction, start, step, buffers, table, code);
    EXPECT_FALSE(sim.console().Timer10MS.Enabled());
    return code;
  }
  double Now() { return sim.station().Now(); }
  const std::string& StatusLine() { return sim.console().L_StatusLine.Caption(); }
};

// The default scan table: 75 samples of 400, 50 of 200, 700 of 40.
SampleTable DefaultScanTable() {
  testing::TestProgram t;
  t.program.settings = testing::DefaultSettings();
  InterfaceState state{};
  SampleTable table;
  int16_t count = 0;
  BuildScanTable(t.program, state, table, count);
  return table;
}

TEST(ScanMapping, GeneratorAndConsumerPositionsOfTheDefaultTable) {
  const SampleTable t = DefaultScanTable();
  ASSERT_EQ(ScanLastInterval(t), 3);
  const int32_t total = ScanConversions(t);
  ASSERT_EQ(total, 75 * 400 + 50 * 200 + 700 * 40);
  struct Case {
    int16_t direction;
    int32_t index;
    double position;  // of the generator's entry `index`
    int32_t sample;   // the consumer's sample of conversion `index`
    int32_t perSample;
  };
  const Case cases[] = {
      {1, 0, 1.0 / 400, 1, 400},
      {1, 399, 1.0, 1, 400},
      {1, 400, 1.0 + 1.0 / 400, 2, 400},
      {1, 29999, 75.0, 75, 400},  // the last of interval 1 ends exactly on sample 75
      {1, 30000, 75.0 + 1.0 / 200, 76, 200},
      {1, total - 1, 825.0, 825, 40},
      {1, total + 500, 825.0, 825, 40},  // entries past the end hold the last wavelength
      // Reverse: the generator runs one conversion ahead of the consumer.
      {-1, 0, 825.0 - 1.0 / 40, 825, 40},
      {-1, 39, 824.0, 825, 40},
      {-1, 40, 824.0 - 1.0 / 40, 824, 40},
      {-1, total - 1, 0.0, 1, 400},
      {-1, total + 500, 0.0, 1, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.direction) + " " + std::to_string(c.index));
    EXPECT_NEAR(ScanEntryPosition(t, c.direction, c.index), c.position, 1e-9);
    if (c.index < total) {
      int32_t sample = 0, per = 0;
      ScanConsumerSample(t, c.direction, c.index, sample, per);
      EXPECT_EQ(sample, c.sample);
      EXPECT_EQ(per, c.perSample);
    }
  }
}

TEST(ScanOnTheBox, ADarkWalksNoWavelengthAndGivesTheDarkLevel) {
  ScanBox s;
  SampleTable t;
  int16_t count = 0;
  BuildDarkTable(s.program, t, count);
  ASSERT_EQ(count, 100);
  ScanBuffers b(s.settings.SpectSize, s.settings.AuxChns);
  const float dark = s.settings.WaveDark;
  std::vector<double> rotor;
  s.onPass = [&](int) { rotor.push_back(s.box.GratingAngle(1)); };
  ASSERT_EQ(s.Scan(1, dark, 0, b, t), 0);
  const ModeSettings& m = s.settings;
  ASSERT_GT(rotor.size(), 10u);
  for (double angle : rotor) EXPECT_EQ(angle, rotor.front());
  EXPECT_EQ(s.state.Grating1Angle, GratingAngle(m, 1, dark));
  EXPECT_EQ(s.state.Grating2Angle, GratingAngle(m, 2, dark));
  const double step = TwoPi() / (m.GearRatio * m.MotorCyclesPerRev) / 4;
  EXPECT_NEAR(s.box.GratingAngle(1), s.state.Grating1Angle, step);
  for (int i = 1; i <= 100; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(b.Signal(i), 0.010, 0.003);
    EXPECT_NEAR(b.Aux(i, 1), SimulatedBox::kEhtVolts / m.EHTDivision, 0.01);
    EXPECT_NEAR(b.Aux(i, 2), 0.350, 0.003);
    EXPECT_NEAR(b.Aux(i, 3), 0.25, 0.003);
  }
  EXPECT_EQ(b.Signal(101), 0);
  // Every sample stands at the dark wavelength.
  EXPECT_EQ(s.wavelengths, std::vector<std::string>{"150.0"});
  // The spread shown is the converter's noise.
  EXPECT_NEAR(std::stod(s.sim.console().L_SigStd.Caption()), 0.0005, 0.0002);
}

TEST(ScanOnTheBox, AForwardScanRisesAboveTheOzoneCutOffAndNeverShowsItsLastSample) {
  ScanBox s;
  const SampleTable t = s.ScanTable();
  const int n = s.settings.SpectSize;
  ScanBuffers b(n, s.settings.AuxChns);
  const float start = s.settings.WaveStart, step = s.settings.WaveStep;
  ASSERT_EQ(s.Scan(1, start, step, b, t), 0);
  auto at = [&](float nm) {
    return b.Signal(static_cast<int>(std::lround((nm - start) / step)) + 1);
  };
  EXPECT_LT(at(286), 0.02);
  EXPECT_GT(at(330), 10 * at(295));
  EXPECT_GT(at(400), 0.5);
  for (int i = 1; i <= n; ++i) EXPECT_GT(b.Signal(i), 0.005) << i;
  // The motors end at the last wavelength.
  EXPECT_EQ(s.state.Grating1Angle,
            GratingAngle(s.settings, 1, static_cast<float>(n) * step + start));
  // Samples 1..n-1 were shown in turn, the last one only accumulated.
  ASSERT_EQ(static_cast<int>(s.wavelengths.size()), n - 1);
  EXPECT_EQ(s.wavelengths.front(), "285.0");
  EXPECT_EQ(s.wavelengths.back(), Format(start + static_cast<float>(n - 2) * step, "#000.0"));
  ConsoleModel& c = s.sim.console();
  EXPECT_EQ(c.L_SigVolts.Caption(), Format(b.Signal(n - 1), "#0.0000000"));
  EXPECT_EQ(c.L_Diode.Caption(), Format(1000 * b.Aux(n - 1, 2), "#000.00"));
  EXPECT_EQ(c.L_EHT.Caption(), Format(s.settings.EHTDivision * b.Aux(n - 1, 1), "#000.00"));
  EXPECT_EQ(c.L_Temperature.Caption(), "25.00");
  EXPECT_EQ(c.L_StatusLine.Caption(), "All interrupts completed.");
}

TEST(ScanOnTheBox, AReverseScanFillsTheSameSamplesAsAForwardOne) {
  ScanBox s;
  s.ShortTable(40, 50);
  const SampleTable t = s.ScanTable();
  const float start = 300, step = 2;
  ScanBuffers forward(40, s.settings.AuxChns), reverse(40, s.settings.AuxChns);
  ASSERT_EQ(s.Scan(1, start, step, forward, t), 0);
  ASSERT_EQ(s.Scan(-1, start, step, reverse, t), 0);
  // The motors end at the first wavelength.
  EXPECT_EQ(s.state.Grating1Angle, GratingAngle(s.settings, 1, start));
  for (int i = 1; i <= 40; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(reverse.Signal(i), forward.Signal(i), 0.05 * forward.Signal(i) + 0.002);
  }
  EXPECT_GT(reverse.Signal(40), 10 * reverse.Signal(1));
  ASSERT_EQ(s.wavelengths.size(), 39u);
}

// The motors follow the generator: grating 2 tuned and offset, a reverse
// scan shifted; the angles kept are those of the last entry.
TEST(ScanOnTheBox, TheLastEntryDrivesBothGratingsWithTheirShiftAndTuning) {
  struct Case {
    int16_t direction;
    float revShift, deltaFwd, deltaRev, tuneAmp, tunePeriod;
  };
  const Case cases[] = {{1, 0, 1.5f, 0, 0.3f, 7}, {1, 0, 0, 0, 0, 0}, {-1, 0.4f, 0, -1, 0.3f, 7}};
  const float start = 300, step = 1;
  const int samples = 20, perSample = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.direction) + " tuned by " + std::to_string(c.tuneAmp));
    ScanBox s;
    s.ShortTable(samples, perSample);
    ModeSettings& m = s.settings;
    m.WRevShift = c.revShift;
    m.DeltaWGrat2Fwd = c.deltaFwd;
    m.DeltaWGrat2Rev = c.deltaRev;
    m.WTuneAmp = c.tuneAmp;
    m.WTunePeriod = c.tunePeriod;
    const SampleTable t = s.ScanTable();
    ScanBuffers b(samples, m.AuxChns);
    ASSERT_EQ(s.Scan(c.direction, start, step, b, t), 0);
    const bool fwd = c.direction > 0;
    const float base = start + (fwd ? 0 : c.revShift);
    const float first =
        (fwd ? 1.0f / perSample : static_cast<float>(samples) - 1.0f / perSample) * step + base;
    const float last = (fwd ? static_cast<float>(samples) : 0.0f) * step + base;
    const float tuned =
        c.tuneAmp == 0 ? last
                       : last + c.tuneAmp * std::sin((last - first) * 6.283185f / c.tunePeriod);
    EXPECT_FLOAT_EQ(s.state.Grating1Angle, GratingAngle(m, 1, last));
    EXPECT_FLOAT_EQ(s.state.Grating2Angle,
                    GratingAngle(m, 2, tuned + (fwd ? c.deltaFwd : c.deltaRev)));
    const double quarter = TwoPi() / (m.GearRatio * m.MotorCyclesPerRev) / 4;
    EXPECT_NEAR(s.box.GratingAngle(1), s.state.Grating1Angle, quarter);
    EXPECT_NEAR(s.box.GratingAngle(2), s.state.Grating2Angle, quarter);
  }
}

TEST(ScanOnTheBox, ASignalAbove9p7VoltsShowsOverflowButIsStoredUnchanged) {
  ScanBox s;
  s.box.SetLight(SimulatedBox::Light::Lamp);
  // The program reads four times the box's volts.
  s.settings.ScaleChnl(1) = 40;
  s.settings.OffsetChnl(1) = 20;
  s.ShortTable(10, 20);
  const SampleTable t = s.ScanTable();
  ScanBuffers b(10, s.settings.AuxChns);
  ASSERT_EQ(s.Scan(1, 690, 2, b, t), 0);
  for (int i = 1; i <= 10; ++i) EXPECT_NEAR(b.Signal(i), 4 * 2.51, 0.1) << i;
  EXPECT_EQ(s.sim.console().L_SigVolts.Caption(), "OVERFLOW");
}

TEST(ScanOnTheBox, AnOperatorHaltStopsTheServiceAndEndsTheScanWithMinusOne) {
  ScanBox s;
  s.ShortTable(30, 100);  // three rings of conversions
  const SampleTable t = s.ScanTable();
  ScanBuffers b(30, s.settings.AuxChns);
  s.onPass = [&](int pass) {
    if (pass == 3) OperatorHalt(s.program, true);
  };
  const int16_t code = s.Scan(1, 300, 1, b, t);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(s.state.HaltRequested, 1);
  EXPECT_EQ(ReadCounters(s.program).IntEnable, 0);
  EXPECT_EQ(s.StatusLine().rfind(kReadCount, 0), 0u) << s.StatusLine();
  // Accumulated up to the halt, nothing beyond.
  EXPECT_GT(b.Signal(1), 0);
  EXPECT_EQ(b.Signal(30), 0);
}

// A halt can fall anywhere in a scan: early, inside a ring, at a ring's end,
// in the fast last interval or just before the end, forward or reverse. The
// angles the program keeps must be those the rotors stand at, or every later
// move starts from a wrong position; the move to the dark then has to put
// both gratings on the dark wavelength.
TEST(ScanOnTheBox, AHaltAnywhereLeavesTheStoredAnglesWhereTheRotorsStand) {
  struct Case {
    const char* where;
    int16_t direction;
    int32_t haltAt;  // the operator halts at the pass that has seen this many interrupts
  };
  const SampleTable t = DefaultScanTable();
  const int32_t total = ScanConversions(t);
  const Case cases[] = {
      {"before the first interrupt", 1, -1},
      {"early", 1, 150},
      {"mid-ring", 1, 20500},
      {"near a ring boundary", 1, 39950},
      {"in the last interval", 1, 52730},
      {"just before the end", 1, total - 300},
      {"before the first interrupt", -1, -1},
      {"early", -1, 150},
      {"mid-ring", -1, 20500},
      {"near a ring boundary", -1, 27960},
      {"in the first interval", -1, 47730},
      {"just before the end", -1, total - 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.direction > 0 ? "forward, " : "reverse, ") + c.where);
    ScanBox s;
    const ModeSettings& m = s.settings;
    ScanBuffers b(m.SpectSize, m.AuxChns);
    if (c.haltAt < 0) OperatorHalt(s.program, true);
    s.onPass = [&](int) {
      if (std::stoi(s.sim.console().L_RingPointer.Caption()) >= c.haltAt)
        OperatorHalt(s.program, true);
    };
    EXPECT_EQ(s.Scan(c.direction, m.WaveStart, m.WaveStep, b, t), -1);
    OperatorHalt(s.program, false);
    const double cyclesPerRadian = m.GearRatio * m.MotorCyclesPerRev / TwoPi();
    // The service was stopped where the halt was seen: the rotors stay put.
    s.sim.station().Sleep(1000);
    EXPECT_NEAR(s.box.GratingAngle(1) * cyclesPerRadian, s.state.Grating1Angle * cyclesPerRadian,
                0.01);
    EXPECT_NEAR(s.box.GratingAngle(2) * cyclesPerRadian, s.state.Grating2Angle * cyclesPerRadian,
                0.01);
    int16_t code = -99;
    MoveGratings(s.program, s.state, 0, m.WaveDark, 0, 0, code);
    EXPECT_EQ(code, 0);
    EXPECT_NEAR(WavelengthOfAngle(m, static_cast<float>(s.box.GratingAngle(1))), m.WaveDark, 0.05);
    EXPECT_NEAR(std::sin(s.box.GratingAngle(2) / m.Alpha2) / m.GratScale2 - m.WError, m.WaveDark,
                0.05);
  }
}

// A program held up after its last refill (here inside the consumer) lets the
// service go round onto entries a ring old before the halt is seen; the
// angles kept are those of the entry it played last, which the motors follow
// while a ring spans well under half a motor cycle.
TEST(ScanOnTheBox, AHaltSeenAfterTheServiceWentRoundKeepsTheEntryPlayedLast) {
  ScanBox s;
  s.ShortTable(20, 500);  // at 0.1 nm a sample a ring spans a fifth of a motor cycle
  const SampleTable t = s.ScanTable();
  const ModeSettings& m = s.settings;
  ScanBuffers b(20, m.AuxChns);
  bool armed = false, held = false;
  int32_t filled = 0;
  s.onPass = [&](int pass) { armed = armed || pass == 12; };
  s.sim.console().AddListener([&](const Control& c, bool) {
    if (!armed || held || c.Name() != "L_SigVolts") return;
    held = true;
    filled = std::stoi(s.sim.console().L_RingPointer.Caption()) + s.state.RingLength;
    OperatorHalt(s.program, true);
    s.sim.station().Sleep(2500);  // 1250 conversions: past the last entry written
  });
  EXPECT_EQ(s.Scan(1, 300, 0.1f, b, t), -1);
  ASSERT_TRUE(held);
  s.sim.station().Sleep(1000);
  EXPECT_GT(ReadCounters(s.program).RingPointer, filled);
  const double cyclesPerRadian = m.GearRatio * m.MotorCyclesPerRev / TwoPi();
  EXPECT_NEAR(s.box.GratingAngle(1) * cyclesPerRadian, s.state.Grating1Angle * cyclesPerRadian,
              0.01);
  EXPECT_NEAR(s.box.GratingAngle(2) * cyclesPerRadian, s.state.Grating2Angle * cyclesPerRadian,
              0.01);
}

TEST(ScanOnTheBox, ServiceFaultsGiveTheirCodes) {
  struct Case {
    const char* fault;
    void (SimulatedBox::*set)(bool);
    int16_t code;
    std::string statusLine;  // empty: left at the read count
    double minSeconds;       // from the fault to the end of the scan
    int32_t ringLength;      // a pass outruns a short ring only
  };
  const Case cases[] = {
      {"lost interrupts", &SimulatedBox::LoseInterrupts, 255,
       "ERROR:Interrupts lost\r\n(Hardware/Driver fault ?)", 0, 1000},
      {"service stops", &SimulatedBox::StopService, 220, "", 2.0, 1000},
      {"service too fast", &SimulatedBox::ServiceTooFast, 205,
       "ERROR:Out Ring Underflow\r\n(Interrupts too fast ?)", 3.0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ScanBox s(c.ringLength);
    ASSERT_EQ(s.state.RingLength, c.ringLength);
    s.ShortTable(100, 100);  // 10000 conversions: the fault strikes well inside
    const SampleTable t = s.ScanTable();
    ScanBuffers b(100, s.settings.AuxChns);
    double faultAt = -1;
    s.onPass = [&](int pass) {
      if (pass == 2 && faultAt < 0) {
        (s.box.*c.set)(true);
        faultAt = s.Now();
      }
    };
    EXPECT_EQ(s.Scan(1, 300, 1, b, t), c.code);
    ASSERT_GE(faultAt, 0);
    EXPECT_GE(s.Now() - faultAt, c.minSeconds);
    if (c.statusLine.empty()) {
      EXPECT_EQ(s.StatusLine().rfind(kReadCount, 0), 0u) << s.StatusLine();
    } else {
      EXPECT_EQ(s.StatusLine(), c.statusLine);
    }
    EXPECT_GT(b.Signal(1), 0);
  }
}

// The scan's own checks on the scripted driver: a table read or a ring write
// of the scan that reports too few words, and interrupts still pending after
// the last conversion. The approach's moves do not check their ring writes;
// the scan shows its panel without the ticks and starts without the dummy
// read of the control register, whatever the moves do.
TEST(ScanOnAScriptedDriver, ShortTransfersAndInterruptsLeftGiveTheScansCodes) {
  struct Case {
    const char* fault;
    int shortRead;          // the table read (from 1) that reports a word short; 0: none
    int shortWritesAtRead;  // ring writes report a word short while this many reads were made
    bool interruptsLeft;
    int16_t code;
    const char* statusLine;
  };
  const Case cases[] = {
      {"a short table read", 3, -1, false, 235, "Buffer Read Count = 2"},
      {"a short ring write", 0, 2, false, 240, "Buffer Read Count = 2"},
      {"interrupts left", 0, -1, true, 250, "ERROR:Interrupts left\r\n(Code Error ?)"},
      {"short ring writes of the approach", 0, 0, false, 0, "All interrupts completed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    testing::HardwareRig<testing::FakeZelkor> rig{100};
    testing::PrepareState(rig.state, 100);
    ModeSettings& m = rig.program.settings;
    m.SpectSize = 20;  // 20 samples of 100 conversions
    m.IntIndex(1) = 20;
    m.IntCycles(1) = 100;
    for (int k = 2; k <= 4; ++k) m.IntCycles(k) = 0;
    SampleTable t;
    int16_t count = 0;
    BuildScanTable(rig.program, rig.state, t, count);
    ASSERT_EQ(ScanConversions(t), 2000);
    testing::FakeZelkor& f = rig.driver;
    f.perRead = 25;
    int reads = 0;
    // From the scan's first table read on, only the scan's own port accesses.
    f.reportRead = [&](int32_t words) {
      if (++reads == 1) f.port.clear();
      return reads == c.shortRead ? words - 1 : words;
    };
    f.reportWrite = [&](int32_t words) {
      return words == 4 * f.n && reads == c.shortWritesAtRead ? words - 1 : words;
    };
    if (c.interruptsLeft) {
      f.script = [](testing::FakeZelkor& z) {
        if (z.ringPointer >= 2000) {
          z.intEnable = 3;
          z.running = false;
        }
      };
    }
    // The scan's panel is shown between its waits, without the ticks.
    int panels = 0, panelsTicking = 0;
    rig.console.AddListener([&](const Control& l, bool) {
      if (l.Name() != "L_StatusLine" || l.Text().rfind(kReadCount, 0) != 0) return;
      ++panels;
      if (rig.console.Timer10MS.Enabled()) ++panelsTicking;
    });
    ScanBuffers b(20, m.AuxChns);
    int16_t code = -99;
    ScanSpectrum(rig.program, rig.state, 1, 300, 1, b, t, code);
    EXPECT_EQ(code, c.code);
    EXPECT_GT(panels, 0);
    EXPECT_EQ(panelsTicking, 0);
    // The service is started without the dummy read of the control register.
    const std::vector<testing::FakeZelkor::PortAccess> start{{true, 890, 0}, {true, 890, 16}};
    EXPECT_EQ(f.port, start);
    EXPECT_EQ(rig.console.L_StatusLine.Caption(), c.statusLine);
    EXPECT_FALSE(rig.console.Timer10MS.Enabled());
  }
}

TEST(ScanOnTheBox, AFailedApproachGivesOneHundredPlusTheMovesCode) {
  struct Case {
    const char* fault;
    void (SimulatedBox::*set)(bool);
    int16_t code;
  };
  const Case cases[] = {{"lost interrupts", &SimulatedBox::LoseInterrupts, 150},
                        {"service stops", &SimulatedBox::StopService, 130}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ScanBox s;
    s.ShortTable(10, 20);
    const SampleTable t = s.ScanTable();
    ScanBuffers b(10, s.settings.AuxChns);
    b.Signal(1) = 7;  // left alone: the buffers are cleared only after the approach
    (s.box.*c.set)(true);
    EXPECT_EQ(s.Scan(1, 400, 1, b, t), c.code);
    EXPECT_EQ(b.Signal(1), 7);
    EXPECT_FALSE(s.scanning);
  }
}

}  // namespace
}  // namespace uv
