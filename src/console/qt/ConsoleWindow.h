// The console window on Qt Widgets: a thin view of the ConsoleModel. It
// builds one widget per control with the model's geometry (15 twips to a
// pixel), shows every change the model reports, writes the operator's typing
// back into the model, and delivers clicks, double clicks, timer ticks and the
// window's own events to ConsoleEvents, each call behind the EventBoundary.
// The window owns its widgets; the model and the handlers belong to the caller
// and must outlive it.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "console/ConsoleEvents.h"
#include "console/ConsoleModel.h"
#include "console/qt/EventBoundary.h"

class QTimer;

namespace uv {

class ConsoleWindow : public QMainWindow {
  Q_OBJECT

 public:
  struct Options {
    // Runs a QTimer for each model timer while the model has it enabled.
    bool driveTimers = true;
    // Starts operation by itself: calls Activated() once, after the window's
    // first show or activation, as soon as it is on screen (exposed and
    // painted), or a few seconds after the show when it never comes on
    // screen. It needs no activation: under a kiosk display or on a bare X
    // server without a window manager no window is ever activated.
    bool startOnActivation = true;
  };

  // The client area's fixed size in pixels.
  static constexpr int kClientWidthPx = ConsoleModel::kClientWidth / 15;
  static constexpr int kClientHeightPx = ConsoleModel::kClientHeight / 15;

  ConsoleWindow(ConsoleModel& model, ConsoleEvents& events, EventBoundary& boundary,
                Options options, QWidget* parent = nullptr);
  ~ConsoleWindow() override;

  // The widget showing a control: the window itself for Console, the QMenu
  // for a menu; null for menu items and timers, which are no widgets.
  QWidget* WidgetFor(const Control& control) const;
  // The Qt object behind any control, including the QAction of a menu item
  // and the QTimer of a timer. Its object name is the control's FullName().
  QObject* ObjectFor(const Control& control) const;

  // The whole window as it looks now, menu bar included.
  QImage Render();

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What the widget of a control shows at present, so an update can tell
  // which properties the model changed.
  struct Shown {
    std::string text;
    bool visible = false, enabled = false;
    int left = 0, top = 0, width = 0, height = 0;
    uint64_t generation = 0;
    bool valid = false;
  };

  void Build(Control& control);
  QWidget* ParentWidgetOf(const Control& control) const;
  QWidget* MakeLabel(Control& control, QWidget* parent);
  QWidget* MakeTextBox(Control& control, QWidget* parent);
  QWidget* MakeButton(Control& control, QWidget* parent);
  void MakeMenuItem(Control& control);
  void MakeTimer(Control& control);

  // Brings the Qt object of a control in line with the model.
  void Update(const Control& control);
  void UpdateWindow(const Control& console, const Shown& before);
  void UpdateTimer(const Control& timer, const Shown& before);
  void UpdateText(const Control& control, QObject* object);
  void OperatorTyped(Control& control, const QString& text);
  void Click(Control& control);
  void KeepClientWidth();
  // The window was shown or activated: operation starts once it is on screen.
  void RequestStart();
  // Queues the one call of Activated(), so that operation, which runs inside
  // that call for as long as logging goes on, runs from the event loop and
  // not inside the show, the activation or the paint that led to it.
  void Start();

  ConsoleModel& model_;
  ConsoleEvents& events_;
  EventBoundary& boundary_;
  Options options_;
  QWidget* client_ = nullptr;

  std::unordered_map<const Control*, QObject*> objects_;
  std::unordered_map<const Control*, Shown> shown_;
  // Text boxes by the object that receives their mouse events.
  std::unordered_map<const QObject*, Control*> doubleClickTargets_;
  const Control* lastFocus_ = nullptr;

  bool loaded_ = false;
  bool startRequested_ = false;
  bool started_ = false;
  // Cleared when the window goes, so the model's listener stops calling it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace uv
