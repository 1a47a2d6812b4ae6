/*
 * Joins a PpdevDriver to a SimulatedBox through a FakePpdev in two rigs. Both constructors add the
 * device, build the box on its time sources, switch its port level on, connect it to the device
 * and only then hook its interrupt line. In the first rig the station's time listener moves the
 * box on, and an interrupt is raised and serviced inside that same call. In the second, Open,
 * Start and Stop are called in that order, and a real-time callback moves the box while the
 * interrupt line only raises.
 */
#include "sim/PpdevRigs.h"

#include <cerrno>
#include <vector>

namespace uv {

PpdevSimulation::PpdevSimulation(const LocalStart& start, const std::string& workDir,
                                 const SimulatedBox::Config& boxConfig) {
  ppdev_.AddDevice(kDevice);
  PpdevDriver::Options options;
  options.device = kDevice;
  // Without a service thread, the interrupt callback below has to call ServicePending itself.
  options.serviceThread = false;
  auto driver = std::make_unique<PpdevDriver>(
      ppdev_, options, [this](const std::string& text) { said_.push_back(text); });
  // The raw pointer is taken before the move, which leaves the simulation as the owner.
  driver_ = driver.get();
  sim_ = std::make_unique<Simulation>(start, workDir, std::move(driver));
  VirtualStation& station = sim_->station();
  box_ = std::make_unique<SimulatedBox>(
      boxConfig, [&station] { return station.Now(); }, [&station] { return station.ReadClock(); },
      [&station] { return station.ACLineStatus() != 0; });
  port_ = std::make_unique<BoxPortLevel>(*box_);
  box_->SetPortLevel(true);
  ppdev_.Connect(kDevice, *port_);
  box_->OnInterruptLine([this] {
    // Raised first, so that ServicePending finds an interrupt to serve.
    ppdev_.InterruptRaised();
    driver_->ServicePending();
  });
  station.AddTimeListener([this](int64_t) { box_->ServeTo(sim_->station().Now()); });
}

// ---------------------------------------------------------------- real time

namespace {

constexpr int32_t kWords = 13 * PpdevDriver::kRingLength;
// Latched: logic power (bit 1) and DSYNC high (bit 2).
constexpr uint8_t kConvertersRun = 6;

}  // namespace

PpdevRealTime::PpdevRealTime(const Options& options)
    : options_(options), origin_(std::chrono::steady_clock::now()) {
  ppdev_.AddDevice(kDevice);
  if (options_.realtime) {
    ppdev_.UseSystemPriorities(true);
  } else {
    ppdev_.RefuseRealtime(EPERM);
  }
  SimulatedBox::Config config = SimulatedBox::Config::Defaults();
  config.light = SimulatedBox::Light::Dark;
  const auto origin = origin_;
  box_ = std::make_unique<SimulatedBox>(
      config,
      [origin] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
      },
      [] {
        // The box's clock stands still at noon; 12 * 3600 gives the 43200 seconds.
        ClockReading noon;
        noon.year = 2026;
        noon.month = 6;
        noon.day = 21;
        noon.hour = 12;
        noon.secondsSinceMidnight = 43200;
        return noon;
      },
      [] { return true; });
  port_ = std::make_unique<BoxPortLevel>(*box_);
  box_->SetPortLevel(true);
  // The period read here is still the power-up one: at 250 conversions a second it is 0.004 s, so
  // a rate of 500 gives a factor of 2.
  box_->SetRateFactor(options_.rate * box_->ConversionPeriodSeconds());
  ppdev_.Connect(kDevice, *port_);
  box_->OnInterruptLine([this] { ppdev_.InterruptRaised(); });
  PpdevDriver::Options driverOptions;
  driverOptions.device = kDevice;
  driver_ = std::make_unique<PpdevDriver>(
      ppdev_, driverOptions, [this](const std::string& text) { said_.push_back(text); });
}

PpdevRealTime::~PpdevRealTime() {
  // The ticker goes first, as its callback works on the box that the driver is about to close.
  ppdev_.StopRealTime();
  driver_->PutOpen(0);
}

void PpdevRealTime::Latch(uint8_t value) {
  int16_t data = kBase, control = kBase + 2;
  // 30 and 31 differ in bit 0 alone: the value is put on the data register while that bit is low,
  // then the bit is pulsed high and low.
  driver_->WritePort(control, 30);
  driver_->WritePort(data, value);
  driver_->WritePort(control, 31);
  driver_->WritePort(control, 30);
}

void PpdevRealTime::Open() {
  driver_->PutOpen(1);
  int16_t address = kBase, irq = 7;
  driver_->AttachPort(address, irq);
  Latch(kConvertersRun);
}

void PpdevRealTime::Start(int32_t count) {
  std::vector<int32_t> table(kWords, 0);
  table[7] = 0;
  table[8] = 1;
  table[13] = 72 + 16 * 2;  // MotorDrive at the default step power
  table[14] = -1;
  table[15] = 192;  // read the data register
  table[16] = kConvertersRun;
  table[17] = -1;
  // Both motors held at one field: rings 1-4 (words n + 1 .. 5 n).
  const auto ring = static_cast<size_t>(PpdevDriver::kRingLength);
  // Every slot of a ring gets the same value, so stepping through the ring changes nothing.
  for (size_t slot = 0; slot < ring; ++slot) {
    table[ring + slot] = 2048;
    table[2 * ring + slot] = 3048;
    table[3 * ring + slot] = 2048;
    table[4 * ring + slot] = 3048;
  }
  driver_->WriteTable(table.data(), 8, kWords);
  const int32_t at = driver_->SharedAddress();
  // Byte offset 28 is index 7 of the 32-bit words, overwriting the 0 put there by the table.
  driver_->PokeShared(at, 4 * 7, count);
  int16_t control = kBase + 2;
  driver_->ReadPort(control);
  driver_->WritePort(control, 0);
  // Bit 4 is the interrupt enable of a parallel port's control register, so it is set once table
  // and count are in place.
  driver_->WritePort(control, 16);
  SimulatedBox& box = *box_;
  const auto origin = origin_;
  ppdev_.RunInRealTime(
      [&box, origin] {
        box.ServeTo(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count());
      },
      options_.tick, [&box] { return box.ConversionPeriodSeconds(); });
}

void PpdevRealTime::Stop() { ppdev_.StopRealTime(); }

ServiceCounters PpdevRealTime::Counters() {
  ServiceCounters c;
  driver_->ReadCounters(c.hwCounter, c.intEnable, c.intCount, c.intOverlap, c.ringPointer);
  return c;
}

}  // namespace uv
