/*
 * Turns Qt's event loop on the caller's stack, for a single pass, a bounded wait or a modal box.
 * Each path calls RethrowPending once the loop returns and before it gives a result, so a pending
 * exception takes the place of a normal return.
 */
#include "console/qt/QtWindowSystem.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <cmath>

namespace uv {

namespace {

// Only the caption is trimmed: "  Scan  " becomes "Scan", while a title of blanks is used as it
// is.
QString TitleOf(const std::string& title, const std::string& caption) {
  if (!title.empty()) return QString::fromStdString(title);
  const QString trimmed = QString::fromStdString(caption).trimmed();
  return trimmed.isEmpty() ? QStringLiteral("uvlogger") : trimmed;
}

}  // namespace

QtWindowSystem::QtWindowSystem(EventBoundary& boundary, const ConsoleModel& console)
    : boundary_(boundary), console_(console) {}

void QtWindowSystem::PumpEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  boundary_.RethrowPending();
}

void QtWindowSystem::AwaitEvents(double maxSeconds) {
  // Whole milliseconds, rounded up so a short bound still sleeps; a bound
  // that is not a positive number only delivers what is pending.
  constexpr double kLongestMs = 60000.0;
  const double ms = std::ceil(maxSeconds * 1000.0);
  // Negated so that NaN, which fails every comparison, lands here too; 0.0002 s has become 1 ms
  // and waits.
  if (!(ms >= 1.0)) {
    PumpEvents();
    return;
  }
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  // Capped before the cast, since a huge or infinite bound would not fit an int. A bound of 90 s
  // therefore returns after about 60 s at the latest, and earlier if another event arrives.
  wake.start(static_cast<int>(ms < kLongestMs ? ms : kLongestMs));
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  boundary_.RethrowPending();
}

MessageAnswer QtWindowSystem::MessageBox(const std::string& text, const std::string& title,
                                         MessageButtons buttons) {
  const bool withCancel = buttons == MessageButtons::OkCancel;
  QMessageBox box(
      QMessageBox::NoIcon, TitleOf(title, console_.Console.Caption()),
      QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
      withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, parent_.data());
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setDefaultButton(QMessageBox::Ok);
  // Escape on a box with OK alone counts as Ok.
  box.setEscapeButton(withCancel ? QMessageBox::Cancel : QMessageBox::Ok);
  const std::string shownTitle = box.windowTitle().toStdString();
  if (observer_) observer_(shownTitle, text, std::nullopt);
  const int answer = box.exec();
  // A handler that ended the program while the box was up also closed it.
  boundary_.RethrowPending();
  const bool ok = answer != QMessageBox::Cancel;
  // Skipped when RethrowPending throws: the observer then hears of the box without an answer.
  if (observer_) observer_(shownTitle, text, ok);
  return ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
}

}  // namespace uv
