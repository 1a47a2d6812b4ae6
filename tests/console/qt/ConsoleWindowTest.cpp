// The Qt console window against the console model: operator actions reach
// the handlers with the right control, the model's changes reach the screen,
// typing reaches the model without echoes, and a handler's exception stays out
// of Qt's event dispatch. Runs on the offscreen platform; Qt is driven with
// synthetic input and processEvents only.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QTimerEvent>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console/ConsoleEvents.h"
#include "console/ConsoleModel.h"
#include "console/Panels.h"
#include "console/qt/ConsoleWindow.h"
#include "console/qt/EventBoundary.h"
#include "console/qt/QtWindowSystem.h"
#include "console/qt/WindowTestSupport.h"
#include "platform/Station.h"

namespace {

using uv::ConsoleModel;
using uv::ConsoleWindow;
using uv::Control;

// Runs a ConsoleWindow on a real ConsoleModel and checks both directions between them: synthetic
// clicks, keys and window events must arrive as handler calls, and model changes must show in the
// widgets. The recorder logs a handler call as text and keeps the control's address at the same
// index, so tests can compare the order of calls as well as the identity of their controls. A
// typical test opens the window through the fixture, reveals the controls it needs, lets Qt
// process its events and then compares the log. Hooks in the recorder let a test throw from a
// click or inspect the window when operation starts.
class RecordingEvents : public uv::ConsoleEvents {
 public:
  void Loaded(int width, int height) override {
    Record("Loaded " + std::to_string(width) + "x" + std::to_string(height));
  }
  void Activated() override {
    Record("Activated");
    // Calling an empty std::function would throw, and most tests leave this hook unset.
    if (onActivated) onActivated();
  }
  void Resized(int width) override { Record("Resized " + std::to_string(width)); }
  void Click(Control& control) override {
    Record("Click " + control.FullName(), &control);
    // The call is recorded before the throw, so a click that ends the program still counts.
    if (throwOnClick) throw uv::ProgramEnd("ended by a click");
  }
  void DoubleClick(Control& control) override {
    Record("DoubleClick " + control.FullName(), &control);
  }
  void TimerTick(Control& timer) override { Record("TimerTick " + timer.FullName(), &timer); }
  void Unload() override { Record("Unload"); }

  // Calls about the window itself pass no control and store null, which keeps the two vectors the
  // same length.
  void Record(const std::string& call, const Control* control = nullptr) {
    calls.push_back(call);
    controls.push_back(control);
  }
  int Count(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }

  std::vector<std::string> calls;
  std::vector<const Control*> controls;
  bool throwOnClick = false;
  std::function<void()> onActivated;
};

// Delivers what is pending and returns without waiting for more, so tests that need time to pass
// use QTest::qWaitFor instead.
void Settle() { QCoreApplication::processEvents(); }

using uv::testing::ForgetQuitRequest;

// Makes a control and every panel it sits in visible.
void Reveal(Control& control) {
  // Qt shows a widget only when its ancestors are shown too, so the walk goes up through Parent()
  // until it runs out.
  for (Control* c = &control; c != nullptr; c = c->Parent()) c->SetVisible(true);
}

// The window holds on to the model, the recorder and the boundary it is given, so it is declared
// after them and is destroyed first.
class ConsoleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counts only changes flagged as the operator's; program text that came back from a widget as
    // typing would raise this number.
    model.AddListener([this](const Control&, bool fromOperator) {
      if (fromOperator) ++operatorEdits;
    });
  }
  void TearDown() override { window.reset(); }

  void Open(ConsoleWindow::Options options = {.driveTimers = true, .startOnActivation = false}) {
    window = std::make_unique<ConsoleWindow>(model, events, boundary, options);
    window->show();
    Settle();
    // Showing the window already causes calls such as Loaded. Dropping them here lets a test
    // compare the whole log with just what it triggered.
    events.calls.clear();
    events.controls.clear();
  }

  // Gives null when the control's object is not a T, so a wrong widget class does not pass as the
  // right one.
  template <class T>
  T* Shown(const Control& control) {
    return qobject_cast<T*>(window->ObjectFor(control));
  }

  ConsoleModel model;
  RecordingEvents events;
  uv::EventBoundary boundary;
  int operatorEdits = 0;
  std::unique_ptr<ConsoleWindow> window;
};

