#include "supervisor/RunAndFile.h"

#include "filing/RunReport.h"
#include "program/Program.h"
#include "run/MeasureRun.h"
#include "run/RunRecord.h"

namespace uv {

void RunAndFile(Program& p, InterfaceState& state) {
  // A new, zero-filled record for every run; MeasureRun fills it and FileRun
  // files it only when the run ends with result 0.
  RunRecord record(p.settings.SpectSize);
  int16_t result = 0;
  int16_t analogError = 0;
  MeasureRun(p, state, record, result, analogError);
  FileRun(p, state, record, result, analogError);
}

}  // namespace uv
