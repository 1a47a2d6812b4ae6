// The chart of one run's spectra: the forward and reverse scans (volts, on a
// logarithmic axis) against wavelength (nm), the two darks' levels as
// horizontal lines, the run's time as the title. A log axis cannot show zero
// or a negative voltage, which a dark-subtracted or noisy sample may well
// read: such values are drawn at kLogFloorVolts instead, so the curve stays
// whole and the point shows as "at or below the floor".
#pragma once

#include <QChartView>
#include <string>

#include "run/RunScans.h"

class QLineSeries;
class QLogValueAxis;
class QValueAxis;

namespace uv {

class ScanChart : public QChartView {
  Q_OBJECT

 public:
  static constexpr double kLogFloorVolts = 1e-6;

  explicit ScanChart(QWidget* parent = nullptr);

  // Draws these spectra, replacing what the chart showed; samples still
  // missing are left out.
  void Show(const RunScans& spectra);

  QLineSeries* Forward() const { return forward_; }
  QLineSeries* Reverse() const { return reverse_; }
  QLineSeries* FirstDark() const { return firstDark_; }
  QLineSeries* SecondDark() const { return secondDark_; }
  QValueAxis* WavelengthAxis() const { return x_; }
  QLogValueAxis* VoltsAxis() const { return y_; }

 private:
  QLineSeries* forward_;
  QLineSeries* reverse_;
  QLineSeries* firstDark_;
  QLineSeries* secondDark_;
  QValueAxis* x_;
  QLogValueAxis* y_;
};

// The chart of these spectra, width x height pixels, written to path as a
// PNG. Needs a QApplication (the offscreen platform will do). False with
// the reason in error when the file cannot be written.
bool WriteScanChartPng(const RunScans& spectra, const std::string& path, std::string& error,
                       int width = 1000, int height = 600);
// The same chart as the bytes of a PNG file; "" when it cannot be made.
std::string ScanChartPng(const RunScans& spectra, int width = 1000, int height = 600);

}  // namespace uv
