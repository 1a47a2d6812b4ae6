// The interrupt step-and-sample engine: the shared table the driver's
// interrupt service plays out (header words, four output rings of coil
// values, eight input rings of converter words), the counted run that keeps
// the output rings one ring ahead of the service (one pass loop for the moves
// and the scan, which differ only in its hooks and policy), the
// "Counters/Status" panel, and the small services every hardware procedure
// uses. Called by the grating drive, homing, the scan and the start-up.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "config/InterfaceState.h"

namespace uv {

struct Program;

// Shared table word numbers.
constexpr int16_t kWordInterruptsRemaining = 8;
constexpr int16_t kWordInputCount = 13;
constexpr int16_t kWordStatusByte = 15;
constexpr int16_t kWordStatus24 = 18;
// The converter instruction the service sends at every interrupt: read the
// 3-byte data register.
constexpr int32_t kReadDataInstruction = 192;

// One word of the shared memory by its number (from 1). Without a shared
// address (operation 10 gives 0) a read gives 0 and a write does nothing; the
// address is asked for again at the next access.
int32_t SharedRead(Program& p, int16_t index);
void SharedWrite(Program& p, int16_t index, int32_t value);

// Operation 8, in the order the driver writes them.
struct Counters {
  int32_t HwCounter = 0;
  int32_t IntEnable = 0;
  int32_t IntCount = 0;
  int32_t IntOverlap = 0;
  int32_t RingPointer = 0;
};
Counters ReadCounters(Program& p);

// The program's local copy of the shared table, words numbered from 1.
class SharedTable {
 public:
  explicit SharedTable(int32_t ringLength)
      : n_(ringLength), words_(static_cast<size_t>(13 * ringLength), 0) {}
  int32_t& Word(int32_t index) { return words_.at(static_cast<size_t>(index - 1)); }
  // Ring r (1..4 output, 5..12 input of converter r-4), slot 0..n-1.
  int32_t& Ring(int32_t ring, int32_t slot) { return Word(ring * n_ + 1 + slot); }
  int32_t RingLength() const { return n_; }
  int32_t Size() const { return static_cast<int32_t>(words_.size()); }
  int32_t* Data() { return words_.data(); }

