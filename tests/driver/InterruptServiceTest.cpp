// The interrupt service against a scripted port: the register traffic of an
// interrupt read back from the log with a decoder written here from the
// box's protocol (a strobe takes the data lines on the rising edge within its
// own pair of control values), the table it fills and the counters it keeps.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "driver/InterruptService.h"
#include "driver/PortAccess.h"

namespace uv {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr uint8_t kDrive = 0x68;
constexpr uint8_t kLatch = 14;

// Records every access. The converters shift out `words` (`bits` wide, MSB
// first, converter j on data line j - 1) one bit per read clock after an
// instruction; the status register gives `flags` while the select register's
// bit 6 is low and `normal` while it is high.
class ScriptedPort : public PortAccess {
 public:
  struct Access {
    bool write;
    int offset;
    uint8_t value;
  };
  std::vector<Access> log;
  std::array<uint32_t, 8> words{};
  int bits = 24;
  uint8_t flags = 0xA8, normal = 0x30;

  uint8_t Read(int offset) override {
    uint8_t value = control_;
    if (offset == kData) {
      value = 0;
      const int bit = bits - clocks_;
      for (size_t j = 0; j < 8; ++j) {
        value = static_cast<uint8_t>(value | (((words[j] >> bit) & 1) << j));
      }
    } else if (offset == kStatus) {
      value = (select_ & 64) != 0 ? normal : flags;
    }
    log.push_back({false, offset, value});
    return value;
  }
  void Write(int offset, uint8_t value) override {
    log.push_back({true, offset, value});
    if (offset == kData) data_ = value;
    if (offset != kControl) return;
    if (value == 23 && control_ == 22) select_ = data_;
    if (value == 29 && control_ == 28) clocks_ = 0;
    if (value == 61 && control_ == 60) ++clocks_;
    control_ = value;
  }

 private:
  uint8_t control_ = 16, data_ = 0, select_ = kDrive;
  int clocks_ = 0;
};

// The log as the box sees it.
struct Traffic {
  std::vector<uint8_t> selects, coils, latches, clockedIn;
  int readClocks = 0;
  // Data lines read with the port's drivers off and the converters driving;
  // clocks in with the port driving and the converters not.
  int cleanReads = 0, dirtyReads = 0, cleanClocksIn = 0, dirtyClocksIn = 0;
  // Status reads: with the select register's bit 6 low, high, and at the
  // last read clock.
  std::vector<uint8_t> flagReads, normalReads;
  std::vector<uint8_t> controls;  // every control write
};

Traffic Decode(const std::vector<ScriptedPort::Access>& log) {
  Traffic t;
  uint8_t control = 16, data = 0, select = kDrive, output = 0;
  for (const auto& a : log) {
    if (!a.write) {
      if (a.offset == PortAccess::kData) {
        ++((control & 0x20) != 0 && (output & 1) != 0 ? t.cleanReads : t.dirtyReads);
      } else if (a.offset == PortAccess::kStatus) {
        ((select & 64) != 0 ? t.normalReads : t.flagReads).push_back(a.value);
      }
      continue;
    }
    if (a.offset == PortAccess::kData) {
      data = a.value;
      continue;
    }
    const uint8_t previous = control;
    control = a.value;
    t.controls.push_back(control);
    if (control == 23 && previous == 22) {
      select = data;
      t.selects.push_back(data);
    } else if (control == 21 && previous == 20) {
      t.coils.push_back(data);
    } else if (control == 31 && previous == 30) {
      output = data;
      t.latches.push_back(data);
    } else if (control == 29 && previous == 28) {
      t.clockedIn.push_back(data);
      ++((output & 1) == 0 ? t.cleanClocksIn : t.dirtyClocksIn);
    } else if (control == 61 && previous == 60) {
      ++t.readClocks;
    }
  }
  return t;
}

struct Rig {
  ScriptedPort port;
  InterruptService service{port};
  int32_t n;

