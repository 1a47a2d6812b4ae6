// One run's spectra as a plot shows them: the forward and reverse scans in
// volts against wavelength, and the two darks' levels. Plain data, so that
// whatever fills it (the live watcher of a run, a reader of the data files)
// needs no toolkit. A sample not measured yet is NaN in its scan.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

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

}  // namespace uv
