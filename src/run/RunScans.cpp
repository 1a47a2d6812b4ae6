#include "run/RunScans.h"

#include <algorithm>

namespace uv {

void ResetRunScans(RunScans& spectra, const std::string& title, int n) {
  const auto size = static_cast<size_t>(std::max(n, 0));
  spectra.title = title;
  for (std::vector<double>* v : {&spectra.wavelength, &spectra.forward, &spectra.reverse})
    v->assign(size, RunScans::kMissing);
  spectra.firstDark = RunScans::kMissing;
  spectra.secondDark = RunScans::kMissing;
}

bool AddRunSample(RunScans& spectra, int direction, int sample, double wavelength, double volts) {
  if (sample < 1 || static_cast<size_t>(sample) > spectra.Size()) return false;
  if (direction != 1 && direction != -1) return false;
  const auto i = static_cast<size_t>(sample - 1);
  spectra.wavelength[i] = wavelength;
  (direction == 1 ? spectra.forward : spectra.reverse)[i] = volts;
  return true;
}

}  // namespace uv
