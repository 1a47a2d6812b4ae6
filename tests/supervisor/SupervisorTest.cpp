// The supervisor against the virtual station: start-up, the operator states
// driven by a scripted operator, runs raised by the scheduler's record, the
// restart test, power failures and fatal start-ups.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/ModeFile.h"
#include "filing/DataFiles.h"
#include "sim/PlaceholderBox.h"
#include "sim/Simulation.h"
#include "supervisor/Supervisor.h"
#include "support/DefaultModeFile.h"
#include "support/TempDir.h"

namespace uv {
namespace {

using testing::CrLfLines;
using testing::TempDir;

// "yyyy mm dd  hh mm ss" + suffix, with the seconds between two bounds.
bool IsTimeLine(const std::string& line, const std::string& minutePrefix, int fromSecond,
                int toSecond, const std::string& suffix) {
  if (line.size() != minutePrefix.size() + 2 + suffix.size()) return false;
  if (line.compare(0, minutePrefix.size(), minutePrefix) != 0) return false;
  if (line.compare(minutePrefix.size() + 2, std::string::npos, suffix) != 0) return false;
  const char tens = line[minutePrefix.size()], units = line[minutePrefix.size() + 1];
  if (tens < '0' || tens > '5' || units < '0' || units > '9') return false;
  const int second = (tens - '0') * 10 + (units - '0');
  return second >= fromSecond && second <= toSecond;
}

struct Snapshot {
  std::string caption;
  bool captionEnabled = false;
  std::string status;
  bool runOptions = false;
  bool sources = false;
  InterfaceState shared;
};

// The start-up on the simulated box (power-up, converters, homing, the dark
// wavelength) is done well within this many virtual seconds.
constexpr double kUp = 60;

// Few conversions per sample: a whole run then takes well under a minute.
constexpr const char* kShortRun = "IntCycles1=4\r\nIntCycles2=2\r\nIntCycles3=1\r\n";

class SupervisorTest : public ::testing::Test {
 protected:
  // Starts at 10:00 local time on 21 December 2026 on the simulated box.
  void Make() {
    sim_ = std::make_unique<Simulation>(LocalStart{2026, 12, 21, 10, 0, 0}, dir_.str());
    CountStartUps();
  }
  // The same on a driver component with no box behind it.
  void MakeOnPlaceholder(PlaceholderBox::Options box) {
    sim_ = std::make_unique<Simulation>(LocalStart{2026, 12, 21, 10, 0, 0}, dir_.str(),
                                        std::make_unique<PlaceholderBox>(box));
    CountStartUps();
  }
  // Every entry of the supervisor powers the interface up again, which shows
  // its panel.
  void CountStartUps() {
    ConsoleModel& c = sim_->console();
    c.AddListener([this, &c](const Control& control, bool) {
      if (&control == &c.Frame_InitElects && control.Visible()) ++startUps_;
    });
  }
  VirtualStation& station() { return sim_->station(); }
  ConsoleModel& console() { return sim_->console(); }
  Program& program() { return sim_->program(); }

  Snapshot Snap() {
    Snapshot s;
    s.caption = console().Command_StartProgram.Caption();
    s.captionEnabled = console().Command_StartProgram.Enabled();
    s.status = console().Text_LogReport.Text();
    s.runOptions = console().Frame_RunOption.Shown();
    s.sources = console().Frame_SourceOption.Shown();
    s.shared = program().scheduler.Shared;
    return s;
  }
  // Records a snapshot at a virtual time.
  void SnapAt(double t, Snapshot& into) {
    station().At(t, [this, &into](ScriptedOperator&) { into = Snap(); });
  }
  void Select(int run, int source) {
    station().When(VirtualStation::Visible("Frame_RunOption"), [run, source](ScriptedOperator& op) {
      op.Click("Command_Source(" + std::to_string(source) + ")");
      op.Click("Command_RunOption(" + std::to_string(run) + ")");
    });
  }
  // Acts as the scheduler does when a run falls due.
  void RaiseRunAt(double t) {
    station().At(t, [this](ScriptedOperator&) { program().scheduler.Shared.RunDue = -1; });
  }

