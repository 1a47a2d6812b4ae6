// One run's spectra as a plot shows them: the forward and reverse scans in
// volts against wavelength, and the two darks' levels. Plain data, so that
// whatever fills it (the live watcher of a run, a reader of the data files)
// needs no toolkit. A sample not measured yet is NaN in its scan.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "program/Program.h"

namespace uv {

struct RunScans {
  static constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

  std::string title;
  // Sample i (from 1) at index i - 1, the same wavelengths for both scans.
  std::vector<double> wavelength, forward, reverse;
  double firstDark = kMissing, secondDark = kMissing;

  size_t Size() const { return wavelength.size(); }
};

// Empties the spectra for a run of n samples a scan, every value missing.
void ResetRunScans(RunScans& spectra, const std::string& title, int n);
// Sample `sample` (from 1) of the forward (direction 1) or reverse (-1) scan.
// False, with nothing changed, for a sample or direction outside the run.
bool AddRunSample(RunScans& spectra, int direction, int sample, double wavelength, double volts);

// Keeps the spectra of the run in progress, or of the last one, from what
// the program tells its run watcher (set it as Program::runWatcher), for
// whatever draws them: each change is told to the listener.
class RunScansCollector : public RunWatcher {
 public:
  RunScansCollector();

  const RunScans& Scans() const { return spectra_; }
  void OnChange(std::function<void()> listener) { onChange_ = std::move(listener); }

  void RunStarted(int spectSize) override;
  void ScanStarted(int direction, const std::string& timestamp) override;
  void SampleMeasured(int direction, int sample, float wavelength, double volts) override;
  void ScanMeasured(int direction, float start, float step,
                    const std::vector<double>& volts) override;
  void DarkMeasured(int which, double volts) override;

 private:
  void Changed();

  RunScans spectra_;
  // The scan whose samples are taken now: -1 or 1, 0 during the darks.
  int scanning_ = 0;
  std::function<void()> onChange_;
};

}  // namespace uv
