// Bringing the interface box from cold to working: open the driver, cycle the
// box's logic power, program and check the converters, check their interrupt
// rate, home the gratings and set the dark wavelength. The supervisor calls
// it at every entry; what is ready already is skipped.
#pragma once

#include <cstdint>
#include <string>

#include "config/InterfaceState.h"
#include "hardware/Port.h"

namespace uv {

struct Program;

// fatalMessage is empty when the interface is up.
void InitialiseInterface(Program& p, InterfaceState& state, std::string& fatalMessage);

// Closes and reopens the driver component, attaches the port and takes the
// ring length. code: 0, or 1 (did not open), 2 (port not attached), 3 (no
// ring length), 4 (ring length 0).
void OpenDriver(Program& p, int16_t& ringLength, int16_t& code);

// Logic power off and on, then a DSYNC pulse to synchronise the converters;
// sets ElectronicsReady.
void PowerUpElectronics(Program& p, InterfaceState& state);

// Writes the command register of all eight converters and checks it by
// reading it back, then sets up the driver's table. code 0; 20/21 (110/111
// after the write) when data-ready did not fall/rise within 100 ticks;
// 100 + the mask of converters that read back wrong.
void ProgramConverters(Program& p, InterfaceState& state, int16_t& code);

// The command-register value for an integration time in ms: separate data
// output, self-calibration, turbo rate 16 and the decimation ratio, which is
// also returned (with the conversion period it gives, ms).
int32_t CommandValue(const InterfaceState& state, float intTimeAds, int32_t& decimation,
                     float& conversionPeriod);

// The converters 1..compared whose read-back differs from what was written,
// bits 21 (mode) and 24 (data ready) not compared; bit i-1 for converter i.
int16_t ReadbackMismatch(const ConverterWords& written, const ConverterWords& readback,
                         int compared);

}  // namespace uv