TEST_F(ConsoleWindowTest, EveryControlHasAnObjectNamedAfterIt) {
  Open();
  for (const Control* control : model.Controls()) {
    SCOPED_TRACE(control->FullName());
    QObject* object = window->ObjectFor(*control);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->objectName().toStdString(), control->FullName());
    // findChild looks only among descendants, so the window cannot find itself by name.
    if (control != &model.Console) {
      EXPECT_EQ(window->findChild<QObject*>(QString::fromStdString(control->FullName())), object);
    }
    // Menu items and timers are QObjects without a widget, so WidgetFor must give null for exactly
    // these two kinds.
    const bool widget =
        control->Kind() != uv::ControlKind::MenuItem && control->Kind() != uv::ControlKind::Timer;
    EXPECT_EQ(window->WidgetFor(*control) != nullptr, widget);
  }
}

TEST_F(ConsoleWindowTest, ClickedButtonsReachClickWithTheirControl) {
  Open();
  for (Control* button :
       {&model.Command_StartProgram, &model.Command_RunOption(4), &model.Command_Source(10),
        &model.Command_CalMenu(1), &model.Command_SetWavelength}) {
    SCOPED_TRACE(button->FullName());
    Reveal(*button);
    Settle();
    // Cleared again for each button, after revealing it, so that the log holds this one click and
    // nothing from the previous round.
    events.calls.clear();
    events.controls.clear();
    QTest::mouseClick(window->WidgetFor(*button), Qt::LeftButton);
    EXPECT_EQ(events.calls, std::vector<std::string>{"Click " + button->FullName()});
    EXPECT_EQ(events.controls, std::vector<const Control*>{button});
  }
}

