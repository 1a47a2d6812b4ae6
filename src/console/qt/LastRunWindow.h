// The "Last run" window: the spectra of the run in progress, or of the last
// one, drawn as they are measured. It watches the program's runs (set it as
// Program::runWatcher) and keeps the spectra while it is hidden, so it shows
// the whole run when it is opened. AddViewMenu puts the "View" menu that
// opens it on the console window's menu bar, beside "File": a menu of the
// Qt window alone, not of the console model.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "console/qt/ScanChart.h"
#include "program/Program.h"
#include "run/RunScans.h"

class QMainWindow;
class QMenu;

namespace uv {

class LastRunWindow : public QWidget, public RunWatcher {
  Q_OBJECT

 public:
  explicit LastRunWindow(QWidget* parent = nullptr);

  const RunScans& Scans() const { return spectra_; }
  ScanChart& Chart() { return *chart_; }

  void RunStarted(int spectSize) override;
  void ScanStarted(int direction, const std::string& timestamp) override;
  void SampleMeasured(int direction, int sample, float wavelength, double volts) override;
  void ScanMeasured(int direction, float start, float step,
                    const std::vector<double>& volts) override;
  void DarkMeasured(int which, double volts) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Draws the spectra again when the window is on screen.
  void Redraw();

  RunScans spectra_;
  ScanChart* chart_;
  // The scan whose samples are taken now: -1 or 1, 0 during the darks.
  int scanning_ = 0;
};

// Adds "View" with "Last run" (which shows and raises the window) to the
// window's menu bar, after the menus already on it; the menu.
QMenu* AddViewMenu(QMainWindow& window, LastRunWindow& lastRun);

}  // namespace uv