  TempDir dir_;
  std::unique_ptr<Simulation> sim_;
  int startUps_ = 0;
};

TEST_F(SupervisorTest, StartUpCompletesModeFileAndWaitsForSelection) {
  Make();
  Snapshot selecting;
  SnapAt(kUp + 10, selecting);
  EXPECT_EQ(sim_->Run(kUp + 20), "time");

  ASSERT_EQ(station().MessageBoxes().size(), 1u);
  EXPECT_EQ(station().MessageBoxes()[0].title, "MODE FILE CHANGE REQUEST");
  EXPECT_EQ(dir_.Read("Mode.Dat"), testing::DefaultModeText());
  EXPECT_EQ(station().PriorityClass(), kHighPriorityClass);
  EXPECT_EQ(sim_->driver().GetOpen(), 1);
  EXPECT_EQ(startUps_, 1);

  EXPECT_EQ(selecting.caption, "Stop");
  EXPECT_TRUE(selecting.captionEnabled);
  EXPECT_EQ(selecting.status, "WAITING FOR SELECTION OF RUN AND SOURCE OPTIONS");
  EXPECT_TRUE(selecting.runOptions);
  EXPECT_TRUE(selecting.sources);
  EXPECT_TRUE(console().Frame_TimeAngle.Shown());
  EXPECT_TRUE(console().Frame_AnalogData.Shown());
  EXPECT_TRUE(console().Command_DisplayStatus.Shown());
  EXPECT_FALSE(console().Frame_SetWaveLength.Shown());
  EXPECT_TRUE(console().Timer200MS.Enabled());
  EXPECT_EQ(console().Label_TimeCurrent.Caption(), "Current Time");
  // Between runs the analog panel shows the live readings at the dark
  // wavelength the start-up left the gratings at.
  EXPECT_EQ(console().L_Wavelength.Caption(), "150.0");
  EXPECT_FALSE(console().L_SigVolts.Caption().empty());
  EXPECT_FALSE(console().L_EHT.Caption().empty());
  // The shared record carries the estimate and the bit masks.
  EXPECT_EQ(selecting.shared.BitMask(1), 1);
  EXPECT_EQ(selecting.shared.BitMask(31), 1 << 30);
  EXPECT_EQ(selecting.shared.BitMask(32), INT32_MIN);
  EXPECT_EQ(program().settings.Identity, "UVx");
}

TEST_F(SupervisorTest, CancelInTheCompletionBoxEndsAtOnceTouchingNothing) {
  Make();
  station().AnswerNext(MessageAnswer::Cancel);
  const std::string why = sim_->Run(600);
  EXPECT_NE(why, "time");
  EXPECT_LT(station().Now(), 1.0);
  EXPECT_TRUE(dir_.Files().empty());
  EXPECT_EQ(sim_->driver().GetOpen(), 0);
  EXPECT_EQ(startUps_, 0);
}

TEST_F(SupervisorTest, OperatorMovesItThroughSelectingWaitingAndBackToIdle) {
  Make();
  Select(4, 2);
  Snapshot waiting, selectingAgain;
  SnapAt(kUp + 30, waiting);
  station().At(kUp + 40, [](ScriptedOperator& op) { op.Click("Command_StartProgram"); });
  SnapAt(kUp + 50, selectingAgain);
  station().At(kUp + 60, [](ScriptedOperator& op) { op.Click("Command_StartProgram"); });
  EXPECT_EQ(sim_->Run(kUp + 90), "time");

  EXPECT_EQ(waiting.caption, "Logging Menu");
  EXPECT_EQ(waiting.status, "WAITING TO START NEXT MEASUREMENT RUN");
  EXPECT_FALSE(waiting.runOptions);
  EXPECT_EQ(waiting.shared.RunOptionCode, 4);
  EXPECT_EQ(waiting.shared.SourceOptionCode, 2);

  // "Logging Menu" goes back to the selection with the options cleared, so
  // the scheduler starts nothing until new options are chosen.
  EXPECT_EQ(selectingAgain.caption, "Stop");
  EXPECT_TRUE(selectingAgain.runOptions);
  EXPECT_EQ(selectingAgain.shared.RunOptionCode, 0);
  EXPECT_EQ(selectingAgain.shared.ScheduleArmed, 0);

  // "Stop": idle again, the driver closed and both timers off.
  EXPECT_EQ(console().Command_StartProgram.Caption(), "Start");
  EXPECT_TRUE(console().Command_StartProgram.Enabled());
  EXPECT_FALSE(console().Frame_TimeAngle.Visible());
  EXPECT_FALSE(console().Frame_AnalogData.Visible());
  EXPECT_FALSE(console().Command_DisplayStatus.Visible());
  EXPECT_FALSE(console().Timer200MS.Enabled());
  EXPECT_FALSE(console().Timer10MS.Enabled());
  EXPECT_EQ(sim_->driver().GetOpen(), 0);
}

TEST_F(SupervisorTest, PressingStartAgainAfterStopEntersTheSupervisorAgain) {
  Make();
  station().When(VirtualStation::Visible("Frame_RunOption"),
                 [](ScriptedOperator& op) { op.Click("Command_StartProgram"); });
  station().At(kUp + 10, [](ScriptedOperator& op) { op.Click("Command_StartProgram"); });
  Snapshot again;
  SnapAt(2 * kUp + 20, again);
  sim_->Run(2 * kUp + 30);
  EXPECT_EQ(again.caption, "Stop");
  EXPECT_TRUE(again.runOptions);
  EXPECT_EQ(startUps_, 2);
}

TEST_F(SupervisorTest, ButtonsPressedWhileStartingUpAreRefused) {
  Make();
  station().At(0.2, [](ScriptedOperator& op) { op.Click("Command_StartProgram"); });
  sim_->Run(5);
  ASSERT_FALSE(station().OperatorLog().empty());
  EXPECT_FALSE(station().OperatorLog().front().accepted);
}

TEST_F(SupervisorTest, ADueRunIsRunAndTheSupervisorWaitsAgain) {
  Make();
  Select(1, 1);
  RaiseRunAt(kUp + 30);
  Snapshot running, after;
  SnapAt(kUp + 31, running);
  station().At(kUp + 31.5, [](ScriptedOperator& op) { op.Click("Command_StartProgram"); });
  SnapAt(kUp + 60, after);
  sim_->Run(kUp + 70);

  EXPECT_EQ(running.caption, "Halt Run");
  EXPECT_TRUE(OperatorHalt(program()));
  EXPECT_EQ(after.caption, "Logging Menu");
  EXPECT_EQ(after.status, "WAITING TO START NEXT MEASUREMENT RUN");
  EXPECT_EQ(after.shared.RunDue, 0);
  EXPECT_EQ(after.shared.LastResultCode, -1);
  EXPECT_FALSE(after.runOptions);
  // The operator halted the run, so nothing was filed.
  for (const std::string& name : dir_.Files()) EXPECT_EQ(name.find(".FPN"), std::string::npos);
}

TEST_F(SupervisorTest, AnImmediateRunReturnsToTheSelectionByItself) {
  dir_.Write("Mode.Dat", kShortRun);
  Make();
  Select(3, 1);
  Snapshot after;
  SnapAt(kUp + 90, after);
  sim_->Run(kUp + 100);
  EXPECT_EQ(after.caption, "Stop");
  EXPECT_TRUE(after.runOptions);
  EXPECT_EQ(after.status, "WAITING FOR SELECTION OF RUN AND SOURCE OPTIONS");
}

TEST_F(SupervisorTest, ResetAfterScanRestartsAndRereadsTheSettings) {
  dir_.Write("Mode.Dat", std::string("ResetAfterScan=1\r\n") + kShortRun);
  Make();
  Select(1, 1);
  // Removing the file between the runs shows that the restart reads it again.
  station().At(kUp + 25, [this](ScriptedOperator&) { std::filesystem::remove(dir_ / "Mode.Dat"); });
  RaiseRunAt(kUp + 30);
  sim_->Run(kUp + 90);
  EXPECT_EQ(station().MessageBoxes().size(), 2u);
  EXPECT_EQ(startUps_, 2);
}

TEST(RestartAfterRun, FollowsTheResultCodeTheResetSettingAndTheMidnightFlag) {
  struct Case {
    int16_t result;
    int16_t resetAfterScan;
    int16_t midnight;
    bool restart;
  };
  const Case cases[] = {
      {0, 0, 0, false}, {3, 0, 0, false}, {4, 0, 0, false}, {-1, 0, 0, false}, {1, 0, 0, true},
      {2, 0, 0, true},  {5, 0, 0, true},  {0, 1, 0, true},  {0, 0, 1, true},   {99, 0, 0, false},
  };
  for (const Case& c : cases) {
    ModeSettings settings;
    settings.ResetAfterScan = c.resetAfterScan;
    InterfaceState state;
    state.LastResultCode = c.result;
    state.MidnightFlag = c.midnight;
    EXPECT_EQ(RestartAfterRun(settings, state), c.restart)
        << "result " << c.result << " reset " << c.resetAfterScan << " midnight " << c.midnight;
  }
}

TEST_F(SupervisorTest, PowerFailureAtStartUpLogsOneOffAndOneOnLine) {
  Make();
  station().SetMains(0, false);
  station().SetMains(300.5, true);
  Snapshot during;
  bool powerWaitShown = false;
  std::string powerWaitText;
  station().At(100, [&](ScriptedOperator&) {
    powerWaitShown = console().Text_PowerWait.Shown();
    powerWaitText = console().Text_PowerWait.Text();
  });
  sim_->Run(400);

  const auto lines = CrLfLines(dir_.Read("UVx26DEC.LOG"));
  ASSERT_EQ(lines.size(), 2u) << dir_.Read("UVx26DEC.LOG");
  EXPECT_EQ(lines[0], "2026 12 21  10 00 00 POWER OFF: WAITING FOR IT TO RECOVER");
  // Written once the start-up after the power came back is done.
  EXPECT_TRUE(IsTimeLine(lines[1], "2026 12 21  10 05 ", 2, 59, " POWER ON")) << lines[1];
  EXPECT_TRUE(powerWaitShown);
  // The shown line is refreshed with the time of each pass.
  EXPECT_TRUE(IsTimeLine(powerWaitText, "2026 12 21  10 01 ", 30, 49,
                         " POWER OFF: WAITING FOR IT TO RECOVER"))
      << powerWaitText;
  EXPECT_FALSE(console().Text_PowerWait.Visible());
  EXPECT_EQ(startUps_, 1);
  EXPECT_TRUE(console().Frame_RunOption.Shown());
}

TEST_F(SupervisorTest, PowerFailureDuringInitialisationRepeatsIt) {
  Make();
  station().SetMains(20, false);  // while the interface is being brought up
  station().SetMains(100, true);
  sim_->Run(100 + kUp);
  // One power-up; after the power is back the start-up goes on where it was.
  EXPECT_EQ(startUps_, 1);
  EXPECT_TRUE(console().Frame_RunOption.Shown());
  const auto lines = CrLfLines(dir_.Read("UVx26DEC.LOG"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" POWER OFF: WAITING FOR IT TO RECOVER"), std::string::npos);
  EXPECT_NE(lines[1].find(" POWER ON"), std::string::npos);
}

TEST_F(SupervisorTest, PowerFailureWhileWaitingRestartsAndLogsOncePerEntry) {
  Make();
  Select(1, 1);
  station().SetMains(kUp + 60, false);
  station().SetMains(kUp + 200, true);
  Snapshot after;
  SnapAt(2 * kUp + 220, after);
  sim_->Run(2 * kUp + 230);
  const auto lines = CrLfLines(dir_.Read("UVx26DEC.LOG"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 20), "2026 12 21  10 02 00");
  EXPECT_NE(lines[1].find(" POWER ON"), std::string::npos);
  EXPECT_EQ(startUps_, 2);
  // The restart is a new entry: the selection is asked for again.
  EXPECT_EQ(after.caption, "Stop");
  EXPECT_EQ(after.shared.RunOptionCode, 0);
}

TEST_F(SupervisorTest, AtEveryRestartTheStartButtonReadsStartAndTakesNoPressUntilUp) {
  struct Case {
    const char* state;
    int run;  // the run option chosen, 0 for none (the mains fails while selecting)
  };
  for (const Case& c : {Case{"waiting", 1}, Case{"selecting", 0}, Case{"manual", 6}}) {
    SCOPED_TRACE(c.state);
    TempDir dir;
    sim_ = std::make_unique<Simulation>(LocalStart{2026, 12, 21, 10, 0, 0}, dir.str());
    if (c.run != 0) Select(c.run, 1);
    station().SetMains(kUp + 60, false);
    station().SetMains(kUp + 300, true);
    Snapshot inTheWait;
    SnapAt(kUp + 100, inTheWait);
    // The operator tries to stop during the power wait: the press is refused,
    // not taken and then lost.
    station().At(kUp + 110, [](ScriptedOperator& op) { op.Click("Command_StartProgram"); });
    Snapshot up;
    SnapAt(2 * kUp + 320, up);
    ASSERT_EQ(sim_->Run(2 * kUp + 330), "time");
    EXPECT_EQ(inTheWait.caption, "Start");
    EXPECT_FALSE(inTheWait.captionEnabled);
    ASSERT_FALSE(station().OperatorLog().empty());
    EXPECT_FALSE(station().OperatorLog().back().accepted);
    EXPECT_EQ(up.caption, "Stop");
    EXPECT_TRUE(up.captionEnabled);
    EXPECT_TRUE(up.runOptions);
  }
}

TEST_F(SupervisorTest, PowerFailureWhileSelectingRestarts) {
  Make();
  station().SetMains(kUp + 40, false);
  station().SetMains(kUp + 50, true);
  sim_->Run(2 * kUp + 80);
  EXPECT_EQ(startUps_, 2);
  EXPECT_EQ(CrLfLines(dir_.Read("UVx26DEC.LOG")).size(), 2u);
  EXPECT_TRUE(console().Frame_RunOption.Shown());
}

TEST_F(SupervisorTest, FatalStartUpWritesFatalLogShowsTheMessageAndGoesIdle) {
  dir_.Write("FATAL.LOG", "an older message\r\n\r\n");
  PlaceholderBox::Options box;
  box.attaches = false;
  MakeOnPlaceholder(box);
  sim_->Run(30);
  const std::string message = "Fatal Error 2, opening ZelkorNt.sys - Check if Driver Loaded";
  EXPECT_EQ(dir_.Read("FATAL.LOG"), message + "\r\n\r\n");
  ASSERT_EQ(station().MessageBoxes().size(), 2u);
  EXPECT_EQ(station().MessageBoxes()[1].text, message);
  EXPECT_EQ(station().MessageBoxes()[1].buttons, MessageButtons::Ok);
  EXPECT_EQ(console().Command_StartProgram.Caption(), "Start");
  EXPECT_TRUE(console().Command_StartProgram.Enabled());
  EXPECT_FALSE(console().Timer200MS.Enabled());
  EXPECT_FALSE(console().Frame_TimeAngle.Visible());
}

TEST_F(SupervisorTest, EachFailedDriverCheckGivesItsCode) {
  struct Case {
    PlaceholderBox::Options box;
    const char* code;
  };
  PlaceholderBox::Options noOpen, noAttach, noRing, zeroRing;
  noOpen.opens = false;
  noAttach.attaches = false;
  noRing.ringOk = false;
  zeroRing.ringLength = 0;
  for (const Case& c :
       {Case{noOpen, "1"}, Case{noAttach, "2"}, Case{noRing, "3"}, Case{zeroRing, "4"}}) {
    TempDir dir;
    Simulation sim({2026, 12, 21, 10, 0, 0}, dir.str(), std::make_unique<PlaceholderBox>(c.box));
    sim.Run(10);
    EXPECT_EQ(dir.Read("FATAL.LOG"), std::string("Fatal Error ") + c.code +
                                         ", opening ZelkorNt.sys - Check if Driver Loaded\r\n\r\n");
  }
}

}  // namespace
}  // namespace uv
