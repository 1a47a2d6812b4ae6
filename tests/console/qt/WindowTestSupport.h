// Helpers for the tests that show the console window on the offscreen
// platform.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

namespace uv::testing {

// Installed on a window, keeps every activation away from it, as on a display
// without a window manager, and counts the paints the window itself gets.
class ActivationBlocker : public QObject {
 public:
  int activationsKept = 0;
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::WindowActivate:
      case QEvent::ActivationChange:
        ++activationsKept;
        return true;
      case QEvent::Paint:
        ++paints;
        return false;
      default:
        return false;
    }
  }
};

// A held exception asks the application to quit, and Qt keeps that request
// until its main loop has run; later tests need modal loops that run.
inline void ForgetQuitRequest() {
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

// How long a test waits at most for the window to do something by itself: far
// beyond what it takes on a slow, busy machine.
constexpr int kWindowWaitMs = 120000;

}  // namespace uv::testing