TEST_F(ConsoleWindowTest, ButtonsTheModelDisablesOrHidesCannotBeClicked) {
  Open();
  // The stage functions prepare the model before the click. The first two cases lean on the state
  // the model starts in: one button already disabled, the other already hidden. The cases share
  // one window, so their changes add up.
  struct Case {
    const char* what;
    Control* button;
    void (*stage)(ConsoleModel&);
  };
  const Case cases[] = {
      {"disabled button", &model.Command_CalAuto,
       [](ConsoleModel& m) { m.Frame_CalControl.SetVisible(true); }},
      {"hidden button", &model.Command_DisplayStatus, [](ConsoleModel&) {}},
      {"button in a hidden panel", &model.Command_RunOption(1),
       [](ConsoleModel& m) { m.Frame_RunOption.SetVisible(false); }},
      {"disabled Start button", &model.Command_StartProgram,
       [](ConsoleModel& m) { m.Command_StartProgram.SetEnabled(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.stage(model);
    Settle();
    QTest::mouseClick(window->WidgetFor(*c.button), Qt::LeftButton);
    EXPECT_TRUE(events.calls.empty());
  }
}

TEST_F(ConsoleWindowTest, OperatorTypingReachesTheModel) {
  Open();
  Reveal(model.Text_SepMin);
  Settle();
  QTest::keyClicks(Shown<QLineEdit>(model.Text_SepMin), "15");
  EXPECT_EQ(model.Text_SepMin.Text(), "15");

  // A line break typed into a multi-line box arrives as CR LF.
  Reveal(model.Text_Wavelength);
  Settle();
  auto* wavelength = Shown<QTextEdit>(model.Text_Wavelength);
  QTest::keyClicks(wavelength, "310");
  QTest::keyClick(wavelength, Qt::Key_Return);
  EXPECT_EQ(model.Text_Wavelength.Text(), "310\r\n");
  // The widget keeps a plain LF while the model holds CR LF, so the break is converted on its way
  // to the model.
  EXPECT_EQ(wavelength->toPlainText(), "310\n");
  // Two keys in the first box, then three digits and Return in the second: 2 + 3 + 1 = 6.
  EXPECT_EQ(operatorEdits, 6);  // one per key
}

TEST_F(ConsoleWindowTest, ProgramTextShowsAndIsNotEchoedAsTyping) {
  Open();
  struct Case {
    Control* control;
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {&model.Text_SepMin, "12.5", "12.5"},
      {&model.Text_Wavelength, "310\r\n400", "310\n400"},
      // An echo would come back as CR LF and change the program's text.
      {&model.Text_Info, "first\nsecond", "first\nsecond"},
      {&model.Text_PowerWait, "2026 12 21  12 05 07 POWER OFF", "2026 12 21  12 05 07 POWER OFF"},
      {&model.Label_IntSeq, "Sample Timing\r\nnm    (ms)    nm\r\n",
       "Sample Timing\nnm    (ms)    nm\n"},
      {&model.Command_StartProgram, "Halt Run", "Halt Run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control->FullName());
    c.control->SetText(c.text);
    Settle();
    QObject* object = window->ObjectFor(*c.control);
    // These four widget classes do not derive from one another, so at most one cast succeeds. If
    // none did, the text would stay empty and the comparison below would fail.
    QString shown;
    if (auto* line = qobject_cast<QLineEdit*>(object)) shown = line->text();
    if (auto* edit = qobject_cast<QTextEdit*>(object)) shown = edit->toPlainText();
    if (auto* label = qobject_cast<QLabel*>(object)) shown = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(object)) shown = button->text();
    EXPECT_EQ(shown.toStdString(), c.shown);
    // The model must keep the program's text exactly, including a lone LF, even though the widget
    // shows its own form of it.
    EXPECT_EQ(c.control->Text(), c.text);
  }
  EXPECT_EQ(operatorEdits, 0);
  // The centred box keeps its alignment once the program has filled it.
  EXPECT_EQ(Shown<QTextEdit>(model.Text_PowerWait)->document()->defaultTextOption().alignment(),
            Qt::AlignHCenter);
}

TEST_F(ConsoleWindowTest, WindowEventsReachTheirHandlers) {
  Open();
  Reveal(model.Text_Wavelength);
  Settle();
  // A QTextEdit is a scroll area and takes mouse input through its viewport, so the double click
  // is sent there and not to the edit itself.
  QTest::mouseDClick(Shown<QTextEdit>(model.Text_Wavelength)->viewport(), Qt::LeftButton);
  Shown<QAction>(model.Exit)->trigger();
  window->close();
  Settle();
  EXPECT_EQ(events.calls,
            (std::vector<std::string>{"DoubleClick Text_Wavelength", "Click Exit", "Unload"}));
  EXPECT_EQ(events.controls[0], &model.Text_Wavelength);
  EXPECT_EQ(events.controls[1], &model.Exit);
}

TEST_F(ConsoleWindowTest, FirstShowReportsTheScreenOnce) {
  window = std::make_unique<ConsoleWindow>(model, events, boundary, ConsoleWindow::Options{});
  // The second show, after the hide, must not report the screen again.
  window->show();
  window->hide();
  window->show();
  Settle();
  // The handler gets fifteen units for each pixel, so a screen of 800 by 600 would be reported as
  // 12000x9000.
  const QSize screen = window->screen()->geometry().size();
  EXPECT_EQ(events.Count("Loaded " + std::to_string(screen.width() * 15) + "x" +
                         std::to_string(screen.height() * 15)),
            1);
  EXPECT_EQ(window->centralWidget()->size(),
            QSize(ConsoleWindow::kClientWidthPx, ConsoleWindow::kClientHeightPx));
}

TEST_F(ConsoleWindowTest, AShownWindowStartsOperationOnScreenWithoutBeingActivated) {
  uv::testing::ActivationBlocker blocker;
  window =
      std::make_unique<ConsoleWindow>(model, events, boundary, ConsoleWindow::Options{false, true});
  window->installEventFilter(&blocker);
  // What the window looks like and whether it is on screen when the
  // supervisor is about to take over.
  bool exposed = false;
  int paints = 0;
  std::set<std::string> visible;
  // The snapshot is taken inside the handler because the test body resumes only later, when the
  // window may have changed.
  events.onActivated = [&] {
    exposed = window->windowHandle() != nullptr && window->windowHandle()->isExposed();
    paints = blocker.paints;
    for (const Control* control : model.Controls()) {
      const QWidget* widget = window->WidgetFor(*control);
      // The window, menus and controls without a widget are left out, so the set names only what
      // is visible inside the window.
      if (control->Kind() == uv::ControlKind::Window || control->Kind() == uv::ControlKind::Menu ||
          widget == nullptr) {
        continue;
      }
      if (widget->isVisible()) visible.insert(control->FullName());
    }
  };
  window->show();
  // Operation runs from the event loop, not inside the show.
  EXPECT_EQ(events.Count("Activated"), 0);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return events.Count("Activated") > 0; }, uv::testing::kWindowWaitMs));
  // rfind with position 0 matches only at the start of the string, so this asks whether the first
  // call begins with "Loaded ".
  EXPECT_EQ(events.calls.front().rfind("Loaded ", 0), 0u);  // centred first
  EXPECT_TRUE(exposed);
  EXPECT_GT(paints, 0);
  EXPECT_EQ(visible, (std::set<std::string>{"Image_Logo", "Command_StartProgram", "Text_Info"}));
}

