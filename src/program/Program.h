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
  // A filing that a killed program left unfinished is completed once, at the
  // first start of the supervisor.
  bool filingRecovered = false;
  // What the last reading of Mode.Dat did not understand, and the settings
  // brought into range: one line each, as the information box shows them.
  std::vector<std::string> modeFileReport;
  std::vector<std::string> settingsReport;
  // The last run's miss of its scheduled centre (scheduled minus measured
  // turning point, seconds), once its centre-time check was made.
  std::optional<float> lastCentreMiss;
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
