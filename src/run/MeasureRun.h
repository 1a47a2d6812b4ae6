// One whole measurement run: park (optional), darks, the reverse and forward
// scans, the no-EHT dark (optional), the closing checks, the diagnostic files,
// the centre-time check and the record header, then the tidy-up of the
// console and the interface whatever the outcome.
#pragma once

#include <cstdint>

#include "config/InterfaceState.h"
#include "run/RunRecord.h"

namespace uv {

struct Program;

// How the information box begins the note of a run that missed its centre:
// "CENTRE TIME MISSED BY 9.2 s EARLY: PTime=8.8 WOULD CENTRE RUNS LIKE THIS ONE".
constexpr const char* kCentreMissedPrefix = "CENTRE TIME MISSED BY ";

// result: 0 filed, 1 mains failure, 2 EHT tripped, 3 rain, 4 centre time
// wrong, 5 hardware fault (analogError = code + the phase's offset), -1
// halted by the operator. record is all zero on entry, of SpectSize rows.
// p.lastCentreMiss receives the run's miss of its centre once it is checked;
// a run that fails the check says on the information box by how much it
// missed and which PTime would centre runs like it.
void MeasureRun(Program& p, InterfaceState& state, RunRecord& record, int16_t& result,
                int16_t& analogError);

}  // namespace uv
