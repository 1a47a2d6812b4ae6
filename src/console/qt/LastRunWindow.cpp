/*
 * Redraws the chart on a collector change only while the window is visible. Changes that come
 * while it is hidden are not drawn then; showEvent catches up by drawing the collector's current
 * spectra each time the window is shown.
 */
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
  collector_.OnChange([this] { Redraw(); });
  chart_->Show(collector_.Scans());
}

void LastRunWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  chart_->Show(collector_.Scans());
}

void LastRunWindow::Redraw() {
  if (isVisible()) chart_->Show(collector_.Scans());
}

QMenu* AddViewMenu(QMainWindow& window, LastRunWindow& lastRun) {
  QMenu* menu = window.menuBar()->addMenu(QObject::tr("&View"));
  menu->setObjectName(QStringLiteral("ViewMenu"));
  QAction* action = menu->addAction(QObject::tr("&Last run"));
  action->setObjectName(QStringLiteral("ViewLastRun"));
  // Passing lastRun as the context object makes Qt drop the connection when that window is
  // destroyed, so the captured reference is not used afterwards.
  QObject::connect(action, &QAction::triggered, &lastRun, [&lastRun] {
    lastRun.show();
    lastRun.raise();
    lastRun.activateWindow();
  });
  return menu;
}

}  // namespace uv
