#include "console/qt/QtWindowSystem.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>

namespace uv {

namespace {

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

MessageAnswer QtWindowSystem::MessageBox(const std::string& text, const std::string& title,
                                         MessageButtons buttons) {
  const bool withCancel = buttons == MessageButtons::OkCancel;
  QMessageBox box(
      QMessageBox::NoIcon, TitleOf(title, console_.Console.Caption()),
      QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
      withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, parent_.data());
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(withCancel ? QMessageBox::Cancel : QMessageBox::Ok);
  const int answer = box.exec();
  // A handler that ended the program while the box was up also closed it.
  boundary_.RethrowPending();
  return answer == QMessageBox::Cancel ? MessageAnswer::Cancel : MessageAnswer::Ok;
}

}  // namespace uv
