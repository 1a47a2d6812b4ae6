// The "Last run" window: the spectra of the run in progress, or of the last
// one, drawn as they are measured. It watches the program's runs (set its
// collector as Program::runWatcher) and keeps the spectra while it is hidden, so it shows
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

class LastRunWindow : public QWidget {
  Q_OBJECT

 public:
  explicit LastRunWindow(QWidget* parent = nullptr);

  // What to set as the program's run watcher.
  RunScansCollector& Collector() { return collector_; }
  const RunScans& Scans() const { return collector_.Scans(); }
  ScanChart& Chart() { return *chart_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Draws the spectra again when the window is on screen.
  void Redraw();

  RunScansCollector collector_;
  ScanChart* chart_;
};

// Adds "View" with "Last run" (which shows and raises the window) to the
// window's menu bar, after the menus already on it; the menu.
QMenu* AddViewMenu(QMainWindow& window, LastRunWindow& lastRun);

}  // namespace uv