TEST_F(ConsoleWindowTest, AShownWindowThatNeverComesOnScreenStartsOperationAllTheSame) {
  window =
      std::make_unique<ConsoleWindow>(model, events, boundary, ConsoleWindow::Options{false, true});
  // Shown as far as the program can tell, but the platform never exposes it.
  window->setAttribute(Qt::WA_DontShowOnScreen);
  window->show();
  ASSERT_NE(window->windowHandle(), nullptr);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return events.Count("Activated") > 0; }, uv::testing::kWindowWaitMs));
  // Still not exposed, so operation cannot have been started by the window coming on screen.
  EXPECT_FALSE(window->windowHandle()->isExposed());
  // One more pass gives a second start the chance to arrive before the count is checked.
  Settle();
  EXPECT_EQ(events.Count("Activated"), 1);
}

TEST_F(ConsoleWindowTest, OperationStartsOnceHoweverOftenTheWindowIsShownOrActivated) {
  // The same shows and activations must start operation exactly once when the option is on, and
  // not at all when it is off.
  for (const bool start : {true, false}) {
    SCOPED_TRACE(start);
    events.calls.clear();
    window = std::make_unique<ConsoleWindow>(model, events, boundary,
                                             ConsoleWindow::Options{false, start});
    window->show();
    for (int i = 0; i < 3; ++i) {
      // The event is sent straight to the window, so the test does not depend on the platform
      // activating anything.
      QEvent activate(QEvent::WindowActivate);
      QCoreApplication::sendEvent(window.get(), &activate);
    }
    window->hide();
    window->show();
    if (start) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return events.Count("Activated") > 0; },
                                  uv::testing::kWindowWaitMs));
    }
    // Extra passes let a second start that is still queued come through, which the wait above
    // would not notice because it stops at the first.
    for (int i = 0; i < 5; ++i) Settle();
    EXPECT_EQ(events.Count("Activated"), start ? 1 : 0);
    // Assigning a new window would build it before the old one is destroyed; resetting first keeps
    // two windows from sharing the model.
    window.reset();
  }
}

TEST_F(ConsoleWindowTest, ResizedWindowGetsItsWidthBackWithoutALoop) {
  Open();
  window->resize(700, window->height());
  Settle();
  Settle();
  // The width arrives as 700 * 15 + 120 = 10620. Setting the width back resizes the window again,
  // yet that must not be reported, or the handler would be called in turn for its own correction.
  EXPECT_EQ(events.calls, std::vector<std::string>{"Resized " + std::to_string(700 * 15 + 120)});
  EXPECT_EQ(window->width(), ConsoleWindow::kClientWidthPx);
}

TEST_F(ConsoleWindowTest, WidgetsFollowTheModel) {
  Open();
  QWidget* analog = window->WidgetFor(model.Frame_AnalogData);
  QWidget* setWavelength = window->WidgetFor(model.Frame_SetWaveLength);
  EXPECT_FALSE(analog->isVisible());
  EXPECT_FALSE(setWavelength->isVisible());
  model.Frame_SetWaveLength.SetVisible(true);
  Settle();
  EXPECT_TRUE(setWavelength->isVisible());

  // Shown, hidden with all panels and shown again before Qt processes any events: the last state
  // has to win, while the wavelength panel, visible until now, stays hidden.
  model.Frame_AnalogData.SetVisible(true);
  uv::HideAllPanels(model);
  model.Frame_AnalogData.SetVisible(true);
  model.Frame_Park.Move(120, 720);
  model.Command_SetWavelength.SetEnabled(false);
  Settle();
  EXPECT_TRUE(analog->isVisible());
  EXPECT_FALSE(setWavelength->isVisible());
  // Positions use the same fifteen units to a pixel: 120 / 15 = 8 and 720 / 15 = 48.
  EXPECT_EQ(window->WidgetFor(model.Frame_Park)->pos(), QPoint(8, 48));
  EXPECT_FALSE(window->WidgetFor(model.Command_SetWavelength)->isEnabled());

  model.Console.SetCaption(" Logging");
  EXPECT_EQ(window->windowTitle(), " Logging");
}

TEST_F(ConsoleWindowTest, ModelFocusMovesTheInputFocus) {
  Open();
  // A widget reports hasFocus only while its window is the active one, so activation comes before
  // the focus is moved.
  window->activateWindow();
  Reveal(model.Text_SepMin);
  model.Text_SepMin.SetFocus();
  Settle();
  EXPECT_TRUE(window->WidgetFor(model.Text_SepMin)->hasFocus());
  Reveal(model.Text_Wavelength);
  model.Text_Wavelength.SetFocus();
  Settle();
  EXPECT_TRUE(window->WidgetFor(model.Text_Wavelength)->hasFocus());
}

