// Holds a window's repaints to at most one every interval. The program's
// polling loops run the event loop a hundred times a second while the
// gratings creep, and every turn would repaint the step counts that changed:
// the shaping and painting of text then cost more than all of the program's
// own work. A repaint asked for within the interval of the last one is put
// off to the interval's end, so the window shows the newest state, late by
// at most one interval, and nothing is lost.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace uv {

class FrameLimiter : public QObject {
 public:
  // Limits the top-level window's repaints; it must outlive the window's
  // events (a child of the window does).
  FrameLimiter(QWidget* window, int intervalMs);

  int DeferredFrames() const { return deferred_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  int intervalMs_;
  QElapsedTimer sinceFrame_;
  QTimer later_;
  int deferred_ = 0;
  bool reposting_ = false;
};

}  // namespace uv
