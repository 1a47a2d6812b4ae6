#include "hardware/Engine.h"

#include <cmath>
#include <optional>
#include <string>

#include "common/Format.h"
#include "hardware/Port.h"
#include "hardware/SaturatingRound.h"
#include "program/Program.h"
#include "program/Waits.h"

namespace uv {
namespace {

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

namespace {

// Shows a fault's text, waits out its pause and gives its code.
int16_t Fault(Program& p, const RunFault& fault) {
  if (fault.text != nullptr) p.console.L_StatusLine.SetCaption(fault.text);
  if (fault.waitSeconds > 0) WaitSeconds(p, fault.waitSeconds);
  return fault.code;
}

// The loop's own bookkeeping, beside what the hooks see.
struct Loop {
  int32_t n;
  int32_t tenth;
  float pace;
  // The fill seen at the previous pass.
  int32_t lastFill = 0;
  double lastTime = 0;
  bool started = false;
};

// Has the service overrun the program? The fault when it has.
const RunFault* Overrun(const RunPolicy& policy, Loop& loop, const RunPass& run) {
  const Counters& k = run.counters;
  if (k.RingPointer > loop.lastFill) return &policy.underflow;
  loop.lastFill = run.filled;
  if (k.RingPointer > loop.n + run.consumed) return &policy.overflow;
  return nullptr;
}

// Waits for a tenth of a ring of progress, sleeping out the pace; false when
// TickCount passed the limit first. A service that was started but has
// nothing left to serve before the run is complete (it never started, or its
// count was cleared) would make the passes repeat without waiting and without
// end: the tick limit then runs across passes instead of being reset at each.
bool AwaitProgress(Program& p, const RunPolicy& policy, int32_t total, Loop& loop, RunPass& run) {
  std::optional<TickTimer> timer;
  if (policy.ticks == TickScope::Wait) timer.emplace(p);
  Counters& k = run.counters;
  const bool silent = loop.started && k.IntEnable == 0 && k.RingPointer < total;
  if (silent) {
    if (p.TickCount > policy.tickLimit) return false;
    p.station.Sleep(10);
    p.station.PumpEvents();
  } else {
    p.TickCount = 0;
  }
  while (run.filled >= k.RingPointer + loop.tenth && run.consumed >= k.RingPointer - loop.tenth &&
         k.IntEnable != 0) {
    if (p.TickCount > policy.tickLimit) return false;
    p.station.PumpEvents();
    const double t = ClockSeconds(p);
    const double w = loop.pace - (t - loop.lastTime) * 1000.0;
    if (w > 0 && w < loop.pace) p.station.Sleep(SaturatingRound<int32_t>(w));
    loop.lastTime = t;
    k = ReadCounters(p);
  }
  return true;
}

// Keeps the output rings one whole ring ahead of the service and hands them
// to the driver; false when a checked write fell short.
bool Refill(Program& p, const RunHooks& hooks, RunPass& run) {
  if (hooks.policy.pumpBeforeRefill) p.station.PumpEvents();
  const int32_t n = run.table.RingLength();
  std::array<int32_t, 4> values{};
  const int32_t before = run.filled;
  // Ring r's slot is word r n + 1 + slot of the table.
  int32_t* const words = run.table.Data();
  while (run.filled < run.counters.RingPointer + n) {
    hooks.entry(run.filled, values);
    const int32_t slot = run.filled % n;
    for (int r = 1; r <= 4; ++r) words[r * n + slot] = values[static_cast<size_t>(r - 1)];
    ++run.filled;
  }
  if (hooks.entriesGenerated != nullptr) *hooks.entriesGenerated += run.filled - before;
  const int32_t written = WriteOutputRings(p, run.table);
  return !hooks.policy.shortRingWrite || written == 4 * n;
}

void ShowPass(Program& p, const RunHooks& hooks, RunPass& run) {
  if (hooks.panel) {
    hooks.panel(run);
  } else {
    ShowCounters(p, run.counters, run.filled, run.consumed, SharedRead(p, kWordStatusByte),
                 SharedRead(p, kWordStatus24));
  }
}

// Starts with a whole ring in place (again, while nothing has been served).
void StartWhenIdle(Program& p, const RunPolicy& policy, int32_t total, Loop& loop,
                   const RunPass& run) {
  const Counters& k = run.counters;
  if (k.IntEnable != 0 || k.RingPointer != 0) return;
  loop.lastFill = run.filled;
  StartService(p, total, policy.dummyControlRead);
  if (!loop.started) p.TickCount = 0;
  loop.started = true;
}

// One pass of the counted run; the code that ends the run, if it ends.
RunEnd Pass(Program& p, const RunHooks& hooks, int32_t total, Loop& loop, RunPass& run) {
  const RunPolicy& policy = hooks.policy;
  if (hooks.passStart) {
    if (const RunEnd end = hooks.passStart(run)) return end;
  }
  run.counters = ReadCounters(p);
  if (const RunFault* fault = Overrun(policy, loop, run)) return Fault(p, *fault);
  if (!AwaitProgress(p, policy, total, loop, run)) return Fault(p, policy.stalled);
  if (hooks.afterWait) {
    if (const RunEnd end = hooks.afterWait(run)) return end;
  }
  ++run.passes;
  ShowPass(p, hooks, run);
  if (!Refill(p, hooks, run)) return Fault(p, *policy.shortRingWrite);
  StartWhenIdle(p, policy, total, loop, run);
  // The interrupts served so far are consumed; then the caller's progress.
  const int32_t served = run.counters.RingPointer;
  if (served > run.consumed) {
    if (hooks.consume) hooks.consume(run, served);
    run.consumed = served;
  }
  if (hooks.progress) hooks.progress(run);
  return std::nullopt;
}

}  // namespace

void RunInterrupts(Program& p, InterfaceState& state, int32_t total, const RunHooks& hooks,
                   int16_t& code) {
  const RunPolicy& policy = hooks.policy;
  code = kRunOk;
  ClearInterruptStatus(p);
  SharedTable table = FreshTable(state);
  SetUpTable(p, table);

  const int32_t n = state.RingLength;
  const auto tenthOfRing = SaturatingRound<int32_t>(static_cast<float>(n) / 10.0f);
  Loop loop{n, policy.tenthZero ? 0 : tenthOfRing,
            static_cast<float>(tenthOfRing) * state.ConversionPeriod};
  RunPass run{table, {}, 0, 0, 0};
  std::optional<TickTimer> timer;
  if (policy.ticks == TickScope::WholeRun) timer.emplace(p);

  do {
    if (const RunEnd end = Pass(p, hooks, total, loop, run)) {
      code = *end;
      return;
    }
  } while (run.consumed < total);

  if (run.counters.IntEnable != 0) {
    code = Fault(p, policy.left);
  } else if (run.counters.IntOverlap != 0) {
    code = Fault(p, policy.lost);
  }
}

}  // namespace uv