  explicit Rig(int32_t ringLength = 20) : n(ringLength) {
    service.Attach(n);
    int32_t* w = service.Shared();
    w[8] = 1;
    w[13] = kDrive;
    w[14] = -1;
    w[15] = 192;
    w[16] = kLatch;
    w[17] = -1;
    service.TableWritten(8, 13 * n);
  }
  int32_t& Word(int32_t k) { return service.Shared()[k - 1]; }
  // Ring r (1..4 output, 5..12 input of converter r - 4), slot s.
  int32_t& Ring(int32_t r, int32_t s) { return Word(r * n + 1 + s); }
};

TEST(InterruptServicePortLevel, OneInterruptPlaysTheCoilsReadsTheConvertersAndCapturesStatus) {
  Rig r;
  r.Word(8) = 5;
  const std::array<int32_t, 4> coils = {0x0A5C, 0x0321, 0x0BCD, 0x0456};
  for (int ring = 1; ring <= 4; ++ring) r.Ring(ring, 0) = coils[static_cast<size_t>(ring - 1)];
  r.port.words = {0xFFFFFB, 0x7FFFFF, 0x800000, 0x000001, 0x123456, 0xABCDEF, 0, 0xFFFFFF};
  r.service.Serve();

  const Traffic t = Decode(r.port.log);
  const std::vector<uint8_t> selects = {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D,
                                        0x6E, 0x6F, 0x60, 0x68, 0x28, 0x68};
  EXPECT_EQ(t.selects, selects);
  const std::vector<uint8_t> bytes = {0x5C, 0x0A, 0x21, 0x03, 0xCD, 0x0B, 0x56, 0x04};
  EXPECT_EQ(t.coils, bytes);
  const std::vector<uint8_t> latches = {kLatch, kLatch | 1, kLatch};
  EXPECT_EQ(t.latches, latches);
  const std::vector<uint8_t> instruction = {255, 255, 0, 0, 0, 0, 0, 0};  // 192, MSB first
  EXPECT_EQ(t.clockedIn, instruction);
  EXPECT_EQ(t.cleanClocksIn, 8);
  EXPECT_EQ(t.dirtyClocksIn, 0);
  EXPECT_EQ(t.readClocks, 24);
  EXPECT_EQ(t.cleanReads, 24);
  EXPECT_EQ(t.dirtyReads, 0);
  EXPECT_EQ(t.flagReads, std::vector<uint8_t>{0xA8});
  EXPECT_EQ(t.normalReads, std::vector<uint8_t>{0x30});
  // The normal read comes at the last read clock, before the clock falls.
  ASSERT_GE(r.port.log.size(), 3u);
  size_t statusAt = 0;
  for (size_t i = 0; i < r.port.log.size(); ++i) {
    const auto& a = r.port.log[i];
    if (!a.write && a.offset == PortAccess::kStatus && a.value == 0x30) statusAt = i;
  }
  EXPECT_EQ(r.port.log[statusAt - 2].value, 61);
  EXPECT_EQ(r.port.log[statusAt + 1].value, 60);
  // Handed back as the program hands the port over.
  ASSERT_GE(t.controls.size(), 2u);
  EXPECT_EQ(t.controls[t.controls.size() - 2], 0);
  EXPECT_EQ(t.controls.back(), 16);

  const std::array<int32_t, 8> stored = {-5, 8388607, -8388608, 1, 0x123456, 0xABCDEF - 0x1000000,
                                         0,  -1};
  for (int c = 1; c <= 8; ++c) EXPECT_EQ(r.Ring(4 + c, 0), stored[static_cast<size_t>(c - 1)]) << c;
  EXPECT_EQ(r.Word(13), 1);
  EXPECT_EQ(r.Word(15), 0xA8);
  EXPECT_EQ(r.Word(18), 0x30);
  EXPECT_EQ(r.Word(8), 4);
  const ServiceCounters c = r.service.Counters();
  EXPECT_EQ(c.hwCounter, 1);
  EXPECT_EQ(c.intEnable, 4);
  EXPECT_EQ(c.intCount, 1);
  EXPECT_EQ(c.intOverlap, 0);
  EXPECT_EQ(c.ringPointer, 1);
}

// The instruction decides the transfer's length and direction; a write is
// completed with zeros so the converters take the next instruction as one.
TEST(InterruptServicePortLevel, InstructionWordSetsTheTransfer) {
  struct Case {
    int32_t instruction;
    int readClocks;
    size_t clocksIn;  // instruction and data bits
    uint32_t shifted;
    int32_t stored;
  };
  const Case cases[] = {
      {0xC0, 24, 8, 0x800001, -8388607},
      {0xE4, 32, 8, 0x80000001, kMin + 1},
      {0x80, 8, 8, 0xF0, -16},
      {0x64, 0, 8 + 32, 0x123456, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.instruction);
    Rig r;
    r.Word(8) = 1;
    r.Word(16) = k.instruction;
    r.port.bits = k.readClocks == 0 ? 24 : k.readClocks;
    r.port.words.fill(k.shifted);
    r.service.Serve();
    const Traffic t = Decode(r.port.log);
    EXPECT_EQ(t.readClocks, k.readClocks);
    EXPECT_EQ(t.cleanReads, k.readClocks);
    ASSERT_EQ(t.clockedIn.size(), k.clocksIn);
    for (size_t i = 8; i < k.clocksIn; ++i) EXPECT_EQ(t.clockedIn[i], 0) << i;
    EXPECT_EQ(t.dirtyClocksIn, 0);
    EXPECT_EQ(t.normalReads.size(), 1u);
    EXPECT_EQ(t.latches.back(), kLatch);
    for (int c = 5; c <= 12; ++c) EXPECT_EQ(r.Ring(c, 0), k.stored) << c;
    EXPECT_EQ(r.service.Counters().intCount, 1);
  }
}

// Word 8: a count runs down to 0 and stops, an endless run counts down from
// -1 and starts again at -1 after the most negative value, 0 serves nothing
// and leaves the port alone.
TEST(InterruptServicePortLevel, WordEightCountsDownRunsEndlessOrStops) {
  struct Case {
    int32_t start;
    int raised;
    int32_t after;
    int32_t served;
    int32_t enable;
  };
  const Case cases[] = {
      {3, 5, 0, 3, 0},
      {-1, 3, -4, 3, -1},
      {kMin + 1, 3, -2, 3, -1},
      {0, 4, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.start);
    Rig r;
    r.Word(8) = k.start;
    for (int i = 0; i < k.raised; ++i) r.service.Serve();
    EXPECT_EQ(r.Word(8), k.after);
    EXPECT_EQ(r.Word(13), k.served);
    const ServiceCounters c = r.service.Counters();
    EXPECT_EQ(c.hwCounter, k.raised);
    EXPECT_EQ(c.intCount, k.served);
    EXPECT_EQ(c.ringPointer, k.served);
    EXPECT_EQ(c.intEnable, k.enable);
    EXPECT_EQ(Decode(r.port.log).readClocks, 24 * k.served);
    EXPECT_EQ(r.port.log.empty(), k.served == 0);
  }
}

// Interrupt k plays and fills slot k mod n; a table write that covers word 8
// starts the ring pointer and the overlaps again, one that does not leaves
// them, and neither touches the counts since the service was attached.
TEST(InterruptServicePortLevel, SlotsFollowTheRingPointerUntilATableSetup) {
  Rig r(20);
  r.Word(8) = -1;
  for (int s = 0; s < r.n; ++s) r.Ring(1, s) = 0x100 + s;
  for (int k = 0; k < 25; ++k) {
    r.port.log.clear();
    r.port.words.fill(static_cast<uint32_t>(1000 + k));
    r.service.Serve(k == 3 ? 2 : 1);
    EXPECT_EQ(Decode(r.port.log).coils[0], (0x100 + k % r.n) & 0xFF) << k;
  }
  for (int s = 0; s < r.n; ++s) EXPECT_EQ(r.Ring(5, s), 1000 + (s < 5 ? s + 20 : s)) << s;
  ServiceCounters c = r.service.Counters();
  EXPECT_EQ(c.ringPointer, 25);
  EXPECT_EQ(c.intOverlap, 1);
  EXPECT_EQ(c.hwCounter, 26);

  r.service.TableWritten(r.n + 1, 5 * r.n);
  EXPECT_EQ(r.service.Counters().ringPointer, 25);
  r.service.TableWritten(1, 8);
  c = r.service.Counters();
  EXPECT_EQ(c.ringPointer, 0);
  EXPECT_EQ(c.intOverlap, 0);
  EXPECT_EQ(c.hwCounter, 26);
  EXPECT_EQ(c.intCount, 25);
  r.port.log.clear();
  r.service.Serve();
  EXPECT_EQ(Decode(r.port.log).coils[0], 0x00);

  // A fresh block starts everything again.
  r.service.Attach(30);
  EXPECT_EQ(r.service.RingLength(), 30);
  c = r.service.Counters();
  EXPECT_EQ(c.hwCounter, 0);
  EXPECT_EQ(c.intCount, 0);
  EXPECT_EQ(r.service.Shared()[7], 0);
}

// Interrupts that came before the last was served count as raised and lost;
// the counters and word 13 wrap round at 32 bits.
TEST(InterruptServicePortLevel, OverlapsAreCountedAndCountersWrapRound) {
  Rig r;
  r.Word(8) = -1;
  r.Word(13) = kMax;
  r.service.Serve(3);
  ServiceCounters c = r.service.Counters();
  EXPECT_EQ(c.hwCounter, 3);
  EXPECT_EQ(c.intOverlap, 2);
  EXPECT_EQ(c.intCount, 1);
  EXPECT_EQ(r.Word(13), kMin);

  r.port.log.clear();
  r.service.Serve(0);  // nothing came
  EXPECT_TRUE(r.port.log.empty());
  EXPECT_EQ(r.service.Counters().hwCounter, 3);

  r.service.Serve(kMax);
  c = r.service.Counters();
  EXPECT_EQ(c.hwCounter, kMin + 2);
  EXPECT_EQ(c.intOverlap, kMin);
  EXPECT_EQ(c.intCount, 2);

  // With word 8 at 0 they are only raised, never lost.
  r.Word(8) = 0;
  r.service.Serve(4);
  c = r.service.Counters();
  EXPECT_EQ(c.hwCounter, kMin + 6);
  EXPECT_EQ(c.intOverlap, kMin);
  EXPECT_EQ(c.intCount, 2);
}

}  // namespace
}  // namespace uv
