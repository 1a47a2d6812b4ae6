#include "hardware/Engine.h"

#include <cmath>
#include <string>

#include "common/Format.h"
#include "hardware/Port.h"
#include "hardware/SaturatingRound.h"
#include "program/Program.h"
#include "program/Waits.h"

namespace uv {
namespace {

const char* const kLineBreak = "\r\n";

double ClockSeconds(Program& p) { return p.station.ReadClock().secondsSinceMidnight; }

}  // namespace

TickTimer::TickTimer(Program& p) : p_(p) { p_.console.Timer10MS.SetEnabled(true); }
TickTimer::~TickTimer() { p_.console.Timer10MS.SetEnabled(false); }

int32_t SharedRead(Program& p, int16_t index) {
  const int32_t address = p.Zelkor1.SharedAddress();
  if (address == 0) return 0;
  return p.Zelkor1.PeekShared(address, 4 * (index - 1));
}

void SharedWrite(Program& p, int16_t index, int32_t value) {
  const int32_t address = p.Zelkor1.SharedAddress();
  if (address == 0) return;
  p.Zelkor1.PokeShared(address, 4 * (index - 1), value);
}

Counters ReadCounters(Program& p) {
  Counters c;
  p.Zelkor1.ReadCounters(c.HwCounter, c.IntEnable, c.IntCount, c.IntOverlap, c.RingPointer);
  return c;
}

SharedTable FreshTable(const InterfaceState& state, int32_t instruction) {
  SharedTable table(state.RingLength);
  table.Word(8) = 0;
  table.Word(9) = 1;
  for (int w = 10; w <= 13; ++w) table.Word(w) = 0;
  table.Word(14) = state.MotorDrive;
  table.Word(15) = -1;
  table.Word(16) = instruction;
  table.Word(17) = state.ControlLatch;
  table.Word(18) = -1;
  return table;
}

void SetUpTable(Program& p, SharedTable& table) {
  SharedWrite(p, kWordInterruptsRemaining, 0);
  p.station.Sleep(100);
  p.Zelkor1.WriteTable(table.Data(), 8, table.Size());
}

int32_t WriteOutputRings(Program& p, SharedTable& table) {
  const int32_t n = table.RingLength();
  return p.Zelkor1.WriteTable(table.Data(), n + 1, 5 * n);
}

void StartService(Program& p, int32_t count, bool dummyControlRead) {
  const int16_t control = static_cast<int16_t>(p.settings.PortAddress + 2);
  SharedWrite(p, kWordInterruptsRemaining, count);
  p.station.Sleep(100);
  if (dummyControlRead) PortRead(p, control);
  PortWrite(p, control, kInterruptModeFirst);
  PortWrite(p, control, kInterruptMode);
}

void ReadStatusBits(Program& p, InterfaceState& state) {
  const auto s = static_cast<int16_t>(SharedRead(p, kWordStatus24));
  state.EHTOn = (s & 128) != 0 ? 0 : 1;
  state.Status32 = (s & 32) != 0 ? 1 : 0;
  state.Status16 = (s & 16) != 0 ? 1 : 0;
  state.Status8 = (s & 8) != 0 ? 1 : 0;
  p.station.Sleep(100);
}

void EnsureEHTOn(Program& p, InterfaceState& state) {
  ReadStatusBits(p, state);
  if (state.EHTOn == 0) {
    state.EHTEnable = 0;
    WriteControlLatch(p, state);
    WaitSeconds(p, 1.0f);
    state.EHTEnable = 1;
    WriteControlLatch(p, state);
    WaitSeconds(p, 2.0f);
  }
  state.EHTEnable = 1;
}

void ClearInterruptStatus(Program& p) {
  ConsoleModel& c = p.console;
  for (Control* label :
       {&c.L_MotorOut, &c.L_InputCount, &c.L_RingPointer, &c.L_IntEnable, &c.L_HwCounter,
        &c.L_IntOverlap, &c.L_IntCount, &c.L_StatusByte, &c.L_Status24, &c.L_StatusLine}) {
    label->SetCaption("");
  }
}

void ShowCounters(Program& p, const Counters& k, int32_t motorOut, int32_t inputCount,
                  int32_t statusByte, int32_t status24) {
  ConsoleModel& c = p.console;
  c.L_MotorOut.SetCaption(std::to_string(motorOut));
  c.L_InputCount.SetCaption(std::to_string(inputCount));
  c.L_RingPointer.SetCaption(std::to_string(k.RingPointer));
  c.L_IntEnable.SetCaption(std::to_string(k.IntEnable));
  c.L_HwCounter.SetCaption(std::to_string(k.HwCounter));
  c.L_IntOverlap.SetCaption(std::to_string(k.IntOverlap));
  c.L_IntCount.SetCaption(std::to_string(k.IntCount));
  c.L_StatusByte.SetCaption(std::to_string(statusByte));
  c.L_Status24.SetCaption(std::to_string(status24));
  if (k.IntEnable != 0) {
    c.L_StatusLine.SetCaption("Interrupts Remaining = " + Format(k.IntEnable, "######"));
  } else if (k.RingPointer != 0) {
    c.L_StatusLine.SetCaption("All interrupts completed.");
  } else {
    c.L_StatusLine.SetCaption("Interrupts not yet enabled.");
  }
}

void RunInterrupts(Program& p, InterfaceState& state, int32_t total, const RunHooks& hooks,
                   int16_t& code) {
  ConsoleModel& c = p.console;
  code = kRunOk;
  ClearInterruptStatus(p);
  SharedTable table = FreshTable(state);
  SetUpTable(p, table);

  const int32_t n = state.RingLength;
  const auto tenthOfRing = SaturatingRound<int32_t>(static_cast<float>(n) / 10.0f);
  const float pace = static_cast<float>(tenthOfRing) * state.ConversionPeriod;
  const int32_t tenth = hooks.tenthZero ? 0 : tenthOfRing;

  RunPass run{table, {}, 0, 0, 0, false};
  int32_t lastFill = 0;
  double lastTime = 0;
  bool started = false;
  TickTimer timer(p);
  std::array<int32_t, 4> values{};

  do {
    // Has the service overrun the program?
    Counters k = ReadCounters(p);
    if (k.RingPointer > lastFill) {
      c.L_StatusLine.SetCaption(std::string("ERROR:Out Ring Underflow") + kLineBreak +
                                "(Interrupts too fast ?)");
      code = kRunUnderflow;
      return;
    }
    lastFill = run.filled;
    if (k.RingPointer > n + run.consumed) {
      c.L_StatusLine.SetCaption(std::string("ERROR:Input Ring Overflow") + kLineBreak +
                                "(Interrupts too fast ?)");
      code = kRunOverflow;
      return;
    }

    // Wait for a tenth of a ring of progress, sleeping out the pace.
    // A service that was started but has nothing left to serve before the
    // run is complete (it never started, or its count was cleared) would
    // make the passes repeat without waiting and without end: the tick limit
    // then runs across passes instead of being reset at each.
    const bool silent = started && k.IntEnable == 0 && k.RingPointer < total;
    if (silent) {
      if (p.TickCount > 100) {
        code = kRunStalled;
        return;
      }
      p.station.Sleep(10);
      p.station.PumpEvents();
    } else {
      p.TickCount = 0;
    }
    while (run.filled >= k.RingPointer + tenth && run.consumed >= k.RingPointer - tenth &&
           k.IntEnable != 0) {
      if (p.TickCount > 100) {
        code = kRunStalled;
        return;
      }
      p.station.PumpEvents();
      const double t = ClockSeconds(p);
      const double w = pace - (t - lastTime) * 1000.0;
      if (w > 0 && w < pace) p.station.Sleep(SaturatingRound<int32_t>(w));
      lastTime = t;
      k = ReadCounters(p);
    }
    run.counters = k;

    // The caller's look at this pass.
    if (hooks.pass) {
      hooks.pass(run);
      if (run.finished) {
        code = kRunOk;
        return;
      }
    }

    // The panel.
    ++run.passes;
    ShowCounters(p, k, run.filled, run.consumed, SharedRead(p, kWordStatusByte),
                 SharedRead(p, kWordStatus24));

    // Keep the output rings one whole ring ahead of the service.
    while (run.filled < k.RingPointer + n) {
      hooks.entry(run.filled, values);
      const int32_t slot = run.filled % n;
      for (int r = 1; r <= 4; ++r) table.Ring(r, slot) = values[static_cast<size_t>(r - 1)];
      ++run.filled;
    }
    WriteOutputRings(p, table);

    // Start with a whole ring in place (again, while nothing has been served).
    if (k.IntEnable == 0 && k.RingPointer == 0) {
      lastFill = run.filled;
      StartService(p, total);
      if (!started) p.TickCount = 0;
      started = true;
    }

    // The interrupts served so far count as consumed; then the caller's progress.
    if (k.RingPointer > run.consumed) run.consumed = k.RingPointer;
    if (hooks.progress) hooks.progress(run);
  } while (run.consumed < total);

  const Counters& end = run.counters;
  if (end.IntEnable != 0) {
    code = kRunLeft;
  } else if (end.IntOverlap != 0) {
    c.L_StatusLine.SetCaption(std::string("ERROR:Interrupts lost") + kLineBreak +
                              "(Hardware/Driver fault ?)");
    code = kRunLost;
  }
}

}  // namespace uv