TEST_F(ConsoleWindowTest, ModelTimersRunOnlyWhenEnabledAndDriven) {
  // With driving off, enabling the model's timer still sets the interval but must leave the Qt
  // timer stopped.
  for (const bool drive : {true, false}) {
    SCOPED_TRACE(drive);
    Open({.driveTimers = drive, .startOnActivation = false});
    auto* timer = Shown<QTimer>(model.Timer200MS);
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());

    model.Timer200MS.SetEnabled(true);
    EXPECT_EQ(timer->isActive(), drive);
    EXPECT_EQ(timer->interval(), 200);
    if (drive) {
      // What Qt does when the interval has passed.
      QTimerEvent elapsed(timer->timerId());
      QCoreApplication::sendEvent(timer, &elapsed);
      EXPECT_EQ(events.calls, std::vector<std::string>{"TimerTick Timer200MS"});
      EXPECT_EQ(events.controls.back(), &model.Timer200MS);
    }
    model.Timer200MS.SetEnabled(false);
    EXPECT_FALSE(timer->isActive());
    window.reset();
  }
}

TEST_F(ConsoleWindowTest, HandlerExceptionIsHeldUntilRethrown) {
  Open();
  events.throwOnClick = true;
  auto* start = qobject_cast<QPushButton*>(window->WidgetFor(model.Command_StartProgram));
  QTest::mouseClick(start, Qt::LeftButton);
  // The handler threw, yet mouseClick returned normally: the boundary caught the exception and
  // keeps it until it is asked for.
  ASSERT_TRUE(boundary.HasPending());
  // While the program is ending no further handler runs.
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_EQ(events.Count("Click Command_StartProgram"), 1);
  EXPECT_THROW(boundary.RethrowPending(), uv::ProgramEnd);
  EXPECT_FALSE(boundary.HasPending());
  // The first rethrow emptied the boundary, so another call has nothing to throw.
  EXPECT_NO_THROW(boundary.RethrowPending());

  // A pump of the program's waits hands the exception of a nested click back.
  uv::QtWindowSystem windows(boundary, model);
  // Queued, so the click runs inside PumpEvents and not here. The boundary has to be empty by now,
  // because a pending exception would keep the handler from running.
  QMetaObject::invokeMethod(
      start, [start] { start->click(); }, Qt::QueuedConnection);
  EXPECT_THROW(windows.PumpEvents(), uv::ProgramEnd);
  EXPECT_FALSE(boundary.HasPending());
  ForgetQuitRequest();
}

TEST_F(ConsoleWindowTest, MessageBoxAnswersAndDefaultTitle) {
  Open();
  uv::QtWindowSystem windows(boundary, model);
  windows.SetParentWindow(window.get());
  struct Case {
    uv::MessageButtons buttons;
    QMessageBox::StandardButton press;
    const char* title;
    const char* shownTitle;
    uv::MessageAnswer answer;
  };
  const Case cases[] = {
      {uv::MessageButtons::Ok, QMessageBox::Ok, "",
       "UV-Spectroradiometer Logging Program - Version: 19 Sept 2002", uv::MessageAnswer::Ok},
      {uv::MessageButtons::OkCancel, QMessageBox::Cancel, "Mode.Dat", "Mode.Dat",
       uv::MessageAnswer::Cancel},
      {uv::MessageButtons::OkCancel, QMessageBox::Ok, "Mode.Dat", "Mode.Dat",
       uv::MessageAnswer::Ok},
  };
  for (const Case& c : cases) {
    QString shownTitle;
    int buttonCount = 0;
    // MessageBox does not return until it is answered, so the answer is scheduled beforehand. The
    // lambda runs in the box's own event loop, where the box is the active modal widget.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      shownTitle = box->windowTitle();
      buttonCount = static_cast<int>(box->buttons().size());
      box->button(c.press)->click();
    });
    // The first case passes an empty title and expects the program's default one; the others must
    // show their own title unchanged.
    EXPECT_EQ(windows.MessageBox("Error setting wavelength", c.title, c.buttons), c.answer);
    EXPECT_EQ(shownTitle.toStdString(), c.shownTitle);
    EXPECT_EQ(buttonCount, c.buttons == uv::MessageButtons::Ok ? 1 : 2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // QApplication picks its platform plugin when it is constructed, so the default has to be set
  // before that. A value already in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Widgets need a living QApplication, so it is created before the tests run and outlives them
  // all.
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
