// The Qt window in front of the real program under the virtual station: the
// scripted operator clicks the window's own buttons and types into its own
// boxes, and the supervisor acts on it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <string>
#include <vector>

#include "console/qt/ConsoleWindow.h"
#include "console/qt/EventBoundary.h"
#include "console/qt/WindowTestSupport.h"
#include "sim/Simulation.h"
#include "support/TempDir.h"

namespace uv {
namespace {

// The start-up on the simulated box is done well within this many virtual
// seconds; the script's times are counted from then.
constexpr double kUp = 60;

class SupervisorWindowTest : public ::testing::Test {
 protected:
  SupervisorWindowTest()
      : sim_({2026, 12, 21, 10, 0, 0}, dir_.str()),
        window_(sim_.console(), sim_.handlers(), boundary_, ConsoleWindow::Options{false, false}) {
    window_.show();
    sim_.station().SetPumpHook([this] {
      QCoreApplication::processEvents();
      boundary_.RethrowPending();
    });
  }

  template <typename W>
  W* Widget(const char* name) {
    W* w = window_.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Clicks the window's button as the mouse would.
  void Press(const char* name) {
    if (auto* button = Widget<QPushButton>(name)) QTest::mouseClick(button, Qt::LeftButton);
  }

  testing::TempDir dir_;
  Simulation sim_;
  EventBoundary boundary_;
  ConsoleWindow window_;
};

TEST_F(SupervisorWindowTest, ClicksAndTypingInTheWindowDriveTheSupervisor) {
  VirtualStation& station = sim_.station();
  InterfaceState waiting{};
  std::string wavelengthShown;
  std::string captionInManual;

  // Timed Series needs its interval: typed into the window's box.
  station.When(VirtualStation::Visible("Frame_RunOption"), [this](ScriptedOperator&) {
    Press("Command_Source(2)");
    Press("Command_RunOption(5)");
  });
  station.When(VirtualStation::Visible("Frame_SepMin"), [this](ScriptedOperator&) {
    if (auto* box = Widget<QLineEdit>("Text_SepMin")) QTest::keyClicks(box, "7");
  });
  station.At(kUp + 30, [&](ScriptedOperator&) { waiting = sim_.program().scheduler.Shared; });
  station.At(kUp + 31,
             [this](ScriptedOperator&) { Press("Command_StartProgram"); });  // Logging Menu
  station.At(kUp + 40, [this](ScriptedOperator&) { Press("Command_RunOption(6)"); });
  station.At(kUp + 50, [&](ScriptedOperator&) {
    captionInManual = sim_.console().Command_StartProgram.Caption();
    if (auto* box = Widget<QTextEdit>("Text_Wavelength")) {
      QTest::keyClicks(box, "310");
      QTest::keyClick(box, Qt::Key_Return);
    }
  });
  // The setting takes a few seconds; the next presses come well after it.
  station.At(kUp + 75, [&](ScriptedOperator&) {
    if (auto* box = Widget<QTextEdit>("Text_Wavelength")) {
      wavelengthShown = box->toPlainText().toStdString();
    }
    Press("Command_CalMenu(1)");
  });
  station.At(kUp + 85, [this](ScriptedOperator&) { Press("Command_StartProgram"); });  // Stop
  sim_.Run(kUp + 95);

  EXPECT_EQ(waiting.RunOptionCode, 5);
  EXPECT_EQ(waiting.SourceOptionCode, 2);
  EXPECT_FLOAT_EQ(waiting.SepMinutes, 7.5f);
  EXPECT_EQ(captionInManual, "Stop");
  // Enter reached the program as a line break, which it cut off again.
  EXPECT_EQ(sim_.console().Text_Wavelength.Text(), "310");
  EXPECT_EQ(wavelengthShown, "310");
  // The moves succeeded: only the settings completion asked anything.
  EXPECT_EQ(station.MessageBoxes().size(), 1u);
  // Back To Main Menu, then Stop: idle, as the window shows it.
  EXPECT_EQ(sim_.console().Command_StartProgram.Caption(), "Start");
  EXPECT_EQ(Widget<QPushButton>("Command_StartProgram")->text().toStdString(), "Start");
  EXPECT_FALSE(Widget<QWidget>("Frame_RunOption")->isVisible());
}

TEST_F(SupervisorWindowTest, ClosingTheWindowEndsTheProgramInTheMiddleOfItsWork) {
  sim_.station().At(kUp + 20, [this](ScriptedOperator&) { window_.close(); });
  const std::string why = sim_.Run(kUp + 60);
  EXPECT_NE(why, "time");
  EXPECT_NEAR(sim_.station().Now(), kUp + 20.0, 0.5);
  EXPECT_FALSE(sim_.console().Timer200MS.Enabled());
}

// As on a kiosk display or a bare X server: the window is shown and never
// activated, and the real program starts all the same.
TEST(SupervisorWindowStart, AShownWindowThatIsNeverActivatedStartsOperationByItself) {
  testing::TempDir dir;
  Simulation sim({2026, 12, 21, 10, 0, 0}, dir.str());
  EventBoundary boundary;
  testing::ActivationBlocker blocker;
  ConsoleWindow window(sim.console(), sim.handlers(), boundary,
                       ConsoleWindow::Options{false, true});
  window.installEventFilter(&blocker);
  VirtualStation& station = sim.station();
  station.SetPumpHook([&boundary] {
    QCoreApplication::processEvents();
    boundary.RethrowPending();
  });
  station.StopAt(kUp + 10);

  // The Start button as the program changes it, and how often the window
  // had been painted by then.
  struct Seen {
    std::string caption;
    bool enabled;
    int paints;
  };
  std::vector<Seen> button;
  const Control& start = sim.console().Command_StartProgram;
  sim.console().AddListener([&](const Control& c, bool) {
    if (&c == &start) button.push_back({c.Caption(), c.Enabled(), blocker.paints});
  });

  window.show();
  EXPECT_TRUE(button.empty());  // nothing runs inside the show
  // The supervisor runs inside one delivery of events, until the virtual
  // clock reaches the stop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return boundary.HasPending(); }, testing::kWindowWaitMs));
  EXPECT_THROW(boundary.RethrowPending(), SimulationStop);
  testing::ForgetQuitRequest();

  ASSERT_FALSE(button.empty());
  // Starting: the button greys out, and the window was on screen before.
  EXPECT_EQ(button.front().caption, "Start");
  EXPECT_FALSE(button.front().enabled);
  EXPECT_GT(button.front().paints, 0);
  // Selecting: the start-up on the simulated box is done, the scheduler
  // ticks and the option panels are up, on the screen too.
  EXPECT_EQ(start.Caption(), "Stop");
  EXPECT_TRUE(start.Enabled());
  auto* shown = window.findChild<QPushButton*>(QStringLiteral("Command_StartProgram"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text().toStdString(), "Stop");
  EXPECT_TRUE(shown->isEnabled());
  EXPECT_TRUE(sim.console().Timer200MS.Enabled());
  EXPECT_TRUE(window.findChild<QWidget*>(QStringLiteral("Frame_RunOption"))->isVisible());
  EXPECT_EQ(sim.console().Text_LogReport.Text(), "WAITING FOR SELECTION OF RUN AND SOURCE OPTIONS");
}

}  // namespace
}  // namespace uv
