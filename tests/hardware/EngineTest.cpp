// The counted interrupt run against a scripted driver: the ring kept a whole
// ring ahead, the boundary of an underflow, stalls, and the end codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/Engine.h"
#include "hardware/FakeZelkor.h"
#include "hardware/HardwareRig.h"

namespace uv {
namespace {

using testing::FakeZelkor;
using Rig = testing::HardwareRig<FakeZelkor>;

// Entry k carries k in every value, so a stale slot shows.
RunHooks Numbered() {
  RunHooks hooks;
  // The four values go to the four drive rings. They differ by one, so an exchange of rings would
  // show as well as an old entry.
  hooks.entry = [](int32_t k, std::array<int32_t, 4>& v) { v = {k, k + 1, k + 2, k + 3}; };
  return hooks;
}

// Runs the engine on a ring of 100 entries with the fake driver. Tests set how fast the driver
// serves (perRead) or a script before calling Run, then look at the code, the captions and the
// entries served.
struct RunFixture : ::testing::Test {
  Rig rig{100};
  void SetUp() override { testing::PrepareState(rig.state, 100); }
  int16_t Run(int32_t total, const RunHooks& hooks = Numbered()) {
    // A value the engine doesn't return in these tests, so a code that was never set can't pass
    // for success.
    int16_t code = -99;
    RunInterrupts(rig.program, rig.state, total, hooks, code);
    // Whatever the end code, the tick timer has to be off when the run returns.
    EXPECT_FALSE(rig.console.Timer10MS.Enabled());
    return code;
  }
  void ExpectPlayedInOrder(int32_t count) {
    // Stops here on a wrong count, because the loop below would otherwise index past the end.
    ASSERT_EQ(rig.driver.served.size(), static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) EXPECT_EQ(rig.driver.served[k][0], k) << "interrupt " << k;
  }
};

TEST_F(RunFixture, AShortRunFillsAWholeRingBeforeStartingAndPlaysEveryEntry) {
  int32_t filledAtStart = -1;
  rig.driver.onStart = [&](FakeZelkor& f) {
    // Ring 1 starts at word 101, so its last slot is word 200. Finding 99 there means that entries
    // beyond the 30 to be played were written too.
    filledAtStart = f.Word(f.n + 1 + 99) == 99 ? 100 : 0;  // ring 1, last slot
    // Word 8 carries the number of interrupts still to play. The fake reads it at the start and
    // counts it down.
    EXPECT_EQ(f.Word(8), 30);
  };
  // 7 does not divide 30, so the last read finds fewer interrupts than the others.
  rig.driver.perRead = 7;
  EXPECT_EQ(Run(30), 0);
  EXPECT_EQ(filledAtStart, 100);
  ExpectPlayedInOrder(30);
  EXPECT_EQ(rig.console.L_StatusLine.Caption(), "All interrupts completed.");
  EXPECT_EQ(rig.console.L_RingPointer.Caption(), "30");
}

TEST_F(RunFixture, ALongRunKeepsTheRingsAheadOfTheService) {
  rig.driver.perRead = 3;
  // 1234 interrupts go round the ring of 100 more than twelve times. A slot not refilled in time
  // would play its value from one round earlier, k - 100 in place of k.
  EXPECT_EQ(Run(1234), 0);
  ExpectPlayedInOrder(1234);
}

TEST_F(RunFixture, SetupWritesTheHeaderAndClearsThePanel) {
  rig.console.L_HwCounter.SetCaption("stale");
  // Word 501 gets a leftover value, which setup must have cleared by the time the service starts.
  rig.driver.Word(5 * 100 + 1) = 77;  // first word of converter 1's ring
  // Checked at the start itself, because serving changes some of these words afterwards.
  rig.driver.onStart = [](FakeZelkor& f) {
    EXPECT_EQ(f.Word(9), 1);
    EXPECT_EQ(f.Word(14), 16 * 2 + 72);
    EXPECT_EQ(f.Word(15), -1);
    EXPECT_EQ(f.Word(16), 192);
    EXPECT_EQ(f.Word(17), 6);
    EXPECT_EQ(f.Word(18), -1);
    EXPECT_EQ(f.Word(5 * 100 + 1), 0);
  };
  rig.driver.perRead = 5;
  EXPECT_EQ(Run(10), 0);
  EXPECT_EQ(rig.console.L_HwCounter.Caption(), "0");
}

// The service jumps by `jump` interrupts between the start and the next
// pass, rests for one counter read (the next pass's check is against the fill
// seen before this pass's refill) and then runs on.
struct UnderflowCase {
  // The ring of 100 is full at the start. A jump of 100 uses up exactly what was written, and 101
  // plays one slot that had not been refilled.
  int32_t jump;
  int16_t code;
};

class Underflow : public RunFixture, public ::testing::WithParamInterface<UnderflowCase> {};

// The driver doesn't serve by itself here (perRead is 0), so the script alone decides when the
// pointer moves.
TEST_P(Underflow, OnlyAServiceBeyondThePreviousFillUnderflows) {
  int reads = 0;
  rig.driver.script = [&](FakeZelkor& f) {
    // Counter reads made before the start must not use up the jump.
    if (!f.running && reads == 0) return;
    ++reads;
    if (reads == 1) f.Serve(GetParam().jump);
    // The fake serves before it calls the script, so serving at 5 per read begins with the third
    // read. The second one sees the pointer at rest.
    if (reads == 2) f.perRead = 5;
  };
  EXPECT_EQ(Run(500), GetParam().code);
  if (GetParam().code == 10) {
    EXPECT_EQ(rig.console.L_StatusLine.Caption(),
              "ERROR:Out Ring Underflow\r\n(Interrupts too fast ?)");
  } else {
    // For the allowed jump the code alone is not enough: all 500 entries must also have been
    // played in order.
    ExpectPlayedInOrder(500);
  }
}

INSTANTIATE_TEST_SUITE_P(RingPointerAtAndPastTheFill, Underflow,
                         ::testing::Values(UnderflowCase{100, 0}, UnderflowCase{101, 10}));

TEST_F(RunFixture, AServiceThatStallsNeverStartsOrStopsShortGivesUpWithCode30) {
  // Stuck serves four interrupts and stops, dead ignores the start, and cleared has its count
  // wiped after the first four.
  enum Fault { kStuck, kDead, kCleared };
  for (Fault fault : {kStuck, kDead, kCleared}) {
    SCOPED_TRACE(fault);
    // A new fake for each fault, so that counters and served entries don't carry over.
    rig.driver = FakeZelkor(100);
    rig.driver.ignoresStart = fault == kDead;
    rig.driver.script = [fault](FakeZelkor& f) {
      if (f.running && f.ringPointer == 0) f.Serve(4);
      // Byte offset 28 is word 8. Writing 0 there stops the fake's service and sets its remaining
      // count to 0, though 296 interrupts are still owed.
      if (fault == kCleared && f.ringPointer > 0) f.PokeShared(0, 4 * 7, 0);
    };
    const double before = rig.station.Now();
    EXPECT_EQ(Run(300), 30);
    // Measured on the station's clock: the wait has to end by itself, in less than 15 seconds.
    EXPECT_LT(rig.station.Now() - before, 15.0);
  }
}

struct EndCase {
  // Both counters are forced at the end of the run: overlap stands for lost interrupts and left
  // for pending ones. With 2 lost and 3 pending the code is 40, so the pending ones are looked at
  // first.
  int32_t overlap;
  int32_t left;
  int16_t code;
  const char* line;
};

class EndOfRun : public RunFixture, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndOfRun, PendingInterruptsThenLostOnesDecideTheCode) {
  // The pointer goes 25, then 40, where the fake stops serving. Counters set by the script from
  // then on stay as they are, so a left of 3 isn't played out.
  rig.driver.perRead = 25;
  rig.driver.script = [](FakeZelkor& f) {
    if (f.ringPointer >= 40) {
      f.intOverlap = GetParam().overlap;
      f.intEnable = GetParam().left;
    }
  };
  EXPECT_EQ(Run(40), GetParam().code);
  EXPECT_EQ(rig.console.L_StatusLine.Caption(), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, EndOfRun,
    ::testing::Values(EndCase{0, 0, 0, "All interrupts completed."},
                      EndCase{0, 3, 40, "Interrupts Remaining = 3"},
                      EndCase{2, 3, 40, "Interrupts Remaining = 3"},
                      EndCase{2, 0, 50, "ERROR:Interrupts lost\r\n(Hardware/Driver fault ?)"}));

// The two switches of a counted run: the control register read once before
// the start or not, and Timer10MS for the whole run or only while a pass
// waits for ring progress (a scan's hooks then run without the ticks).
TEST_F(RunFixture, ThePolicyChoosesTheDummyControlReadAndWhereTheTickTimerRuns) {
  struct Case {
    bool dummyRead;
    TickScope ticks;
  };
  // All four combinations, since the two switches must not affect each other.
  for (const Case& c : {Case{true, TickScope::WholeRun}, Case{false, TickScope::Wait},
                        Case{true, TickScope::Wait}, Case{false, TickScope::WholeRun}}) {
    SCOPED_TRACE(std::string(c.dummyRead ? "dummy read, " : "no dummy read, ") +
                 (c.ticks == TickScope::Wait ? "ticks in the wait" : "ticks throughout"));
    rig.driver = FakeZelkor(100);
    rig.driver.perRead = 7;
    RunHooks hooks = Numbered();
    hooks.policy.dummyControlRead = c.dummyRead;
    hooks.policy.ticks = c.ticks;
    int readsTicking = 0, readsQuiet = 0, panelsTicking = 0, panelsQuiet = 0;
    // The script is called at every counter read, so it can sort the reads by whether the timer
    // was on. The panel hook below does the same for panel updates.
    rig.driver.script = [&](FakeZelkor&) {
      ++(rig.console.Timer10MS.Enabled() ? readsTicking : readsQuiet);
    };
    hooks.panel = [&](RunPass&) {
      ++(rig.console.Timer10MS.Enabled() ? panelsTicking : panelsQuiet);
    };
    EXPECT_EQ(Run(300, hooks), 0);
    EXPECT_GT(readsTicking, 0);  // the wait's reads
    if (c.ticks == TickScope::WholeRun) {
      EXPECT_EQ(readsQuiet, 0);
      EXPECT_EQ(panelsQuiet, 0);
      EXPECT_GT(panelsTicking, 0);
    } else {
      EXPECT_GT(readsQuiet, 0);  // the reads at the start of each pass
      // With ticks confined to the wait, no panel update may run while the timer is on.
      EXPECT_EQ(panelsTicking, 0);
      EXPECT_GT(panelsQuiet, 0);
    }
    std::vector<FakeZelkor::PortAccess> start;
    if (c.dummyRead) start.push_back({false, 890, 0});
    start.push_back({true, 890, 0});
    start.push_back({true, 890, 16});
    // The whole port log is compared, so the engine may make no other port access during the run.
    // The optional read must come before the control write of 0.
    EXPECT_EQ(rig.driver.port, start);
  }
}

TEST(SharedWords, WithoutAnAddressReadsGiveZeroWritesNothingAndTheAddressIsAskedAgain) {
  Rig rig{10};
  rig.driver.Word(8) = 5;
  rig.driver.address = 0;
  EXPECT_EQ(SharedRead(rig.program, 8), 0);
  SharedWrite(rig.program, 8, 9);
  // Read from the fake's table directly, because SharedRead would give 0 here whatever the table
  // holds.
  EXPECT_EQ(rig.driver.Word(8), 5);
  rig.driver.address = 0x4000;
  EXPECT_EQ(SharedRead(rig.program, 8), 5);
  SharedWrite(rig.program, 18, -7);
  EXPECT_EQ(rig.driver.shared[17], -7);
  // Four accesses and four requests: the address isn't kept from one call to the next, neither
  // while it is 0 nor after a real one was given.
  EXPECT_EQ(rig.driver.addressRequests, 4);
}

TEST(StatusBits, Word18GivesEHTMainsRainAndSpare) {
  struct Case {
    // EHT reads the other way round from the rest: its flag is 1 while bit 128 is clear. So word 0
    // gives EHT on, and -1, with all bits set, gives EHT off and the other three on.
    int32_t word;
    int16_t eht, s32, s16, s8;
  };
  for (const Case& c : {Case{0, 1, 0, 0, 0}, Case{128, 0, 0, 0, 0}, Case{32 + 8, 1, 1, 0, 1},
                        Case{-1, 0, 1, 1, 1}, Case{16, 1, 0, 1, 0}}) {
    Rig rig{10};
    rig.driver.Word(18) = c.word;
    ReadStatusBits(rig.program, rig.state);
    EXPECT_EQ(rig.state.EHTOn, c.eht) << c.word;
    EXPECT_EQ(rig.state.Status32, c.s32) << c.word;
    EXPECT_EQ(rig.state.Status16, c.s16) << c.word;
    EXPECT_EQ(rig.state.Status8, c.s8) << c.word;
  }
}

TEST(EnsureEHT, OnAlreadyChangesNothingButTheFlagOffCyclesTheEnableLine) {
  for (bool on : {true, false}) {
    Rig rig{10};
    testing::PrepareState(rig.state, 10);
    // Bit 32 is set in both cases, so nothing but bit 128 can decide.
    rig.driver.Word(18) = on ? 32 : 128 + 32;
    EnsureEHTOn(rig.program, rig.state);
    EXPECT_EQ(rig.state.EHTEnable, 1);
    std::vector<int16_t> latched;
    for (const auto& a : rig.driver.port) {
      // Keeps the writes to port 888 and leaves out reads and other addresses.
      if (a.write && a.address == 888) latched.push_back(a.value);
    }
    if (on) {
      EXPECT_TRUE(latched.empty());
    } else {
      // 8 is first left out and then put back while 6 stays, which gives 6 and then 14. The latch
      // kept in the state must end at the last value written.
      EXPECT_EQ(latched, (std::vector<int16_t>{6, 6 + 8}));
      EXPECT_EQ(rig.state.ControlLatch, 14);
    }
  }
}

}  // namespace
}  // namespace uv
