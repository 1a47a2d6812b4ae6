/*
 * Joins a virtual station, a metered driver and the program into one object, then runs the
 * program's handlers until time runs out, a kill or the program's own end.
 */
#include "sim/Simulation.h"

#include <stdexcept>

#include "sim/PlaceholderBox.h"

namespace uv {

Simulation::Simulation(const LocalStart& start, const std::string& workDir,
                       std::unique_ptr<Zelkor> driver)
    : station_(start),
      driver_(driver ? std::move(driver) : std::make_unique<PlaceholderBox>()),
      metered_(*driver_, station_),
      program_(station_, console_, metered_),
      handlers_(program_) {
  program_.workDir = workDir;
  station_.Attach(console_, handlers_);
}

namespace {

// The callbacks keep a reference to the station, so it must outlive the box.
std::unique_ptr<Zelkor> MakeBox(VirtualStation& station, const SimulatedBox::Config& config) {
  return std::make_unique<SimulatedBox>(
      config, [&station] { return station.Now(); }, [&station] { return station.ReadClock(); },
      [&station] { return station.ACLineStatus() != 0; });
}

}  // namespace

// The downcast holds because MakeBox creates nothing but a SimulatedBox; driver_ keeps ownership.
Simulation::Simulation(const LocalStart& start, const std::string& workDir,
                       const SimulatedBox::Config& boxConfig)
    : station_(start),
      driver_(MakeBox(station_, boxConfig)),
      box_(static_cast<SimulatedBox*>(driver_.get())),
      metered_(*driver_, station_),
      program_(station_, console_, metered_),
      handlers_(program_) {
  program_.workDir = workDir;
  station_.Attach(console_, handlers_);
  // Serves due interrupts as station time moves, even when the program makes no driver call.
  station_.AddTimeListener([this](int64_t) { box_->ServeTo(station_.Now()); });
}

std::string Simulation::Run(double untilSeconds) {
  // ran_ is set before anything runs, so a run ended by an exception cannot be repeated either.
  if (ran_) throw std::logic_error("a simulation runs once");
  ran_ = true;
  station_.StopAt(untilSeconds);
  try {
    handlers_.Activated();
    station_.RunIdle(untilSeconds);
  } catch (const SimulationStop&) {
    return "time";
  } catch (const SimulatedKill&) {
    return "killed";
  } catch (const ProgramEnd& end) {
    return end.what();
  }
  return "time";
}

}  // namespace uv
