// The program's module-level state in one object: the station and console it
// runs on, the driver component, the settings, the operator slots, the tick
// counter, the latch shadow, the process handle and the scheduler's memory.
// Every procedure takes it by reference, so two programs can run side by side
// in one test process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/ModeSettings.h"
#include "console/ConsoleModel.h"
#include "driver/Zelkor.h"
#include "platform/Station.h"
#include "program/FilingBacklog.h"
#include "program/SchedulerMemory.h"

namespace uv {

// The operator slots: set by the console's handlers, read by the loops.
// A command is a level, not an event: it stays until somebody overwrites it.
struct OperatorSlots {
  std::string Command;
  bool Halt = false;
  int16_t RunOptionChoice = 0;
  int16_t SourceOptionChoice = 0;
};

// Watches the runs as they are measured, for a window that plots them. The
// program calls it only when one is set, and it only looks: it must not touch
// the program, the console or the station.
class RunWatcher {
 public:
  virtual ~RunWatcher() = default;
  // A run begins; each of its scans holds spectSize samples.
  virtual void RunStarted(int spectSize) = 0;
  // A scan begins (direction -1 reverse, 1 forward), at the clock's
  // timestamp ("2002 09 19  12 05 07.3").
  virtual void ScanStarted(int direction, const std::string& timestamp) = 0;
  // The mean of a sample (from 1) is complete and shown on the panel, at the
  // wavelength it is filed under. The darks' samples come this way too,
  // between the run's start or a scan's end and the next scan's start.
  virtual void SampleMeasured(int direction, int sample, float wavelength, double volts) = 0;
  // A scan ended complete: sample i (volts[i - 1]) lies at start + (i - 1) step.
  virtual void ScanMeasured(int direction, float start, float step,
                            const std::vector<double>& volts) = 0;
  // The mean level of the first (1) or second (2) dark.
  virtual void DarkMeasured(int which, double volts) = 0;
};

// Hears how the program fares, for a keeper of its status: each tick of the
// run scheduler and each fatal start-up. Like a RunWatcher it only looks.
class HealthWatcher {
 public:
  virtual ~HealthWatcher() = default;
  virtual void ScheduleTicked() = 0;
  // The message as the program reported it (shown and kept in FATAL.LOG),
  // and the setting behind it, with why ("IntTimeAds=100 is beyond what the
  // converters take ..."), or "" when no setting explains it.
  virtual void FatalStartUp(const std::string& message, const std::string& setting) = 0;
};

struct Program {
  Program(Station& station, ConsoleModel& console, Zelkor& driverComponent)
      : station(station), console(console), Zelkor1(driverComponent) {}

  Station& station;
  ConsoleModel& console;
  // The driver component instance that sits on the console; the hardware
  // procedures reach the interface box only through it.
  Zelkor& Zelkor1;

  ModeSettings settings;
  OperatorSlots operatorSlots;
  int32_t TickCount = 0;
  int16_t LatchShadow = 0;
  int32_t processHandle = 0;
  SchedulerMemory scheduler;
  // Where the program keeps its files; every file name is taken relative to it.
  std::string workDir = ".";
  // The records not yet in every data file they belong in, and the journal
  // that keeps them on disk.
  FilingBacklog filing;
  // What the last reading of Mode.Dat did not understand, and the settings
  // brought into range or unusable: one line each, as the information box
  // shows them.
  std::vector<std::string> modeFileReport;
  std::vector<std::string> settingsReport;
  // The last run's miss of its scheduled centre (scheduled minus measured
  // turning point, seconds), once its centre-time check was made.
  std::optional<float> lastCentreMiss;
  // Who watches the runs as they are measured; none unless a window plots them.
  RunWatcher* runWatcher = nullptr;
  // Who keeps the program's status; none unless one is set.
  HealthWatcher* healthWatcher = nullptr;
  // The ring entries the counted runs have generated so far: the steps of
  // the grating moves and the microsteps of the scans. The program never
  // reads them; they tell how much of a simulated day's work the generator
  // did.
  int64_t moveEntries = 0;
  int64_t scanEntries = 0;
};

// Slot accessors: with a value they store it; they always return the slot.
const std::string& OperatorCommand(Program& p);
const std::string& OperatorCommand(Program& p, const std::string& command);
bool OperatorHalt(Program& p);
bool OperatorHalt(Program& p, bool halt);
int16_t RunOptionChoice(Program& p);
int16_t RunOptionChoice(Program& p, int16_t choice);
int16_t SourceOptionChoice(Program& p);
int16_t SourceOptionChoice(Program& p, int16_t choice);

// True while the UPS reports mains power (the AC line status is non-zero).
bool MainsPowerOn(Program& p);

// A file of the working directory, by its plain name.
std::string WorkFile(const Program& p, const std::string& name);

}  // namespace uv
