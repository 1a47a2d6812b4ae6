// One whole program on the virtual station: console, driver, program state and
// handlers wired together, so a test or uvsim can run a station for a span of
// virtual time and look at what it did.
#pragma once

#include <memory>
#include <string>

#include "console/ConsoleModel.h"
#include "driver/Zelkor.h"
#include "program/Program.h"
#include "sim/MeteredDriver.h"
#include "sim/SimulatedBox.h"
#include "sim/VirtualStation.h"
#include "supervisor/ConsoleHandlers.h"

namespace uv {

class Simulation {
 public:
  // The program talks to a simulated interface box on this station: its time
  // is the virtual clock, its sun follows the station's local clock, its
  // mains line is the station's, and it serves its interrupts whenever the
  // clock moves.
  Simulation(const LocalStart& start, const std::string& workDir,
             const SimulatedBox::Config& boxConfig = SimulatedBox::Config::Defaults());
  // The program talks to this driver component instead (a placeholder with
  // faults of its own, say).
  Simulation(const LocalStart& start, const std::string& workDir, std::unique_ptr<Zelkor> driver);

  VirtualStation& station() { return station_; }
  ConsoleModel& console() { return console_; }
  Program& program() { return program_; }
  // The component itself, without the charging wrapper.
  Zelkor& driver() { return *driver_; }
  // The simulated box when the simulation was built with one, else null.
  SimulatedBox* box() { return box_; }
  ConsoleHandlers& handlers() { return handlers_; }

  // Activates the window, which starts operation, and runs the station until
  // the given virtual time. Returns why it stopped: "time" when the time was
  // reached, "killed" when the station killed the program in the middle of a
  // file change, or the reason the program ended. The program's work stops at
  // that moment, so a simulation is run once.
  std::string Run(double untilSeconds);

 private:
  ConsoleModel console_;
  VirtualStation station_;
  std::unique_ptr<Zelkor> driver_;
  SimulatedBox* box_ = nullptr;
  MeteredDriver metered_;
  Program program_;
  ConsoleHandlers handlers_;
  bool ran_ = false;
};

}  // namespace uv
