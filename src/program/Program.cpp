/*
 * Reads and stores the operator slots through the Program that the console and the loops share,
 * and adds a mains query and a path helper.
 */
#include "program/Program.h"

#include "platform/StationFiles.h"

namespace uv {

// Returns the slot itself, so a later store shows through a reference the caller kept; copy it to
// hold on to a command.
const std::string& OperatorCommand(Program& p) { return p.operatorSlots.Command; }
const std::string& OperatorCommand(Program& p, const std::string& command) {
  p.operatorSlots.Command = command;
  return p.operatorSlots.Command;
}

bool OperatorHalt(Program& p) { return p.operatorSlots.Halt; }
bool OperatorHalt(Program& p, bool halt) {
  p.operatorSlots.Halt = halt;
  return p.operatorSlots.Halt;
}

int16_t RunOptionChoice(Program& p) { return p.operatorSlots.RunOptionChoice; }
int16_t RunOptionChoice(Program& p, int16_t choice) {
  p.operatorSlots.RunOptionChoice = choice;
  return p.operatorSlots.RunOptionChoice;
}

int16_t SourceOptionChoice(Program& p) { return p.operatorSlots.SourceOptionChoice; }
int16_t SourceOptionChoice(Program& p, int16_t choice) {
  p.operatorSlots.SourceOptionChoice = choice;
  return p.operatorSlots.SourceOptionChoice;
}

// Asks the station on each call and keeps nothing, so two calls can differ.
bool MainsPowerOn(Program& p) { return p.station.ACLineStatus() != 0; }

std::string WorkFile(const Program& p, const std::string& name) { return PathIn(p.workDir, name); }

}  // namespace uv
