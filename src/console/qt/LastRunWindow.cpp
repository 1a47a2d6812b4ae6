#include "console/qt/LastRunWindow.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QVBoxLayout>

namespace uv {

LastRunWindow::LastRunWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), chart_(new ScanChart(this)) {
  setObjectName(QStringLiteral("LastRunWindow"));
  setWindowTitle(tr("Last run"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(chart_);
  resize(1000, 600);
  ResetRunScans(spectra_, "No run yet", 0);
  chart_->Show(spectra_);
}

void LastRunWindow::RunStarted(int spectSize) {
  ResetRunScans(spectra_, "Run starting", spectSize);
  scanning_ = 0;
  Redraw();
}

void LastRunWindow::ScanStarted(int direction, const std::string& timestamp) {
  // The run's time is that of its first scan.
  if (scanning_ == 0 && spectra_.title == "Run starting") spectra_.title = "Run at " + timestamp;
  scanning_ = direction;
  Redraw();
}

void LastRunWindow::SampleMeasured(int direction, int sample, float wavelength, double volts) {
  if (scanning_ == 0 || direction != scanning_) return;
  if (AddRunSample(spectra_, direction, sample, wavelength, volts)) Redraw();
}

void LastRunWindow::ScanMeasured(int direction, float start, float step,
                                 const std::vector<double>& volts) {
  for (size_t i = 0; i < volts.size(); ++i) {
    const int sample = static_cast<int>(i) + 1;
    // In float, as the scan itself places its samples.
    const float wavelength = start + static_cast<float>(i) * step;
    AddRunSample(spectra_, direction, sample, wavelength, volts[i]);
  }
  scanning_ = 0;
  Redraw();
}

void LastRunWindow::DarkMeasured(int which, double volts) {
  (which == 1 ? spectra_.firstDark : spectra_.secondDark) = volts;
  Redraw();
}

void LastRunWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  chart_->Show(spectra_);
}

void LastRunWindow::Redraw() {
  if (isVisible()) chart_->Show(spectra_);
}

QMenu* AddViewMenu(QMainWindow& window, LastRunWindow& lastRun) {
  QMenu* menu = window.menuBar()->addMenu(QObject::tr("&View"));
  menu->setObjectName(QStringLiteral("ViewMenu"));
  QAction* action = menu->addAction(QObject::tr("&Last run"));
  action->setObjectName(QStringLiteral("ViewLastRun"));
  QObject::connect(action, &QAction::triggered, &lastRun, [&lastRun] {
    lastRun.show();
    lastRun.raise();
    lastRun.activateWindow();
  });
  return menu;
}

}  // namespace uv
