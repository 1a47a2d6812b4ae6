// The program's main line. The Start button's handler runs the supervisor for
// as long as logging goes on: it reads the settings, waits out a mains
// failure, brings the interface up, then loops through option selection,
// waiting for due runs, running and filing them, or the manual wavelength
// setting. Every wait pumps window events, so the console's buttons and
// timers are handled nested inside it and reach it only through the
// operator slots.
#pragma once

#include "config/InterfaceState.h"
#include "config/ModeSettings.h"
#include "supervisor/Outcome.h"

namespace uv {

struct Program;

// Exit when logging stops, ReStart when the supervisor must start afresh.
SupervisorOutcome Supervisor(Program& p);

// After a run: true when the supervisor must start afresh (power failure,
// EHT trip or hard analog error, ResetAfterScan, or the midnight run).
bool RestartAfterRun(const ModeSettings& settings, const InterfaceState& state);

// The Start button: by its caption it starts logging ("Start"), asks for the
// option selection ("Logging Menu"), stops ("Stop") or halts the run
// ("Halt Run").
void Command_StartProgram_Click(Program& p);

}  // namespace uv
