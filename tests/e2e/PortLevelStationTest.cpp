// The whole program on the virtual station with the simulated box at the
// port level behind a driver component written here: what a port driver
// does, with the interrupt service on the box's interrupt line. A run filed
// that way is the same, byte for byte, as one filed through the box's own
// service with the same seed and settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "driver/InterruptService.h"
#include "driver/PortAccess.h"
#include "driver/Zelkor.h"
#include "sim/Simulation.h"
#include "support/TempDir.h"

namespace uv {
namespace {

constexpr int16_t kPort = 888;
constexpr int16_t kIrq = 7;
constexpr int32_t kSharedBase = 0x00D40000;

// Each operation first lets the box raise what has fallen due, as the box's
// own driver serves it; the service runs only while the driver is open.
class LineDriver : public Zelkor, public PortAccess {
 public:
  explicit LineDriver(SimulatedBox::Config config) : config_(std::move(config)), service_(*this) {}

  void Connect(VirtualStation& station) {
    station_ = &station;
    box_ = std::make_unique<SimulatedBox>(
        config_, [&station] { return station.Now(); }, [&station] { return station.ReadClock(); },
        [&station] { return station.ACLineStatus() != 0; });
    box_->SetPortLevel(true);
    box_->OnInterruptLine([this] {
      if (open_) service_.Serve();
    });
    station.AddTimeListener([this](int64_t) { Catch(); });
  }
  SimulatedBox& Box() { return *box_; }

  // --- the service's port ---
  uint8_t Read(int offset) override { return box_->PortLevelRead(offset); }
  void Write(int offset, uint8_t value) override { box_->PortLevelWrite(offset, value); }

  // --- the program's driver component ---
  int16_t GetOpen() override {
    Catch();
    return open_ ? 1 : 0;
  }
  void PutOpen(int16_t value) override {
    Catch();
    if (value != 0 && !open_) service_.Attach(config_.ringLength);
    open_ = value != 0;
    attached_ = attached_ && open_;
  }
  int16_t AttachPort(int16_t& address, int16_t& irq) override {
    Catch();
    attached_ = open_ && address == kPort && irq == kIrq;
    return attached_ ? 1 : 0;
  }
  int16_t GetRingLength(int32_t& ringLength) override {
    Catch();
    if (!open_) return 0;
    ringLength = service_.RingLength();
    return 1;
  }
  void SetBusRetries(int32_t, int32_t, int32_t) override { Catch(); }
  int32_t SharedAddress() override {
    Catch();
    return open_ ? kSharedBase : 0;
  }
  int32_t PeekShared(int32_t address, int32_t byteOffset) override {
    Catch();
    int32_t* word = Word(address, byteOffset);
    return word != nullptr ? *word : 0;
  }
  void PokeShared(int32_t address, int32_t byteOffset, int32_t value) override {
    Catch();
    if (int32_t* word = Word(address, byteOffset)) *word = value;
  }
  int16_t ReadPort(int16_t& ioAddress) override {
    Catch();
    return open_ && attached_ ? box_->PortLevelRead(ioAddress - kPort) : 0;
  }
  void WritePort(int16_t& ioAddress, int16_t value) override {
    Catch();
    if (open_ && attached_) {
      box_->PortLevelWrite(ioAddress - kPort, static_cast<uint8_t>(value & 0xFF));
    }
  }
  int32_t WriteTable(const int32_t* table, int32_t first, int32_t last) override {
    Catch();
    if (!open_ || table == nullptr) return 0;
    first = std::max(first, 1);
    last = std::min(last, Size());
    if (last < first) return 0;
    std::copy(table + (first - 1), table + last, service_.Shared() + (first - 1));
    service_.TableWritten(first, last);
    return last - first + 1;
  }
  int32_t ReadTable(int32_t* table) override {
    Catch();
    if (!open_ || table == nullptr) return 0;
    std::copy(service_.Shared(), service_.Shared() + Size(), table);
    return Size();
  }
  void ReadCounters(int32_t& hwCounter, int32_t& intEnable, int32_t& intCount, int32_t& intOverlap,
                    int32_t& ringPointer) override {
    Catch();
    const ServiceCounters c = service_.Counters();
    hwCounter = c.hwCounter;
    intEnable = c.intEnable;
    intCount = c.intCount;
    intOverlap = c.intOverlap;
    ringPointer = c.ringPointer;
  }

 private:
  void Catch() { box_->ServeTo(station_->Now()); }
  int32_t Size() const { return 13 * service_.RingLength(); }
  int32_t* Word(int32_t address, int32_t byteOffset) {
    if (!open_ || address != kSharedBase || byteOffset < 0 || byteOffset / 4 >= Size()) {
      return nullptr;
    }
    return service_.Shared() + byteOffset / 4;
  }

  SimulatedBox::Config config_;
  InterruptService service_;
  VirtualStation* station_ = nullptr;
  std::unique_ptr<SimulatedBox> box_;
  bool open_ = false, attached_ = false;
};

TEST(StationPortLevel, ARunFiledThroughTheServiceOnTheLineIsTheSameByteForByte) {
  const LocalStart start{2026, 12, 21, 10, 0, 0};
  // The settling time set so the run's centre falls where it is filed.
  const std::string mode = "RunOption=Immed\r\nSourceOption=Sun+Sky\r\nPTime=9\r\n";
  testing::TempDir ownDir, lineDir;
  ownDir.Write("Mode.Dat", mode);
  lineDir.Write("Mode.Dat", mode);

  Simulation own(start, ownDir.str());
  ASSERT_EQ(own.Run(600), "time");

  auto driver = std::make_unique<LineDriver>(SimulatedBox::Config::Defaults());
  LineDriver& line = *driver;
  Simulation onLine(start, lineDir.str(), std::move(driver));
  line.Connect(onLine.station());
  ASSERT_EQ(onLine.Run(600), "time");

  const std::string filed = ownDir.Read("UVx26DEC.FPN");
  ASSERT_EQ(filed.size(), 10500u);  // one run
  EXPECT_TRUE(lineDir.Read("UVx26DEC.FPN") == filed);
  EXPECT_EQ(lineDir.Read("UVx26355.FPN").size(), filed.size());
  EXPECT_EQ(lineDir.Read("UVx26DEC.LOG"), ownDir.Read("UVx26DEC.LOG"));
  for (int g : {1, 2}) EXPECT_EQ(line.Box().RotorCycles(g), own.box()->RotorCycles(g)) << g;
  EXPECT_EQ(line.Box().ProtocolFaults(), 0)
      << ::testing::PrintToString(line.Box().ProtocolFaultNotes());
  EXPECT_EQ(own.box()->ProtocolFaults(), 0);
}

}  // namespace
}  // namespace uv
