/*
 * Keeps the operator's command, halt request and option choices in slots shared through Program;
 * each has a reading and a writing overload, and a value stays until it is overwritten, so a
 * polling loop must clear it before awaiting a new press.
 */
#include "supervisor/Program.h"

namespace uv {

const std::string& OperatorCommand(Program& p) { return p.slots.Command; }
const std::string& OperatorCommand(Program& p, const std::string& command) {
  p.slots.Command = command;
  return p.slots.Command;
}

bool OperatorHalt(Program& p) { return p.slots.Halt; }
bool OperatorHalt(Program& p, bool halt) {
  p.slots.Halt = halt;
  return p.slots.Halt;
}

int16_t RunOptionChoice(Program& p) { return p.slots.RunOptionChoice; }
int16_t RunOptionChoice(Program& p, int16_t choice) {
  p.slots.RunOptionChoice = choice;
  return p.slots.RunOptionChoice;
}

int16_t SourceOptionChoice(Program& p) { return p.slots.SourceOptionChoice; }
int16_t SourceOptionChoice(Program& p, int16_t choice) {
  p.slots.SourceOptionChoice = choice;
  return p.slots.SourceOptionChoice;
}

// Only status 0 counts as a power failure; any other value reads as on.
bool MainsPowerOn(Program& p) { return p.station.ACLineStatus() != 0; }

std::string WorkFile(const Program& p, const std::string& name) {
  if (p.workDir.empty() || p.workDir == ".") return name;
  return p.workDir + "/" + name;
}

}  // namespace uv
