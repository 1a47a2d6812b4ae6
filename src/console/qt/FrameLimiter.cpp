#include "console/qt/FrameLimiter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace uv {

FrameLimiter::FrameLimiter(QWidget* window, int intervalMs)
    : QObject(window), window_(window), intervalMs_(intervalMs) {
  later_.setSingleShot(true);
  later_.setTimerType(Qt::PreciseTimer);
  // The repaint manager asks once for the dirty regions and waits for that
  // request to be served; the request held back is sent again here.
  connect(&later_, &QTimer::timeout, this, [this] {
    reposting_ = true;
    QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest));
  });
  window_->installEventFilter(this);
}

bool FrameLimiter::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || event->type() != QEvent::UpdateRequest) return false;
  if (reposting_ || !sinceFrame_.isValid() || sinceFrame_.elapsed() >= intervalMs_) {
    reposting_ = false;
    sinceFrame_.start();
    return false;
  }
  if (!later_.isActive()) {
    ++deferred_;
    later_.start(static_cast<int>(intervalMs_ - sinceFrame_.elapsed()));
  }
  return true;
}

}  // namespace uv
