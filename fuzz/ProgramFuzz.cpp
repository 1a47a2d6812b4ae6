// Feeds arbitrary bytes to the whole program as its Mode.Dat and runs it on
// the simulated box for a few virtual minutes, with an immediate run chosen:
// no setting may crash it, hang it or leave a data file torn or unpaired.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/ProgramTrial.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A Mode.Dat of the station's size; longer inputs add nothing new.
  if (size > 8192) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // Three virtual minutes take the start-up into the first dark and its
  // statistics at the default settings, and through a short run.
  if (!uv::testing::RunProgramTrial(bytes, 3).empty()) std::abort();
  return 0;
}
