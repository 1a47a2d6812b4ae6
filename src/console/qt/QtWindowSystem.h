// The desktop station's window services on Qt: pumping pending events from
// inside a long-running handler, and modal message boxes. An exception that a
// handler raised while events were delivered comes back out of these calls,
// so the program's waits end the program where it stands.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "console/ConsoleModel.h"
#include "console/qt/EventBoundary.h"
#include "platform/DesktopStation.h"

namespace uv {

class QtWindowSystem : public WindowSystem {
 public:
  // The console's caption gives message boxes their default title.
  QtWindowSystem(EventBoundary& boundary, const ConsoleModel& console);

  // The window message boxes are centred on and modal to.
  void SetParentWindow(QWidget* window) { parent_ = window; }
  // Told of every message box as it comes up (its title as shown, its
  // text) and again with the answer once it is answered.
  using BoxObserver = std::function<void(const std::string& title, const std::string& text,
                                         std::optional<bool> answeredOk)>;
  void OnMessageBox(BoxObserver observer) { observer_ = std::move(observer); }

  void PumpEvents() override;
  // Sleeps in the event loop while nothing is pending: a single-shot timer
  // at the bound wakes it when no other event does first.
  void AwaitEvents(double maxSeconds) override;
  // An empty title gives the window caption without its surrounding blanks,
  // or the program's name when the caption is empty too.
  MessageAnswer MessageBox(const std::string& text, const std::string& title,
                           MessageButtons buttons) override;

 private:
  EventBoundary& boundary_;
  const ConsoleModel& console_;
  QPointer<QWidget> parent_;
  BoxObserver observer_;
};

}  // namespace uv
