// One program on a virtual station with no instrument behind its driver,
// for tests of procedures that take the program's state.
#pragma once

#include <string>

#include "config/ModeFile.h"
#include "console/ConsoleModel.h"
#include "program/Program.h"
#include "sim/PlaceholderBox.h"
#include "sim/VirtualStation.h"

namespace uv::testing {

// Every setting at the default a missing Mode.Dat gets.
inline ModeSettings DefaultSettings() {
  ModeSettings s;
  std::string text;
  ApplyModeText(text, s);
  return s;
}

struct TestProgram {
  explicit TestProgram(const LocalStart& start = {2026, 1, 1, 0, 0, 0})
      : station(start), program(station, console, box) {}
  ConsoleModel console;
  VirtualStation station;
  PlaceholderBox box;
  Program program;
};

}  // namespace uv::testing