 private:
  int32_t n_;
  std::vector<int32_t> words_;
};

// A fresh table of 13·n zeros with the header words of a run (word 16 = the
// instruction sent at every interrupt).
SharedTable FreshTable(const InterfaceState& state, int32_t instruction = kReadDataInstruction);

// Stops the service, pauses 100 ms and hands words 8 … 13·n of the fresh
// table to the driver, which zeroes the rings in shared memory too.
void SetUpTable(Program& p, SharedTable& table);
// Operation 7 for the four output rings (words n+1 … 5·n).
int32_t WriteOutputRings(Program& p, SharedTable& table);
// Starts the service for count interrupts (-1: without end) and hands the
// port to it. The dummy read of the control register goes first when asked.
void StartService(Program& p, int32_t count, bool dummyControlRead = true);

// Refreshes EHTOn, Status32, Status16 and Status8 from shared word 18.
void ReadStatusBits(Program& p, InterfaceState& state);
// Switches the EHT off and on again when the status says it is off; always
// leaves EHTEnable at 1. It stops the interrupts (WriteControlLatch).
void EnsureEHTOn(Program& p, InterfaceState& state);
// Blanks the ten labels of the "Counters/Status" panel.
void ClearInterruptStatus(Program& p);
// The panel's counters, the two status words and the state line.
void ShowCounters(Program& p, const Counters& c, int32_t motorOut, int32_t inputCount,
                  int32_t statusByte, int32_t status24);

// What a counted run's hooks see and may change.
struct RunPass {
  SharedTable& table;
  // As read at the end of this pass's wait.
  Counters counters;
  // Entries generated, interrupts whose inputs were taken, passes shown.
  int32_t filled = 0;
  int32_t consumed = 0;
  int32_t passes = 0;
};

// A hook's word on the run: nothing to go on with the pass, or a code to end
// the run with at once.
using RunEnd = std::optional<int16_t>;

// A fault that ends a counted run: its code, the text it puts on the status
// line (none: the line is left as it is) and a pause before the run returns.
struct RunFault {
  int16_t code = 0;
  const char* text = nullptr;
  float waitSeconds = 0;
};

constexpr const char* kUnderflowText = "ERROR:Out Ring Underflow\r\n(Interrupts too fast ?)";
constexpr const char* kOverflowText = "ERROR:Input Ring Overflow\r\n(Interrupts too fast ?)";
constexpr const char* kLostText = "ERROR:Interrupts lost\r\n(Hardware/Driver fault ?)";

// Codes of a counted run.
constexpr int16_t kRunOk = 0;
constexpr int16_t kRunUnderflow = 10;
constexpr int16_t kRunOverflow = 20;
constexpr int16_t kRunStalled = 30;
constexpr int16_t kRunLeft = 40;
constexpr int16_t kRunLost = 50;

// Where Timer10MS runs: from the table setup to the end of the run, or only
// while a pass waits for ring progress.
enum class TickScope { WholeRun, Wait };

// What differs between the counted runs of the moves (the defaults) and of a
// scan: the faults with their codes and texts, the tick limit, the timer,
// and the small steps of a pass that only one of them takes.
struct RunPolicy {
  RunFault underflow{kRunUnderflow, kUnderflowText};
  RunFault overflow{kRunOverflow, kOverflowText};
  // No ring progress while TickCount passed tickLimit.
  RunFault stalled{kRunStalled};
  RunFault left{kRunLeft};
  RunFault lost{kRunLost, kLostText};
  // A ring write that hands over fewer than 4·n words; none: not checked.
  std::optional<RunFault> shortRingWrite;
  int32_t tickLimit = 100;
  TickScope ticks = TickScope::WholeRun;
  // A park move reacts to every served interrupt: tenth 0, pace kept.
  bool tenthZero = false;
  // Events are pumped once before the rings are refilled.
  bool pumpBeforeRefill = false;
  // The control register is read once, and the value dropped, before the
  // service is started.
  bool dummyControlRead = true;
};

// The pieces a caller puts into the engine's pass loop. A pass: the start
// hook; the counters and the overrun checks; the wait for ring progress; the
// after-wait hook; the panel; the refill from the generator; the start of the
// service while nothing has been served; the consumer; the progress hook.
struct RunHooks {
  // The generator: the four drive values (motor 1 sine, cosine, motor 2
  // sine, cosine) for interrupt k.
  std::function<void(int32_t k, std::array<int32_t, 4>& values)> entry;
  // At the start of every pass, before the counters are read (a scan's halt).
  std::function<RunEnd(RunPass&)> passStart;
  // After the wait (a park's flag watch, a scan's table read).
  std::function<RunEnd(RunPass&)> afterWait;
  // The panel; none: ShowCounters with words 15 and 18 of shared memory.
  std::function<void(RunPass&)> panel;
  // The consumer: the inputs of interrupts run.consumed … served-1, served
  // since the last pass; run.consumed becomes `served` after it.
  std::function<void(RunPass&, int32_t served)> consume;
  // At the end of every pass (progress display).
  std::function<void(RunPass&)> progress;
  RunPolicy policy;
  // Counts the entries the generator gave (none: not counted).
  int64_t* entriesGenerated = nullptr;
};

// Runs N interrupts with the entries the generator gives. code 0 when all N
// were served (or a hook ended the run with 0); with the default policy 10
// underflow, 20 overflow, 30 no progress for 100 ticks (also a service that
// never starts), 40 interrupts left, 50 interrupts lost; or a hook's code.
// Timer10MS is disabled on every exit.
void RunInterrupts(Program& p, InterfaceState& state, int32_t total, const RunHooks& hooks,
                   int16_t& code);

// Timer10MS runs while a loop wants its ticks (TickCount) and is off again on
// every way out of that loop.
class TickTimer {
 public:
  explicit TickTimer(Program& p);
  ~TickTimer();
  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;

 private:
  Program& p_;
};

}  // namespace uv
