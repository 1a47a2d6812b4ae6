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

// result: 0 filed, 1 mains failure, 2 EHT tripped, 3 rain, 4 centre time
// wrong, 5 hardware fault (analogError = code + the phase's offset), -1
// halted by the operator. record is all zero on entry, of SpectSize rows.
void MeasureRun(Program& p, InterfaceState& state, RunRecord& record, int16_t& result,
                int16_t& analogError);

}  // namespace uv
