// Bringing the interface box from cold to working: open the driver, cycle the
// box's logic power, program and check the converters, home the gratings and
// set the dark wavelength. The supervisor calls it at every entry.
#pragma once

#include <cstdint>
#include <string>

#include "config/InterfaceState.h"

namespace uv {

struct Program;

// fatalMessage is empty when the interface is up.
void InitialiseInterface(Program& p, InterfaceState& state, std::string& fatalMessage);

// Closes and reopens the driver component, attaches the port and takes the
// ring length. code: 0, or 1 (did not open), 2 (port not attached), 3 (no
// ring length), 4 (ring length 0).
void OpenDriver(Program& p, int16_t& ringLength, int16_t& code);

}  // namespace uv
