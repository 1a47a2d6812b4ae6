// The Linux driver (ppdev/PpdevDriver.h) over the fake ppdev (FakePpdev.h)
// with the simulated box behind it at the port level, wired two ways.
//
// PpdevSimulation: one whole program on the virtual station, as Simulation
// wires it with the box's own service, but with the driver's service: the
// box's time is the virtual clock, its sun follows the station's local
// clock, its mains line is the station's, it raises its interrupts whenever
// the clock moves, and each interrupt is served at once from its line
// through the driver's ServicePending. With the same seed and settings the
// program files the same records either way.
//
// PpdevRealTime: the driver with its service thread against the box on the
// steady clock, the fake's ticker moving the box on; a small program of its
// own drives it (power, table, start), for the real-time test and the
// benchmark of the service's wake-up.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/InterruptService.h"
#include "ppdev/PpdevDriver.h"
#include "sim/FakePpdev.h"
#include "sim/SimulatedBox.h"
#include "sim/Simulation.h"

namespace uv {

// The box's registers at the port level as a PortAccess.
class BoxPortLevel : public PortAccess {
 public:
  explicit BoxPortLevel(SimulatedBox& box) : box_(box) {}
  uint8_t Read(int offset) override { return box_.PortLevelRead(offset); }
  void Write(int offset, uint8_t value) override { box_.PortLevelWrite(offset, value); }

 private:
  SimulatedBox& box_;
};

class PpdevSimulation {
 public:
  static constexpr const char* kDevice = "/dev/parport0";

  PpdevSimulation(const LocalStart& start, const std::string& workDir,
                  const SimulatedBox::Config& boxConfig = SimulatedBox::Config::Defaults());
  PpdevSimulation(const PpdevSimulation&) = delete;
  PpdevSimulation& operator=(const PpdevSimulation&) = delete;

  Simulation& sim() { return *sim_; }
  SimulatedBox& box() { return *box_; }
  FakePpdev& ppdev() { return ppdev_; }
  PpdevDriver& driver() { return *driver_; }
  // What the driver said on its diagnostic sink.
  const std::vector<std::string>& Said() const { return said_; }

 private:
  std::vector<std::string> said_;
  FakePpdev ppdev_;
  std::unique_ptr<SimulatedBox> box_;
  std::unique_ptr<BoxPortLevel> port_;
  PpdevDriver* driver_ = nullptr;  // owned by the simulation
  std::unique_ptr<Simulation> sim_;
};

class PpdevRealTime {
 public:
  static constexpr const char* kDevice = "/dev/parport0";
  static constexpr int16_t kBase = 888;

  struct Options {
    // Conversions a second: the box's converters as they power up (250 a
    // second) scaled to it.
    double rate = 500;
    // How often the ticker moves the box on.
    std::chrono::microseconds tick{100};
    // The service thread asks for real-time priority (and the ticker for a
    // higher one) from the system; false: it is refused, as for a user
    // without the right.
    bool realtime = true;
  };

  explicit PpdevRealTime(const Options& options);
  ~PpdevRealTime();
  PpdevRealTime(const PpdevRealTime&) = delete;
  PpdevRealTime& operator=(const PpdevRealTime&) = delete;

  // Opens and attaches the port through the driver and powers the box's
  // converters up (logic power and DSYNC latched high), as the program does.
  void Open();
  // A table setup with word 8 at `count` (-1: endless) and rings that hold
  // both motors, then the service started as the program starts it
  // (control read, 0, 16); the ticker starts moving the box on.
  void Start(int32_t count);
  // The ticker stops: no interrupt comes any more.
  void Stop();
  ServiceCounters Counters();

  PpdevDriver& driver() { return *driver_; }
  FakePpdev& ppdev() { return ppdev_; }
  // Only while stopped (the ticker reaches it otherwise).
  SimulatedBox& box() { return *box_; }
  const std::vector<std::string>& Said() const { return said_; }

 private:
  void Latch(uint8_t value);

  Options options_;
  std::chrono::steady_clock::time_point origin_;
  std::vector<std::string> said_;
  FakePpdev ppdev_;
  std::unique_ptr<SimulatedBox> box_;
  std::unique_ptr<BoxPortLevel> port_;
  std::unique_ptr<PpdevDriver> driver_;
};

}  // namespace uv
