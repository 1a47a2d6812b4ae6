/*
 * Collects a run's samples into spectra that a plot can draw while the run goes on. RunStarted
 * sizes and clears the arrays, ScanStarted opens a direction for live samples, and ScanMeasured
 * replaces them with the finished scan and closes it. The listener is called synchronously after
 * changes.
 */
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

RunScansCollector::RunScansCollector() { ResetRunScans(spectra_, "No run yet", 0); }

void RunScansCollector::RunStarted(int spectSize) {
  ResetRunScans(spectra_, "Run starting", spectSize);
  // Zero together with the title "Run starting" marks a run with no scan yet; ScanStarted needs
  // both to set the run's time.
  scanning_ = 0;
  Changed();
}

void RunScansCollector::ScanStarted(int direction, const std::string& timestamp) {
  // The run's time is that of its first scan.
  if (scanning_ == 0 && spectra_.title == "Run starting") spectra_.title = "Run at " + timestamp;
  scanning_ = direction;
  Changed();
}

void RunScansCollector::SampleMeasured(int direction, int sample, float wavelength, double volts) {
  // Readings taken outside the scan under way, such as those of a dark, must not land in the
  // spectra.
  if (scanning_ == 0 || direction != scanning_) return;
  if (AddRunSample(spectra_, direction, sample, wavelength, volts)) Changed();
}

void RunScansCollector::ScanMeasured(int direction, float start, float step,
                                     const std::vector<double>& volts) {
  // Samples beyond the run's size are ignored by AddRunSample, and the listener is told once, not
  // per sample.
  for (size_t i = 0; i < volts.size(); ++i) {
    const int sample = static_cast<int>(i) + 1;
    // In float, as the scan itself places its samples.
    const float wavelength = start + static_cast<float>(i) * step;
    AddRunSample(spectra_, direction, sample, wavelength, volts[i]);
  }
  scanning_ = 0;
  Changed();
}

void RunScansCollector::DarkMeasured(int which, double volts) {
  (which == 1 ? spectra_.firstDark : spectra_.secondDark) = volts;
  Changed();
}

void RunScansCollector::Changed() {
  // Calling an empty std::function throws, and no listener need be set.
  if (onChange_) onChange_();
}

}  // namespace uv
