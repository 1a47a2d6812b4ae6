// The desktop station's sleeping waits in the Qt event loop, and the limit on
// the window's repaints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <limits>

#include "console/ConsoleModel.h"
#include "console/qt/EventBoundary.h"
#include "console/qt/FrameLimiter.h"
#include "console/qt/QtWindowSystem.h"
#include "console/qt/WindowTestSupport.h"
#include "platform/Station.h"

namespace uv {
namespace {

struct Windows {
  ConsoleModel console;
  EventBoundary boundary;
  QtWindowSystem windows{boundary, console};
};

TEST(AwaitEvents, WakesOnTheFirstEventLongBeforeItsBound) {
  Windows w;
  bool fired = false;
  QTimer::singleShot(20, [&fired] { fired = true; });
  QElapsedTimer clock;
  clock.start();
  int calls = 0;
  while (!fired && clock.elapsed() < 20000) {
    w.windows.AwaitEvents(30.0);
    ++calls;
  }
  EXPECT_TRUE(fired);
  // One wait, perhaps a few for the toolkit's own events, never the bound.
  EXPECT_LE(calls, 10);
  EXPECT_LT(clock.elapsed(), 15000);
}

TEST(AwaitEvents, SleepsUntilItsBoundWhenNothingHappens) {
  Windows w;
  QElapsedTimer clock;
  clock.start();
  int calls = 0;
  while (clock.elapsed() < 300) {
    w.windows.AwaitEvents(0.02);
    ++calls;
  }
  // Polling would turn many thousands of times in 0.3 s; sleeping 20 ms a
  // turn gives some fifteen, fewer on a busy machine.
  EXPECT_LE(calls, 60);
}

TEST(AwaitEvents, ABoundThatIsNoPositiveNumberOnlyDeliversWhatIsPending) {
  Windows w;
  for (double bound : {0.0, -1.0, 0.0004, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(bound);
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 5 && !fired; ++i) w.windows.AwaitEvents(bound);
    EXPECT_TRUE(fired);
    EXPECT_LT(clock.elapsed(), 5000);
  }
}

TEST(AwaitEvents, RethrowsTheEndOfTheProgramAHandlerRaised) {
  Windows w;
  QTimer::singleShot(0, [&w] { w.boundary.Run([] { throw ProgramEnd("closed"); }); });
  EXPECT_THROW(
      {
        for (int i = 0; i < 100; ++i) w.windows.AwaitEvents(1.0);
      },
      ProgramEnd);
  testing::ForgetQuitRequest();
}

TEST(FrameLimiter, RepaintsAtMostOnceAnIntervalAndStillShowsTheLastChange) {
  QWidget window;
  window.resize(200, 100);
  testing::ActivationBlocker paints;
  window.installEventFilter(&paints);
  auto* limiter = new FrameLimiter(&window, 40);
  window.show();
  QElapsedTimer clock;
  clock.start();
  while (paints.paints == 0 && clock.elapsed() < 10000) QApplication::processEvents();
  ASSERT_GT(paints.paints, 0) << "the window was never painted";

  // A hundred changes a second for 0.4 s, as the creep makes them.
  const int before = paints.paints;
  clock.restart();
  int updates = 0;
  while (clock.elapsed() < 400) {
    window.update();
    ++updates;
    QElapsedTimer turn;
    turn.start();
    while (turn.elapsed() < 10) QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  const int during = paints.paints - before;
  EXPECT_GT(limiter->DeferredFrames(), 0);
  EXPECT_LE(during, 0.4 / 0.04 + 4) << updates << " updates";

  // The change held back is painted once its interval is over.
  const int held = paints.paints;
  window.update();
  clock.restart();
  while (paints.paints == held && clock.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  EXPECT_GT(paints.paints, held);
}

}  // namespace
}  // namespace uv
