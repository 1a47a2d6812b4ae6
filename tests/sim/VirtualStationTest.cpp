// The virtual station: its clock and calendar, the timers it delivers, the
// scripted operator, message-box answers and the mains schedule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/VirtualStation.h"

namespace uv {
namespace {

// Records what the station delivers.
class RecordingEvents : public ConsoleEvents {
 public:
  explicit RecordingEvents(VirtualStation& station) : station_(station) {}
  void Loaded(int, int) override {}
  void Activated() override {}
  void Resized(int) override {}
  void Click(Control& c) override { log.push_back("click " + c.FullName()); }
  void DoubleClick(Control& c) override { log.push_back("double-click " + c.FullName()); }
  void TimerTick(Control& timer) override {
    ticks.push_back({timer.Name(), station_.Now()});
    if (onTick) onTick(timer);
  }
  // Throwing is how a closed window ends the program here: the exception unwinds through whatever
  // wait delivered the event, which ClosingTheWindowReachesTheUnloadHandler relies on.
  void Unload() override { throw ProgramEnd("closed"); }

  std::vector<std::string> log;
  std::vector<std::pair<std::string, double>> ticks;
  // Called after the tick is recorded; left empty unless a test needs work done inside a handler,
  // hence the check in TimerTick.
  std::function<void(Control&)> onTick;

 private:
  VirtualStation& station_;
};

// Members are built in the order of their declaration, so station_ must stay above events_, which
// is given a reference to it. Attach waits for the constructor body, when the console and the
// events both exist.
class VirtualStationTest : public ::testing::Test {
 protected:
  VirtualStationTest() : station_({2024, 2, 28, 23, 59, 58}), events_(station_) {
    station_.Attach(console_, events_);
  }
  ConsoleModel console_;
  VirtualStation station_;
  RecordingEvents events_;
};

TEST_F(VirtualStationTest, ClockRunsThroughMidnightAndTheLeapDay) {
  ClockReading r = station_.ReadClock();
  EXPECT_EQ(r.day, 28);
  // 23 h 59 min 58 s is 82800 + 3540 + 58 = 86398 seconds.
  EXPECT_DOUBLE_EQ(r.secondsSinceMidnight, 86398.0);
  // Two seconds reach midnight and the remaining 0.25 s falls on the 29th, a day that exists only
  // because 2024 is a leap year.
  station_.Advance(2.25);
  r = station_.ReadClock();
  EXPECT_EQ(r.month, 2);
  EXPECT_EQ(r.day, 29);
  EXPECT_EQ(r.hour, 0);
  EXPECT_EQ(r.second, 0);
  EXPECT_NEAR(r.secondsSinceMidnight, 0.25, 1e-9);
  station_.Advance(86400.0);
  r = station_.ReadClock();
  EXPECT_EQ(r.month, 3);
  EXPECT_EQ(r.day, 1);
  EXPECT_EQ(station_.NowText(), "2024-03-01 00:00:00.250");
}

TEST_F(VirtualStationTest, SleepMovesTheClockAndDeliversNothing) {
  console_.Timer10MS.SetEnabled(true);
  // Sleep takes milliseconds, while Advance, RunIdle and At take seconds.
  station_.Sleep(1000);
  EXPECT_DOUBLE_EQ(station_.Now(), 1.0);
  EXPECT_TRUE(events_.ticks.empty());
}

TEST_F(VirtualStationTest, LateTimerTicksAreCoalescedIntoOne) {
  console_.Timer10MS.SetEnabled(true);
  console_.Timer200MS.SetEnabled(true);
  station_.Sleep(1000);  // a hundred 10 ms periods pass without a pump
  station_.PumpEvents();
  // One tick for each timer, although the 10 ms timer missed a hundred periods and the 200 ms
  // timer five.
  ASSERT_EQ(events_.ticks.size(), 2u);
  station_.PumpEvents();
  EXPECT_EQ(events_.ticks.size(), 2u);
  // The next tick comes a period after the late one.
  for (int i = 0; i < 98; ++i) station_.PumpEvents();  // 9.9 ms since the late tick
  EXPECT_EQ(events_.ticks.size(), 2u);
  // Each pump moves the clock by 0.1 ms, so these two take it from 9.9 to 10.1 ms after the late
  // tick, just past the period of the 10 ms timer. The 200 ms timer is still far from due.
  station_.PumpEvents();
  station_.PumpEvents();
  EXPECT_EQ(events_.ticks.size(), 3u);
  EXPECT_EQ(events_.ticks.back().first, "Timer10MS");
}

TEST_F(VirtualStationTest, TimersTickAtTheirPeriodWhilePumpedAndStopWhenDisabled) {
  console_.Timer200MS.SetEnabled(true);
  station_.RunIdle(1.0);
  // Ticks at 0.2, 0.4, 0.6, 0.8 and 1.0 s: one that falls due exactly at the end of the wait is
  // still delivered.
  EXPECT_EQ(events_.ticks.size(), 5u);
  EXPECT_NEAR(events_.ticks.front().second, 0.2, 1e-9);
  console_.Timer200MS.SetEnabled(false);
  station_.RunIdle(2.0);
  EXPECT_EQ(events_.ticks.size(), 5u);
  // Switched on again, its period starts from that moment.
  console_.Timer200MS.SetEnabled(true);
  // The argument of RunIdle is the virtual time to run until, not a length. The timer was switched
  // on at 2.0 s, so it ticks at 2.2 s, and the following tick at 2.4 s lies beyond the end.
  station_.RunIdle(2.3);
  ASSERT_EQ(events_.ticks.size(), 6u);
  EXPECT_NEAR(events_.ticks.back().second, 2.2, 1e-9);
}

TEST_F(VirtualStationTest, ATimerHandlerIsNotReenteredByItsOwnPumping) {
  console_.Timer10MS.SetEnabled(true);
  int depth = 0, deepest = 0;
  events_.onTick = [&](Control&) {
    ++depth;
    deepest = std::max(deepest, depth);
    // Three hundred pumps last 30 ms, so the 10 ms timer falls due again while its handler is
    // still running; a nested delivery would raise the depth to 2.
    for (int i = 0; i < 300; ++i) station_.PumpEvents();
    --depth;
  };
  station_.RunIdle(0.1);
  EXPECT_EQ(deepest, 1);
}

TEST_F(VirtualStationTest, ScriptedStepsActAtTheirTimeOrWhenTheirConditionHolds) {
  station_.At(0.5, [](ScriptedOperator& op) { op.Click("Command_StartProgram"); });
  // This step is armed from the start but waits for the panel, which the step at 1.0 s shows; it
  // then acts at that same virtual time.
  station_.When(VirtualStation::Visible("Frame_RunOption"),
                [](ScriptedOperator& op) { op.Click("Command_RunOption(4)"); });
  station_.At(1.0, [this](ScriptedOperator&) { console_.Frame_RunOption.SetVisible(true); });
  station_.RunIdle(2.0);
  ASSERT_EQ(events_.log.size(), 2u);
  EXPECT_EQ(events_.log[0], "click Command_StartProgram");
  EXPECT_EQ(events_.log[1], "click Command_RunOption(4)");
  // Three steps ran but only two entries appear: the log holds what the operator did, and the
  // panel was shown directly through the console model.
  ASSERT_EQ(station_.OperatorLog().size(), 2u);
  EXPECT_DOUBLE_EQ(station_.OperatorLog()[0].atSeconds, 0.5);
  EXPECT_DOUBLE_EQ(station_.OperatorLog()[1].atSeconds, 1.0);
}

TEST_F(VirtualStationTest, HiddenOrDisabledControlsCannotBeUsed) {
  ScriptedOperator op(station_);
  // Command_RunOption sits in a hidden panel; the calibration "Automatic"
  // button is disabled from the start.
  EXPECT_FALSE(op.Click("Command_RunOption(1)"));
  console_.Frame_CalControl.SetVisible(true);
  EXPECT_FALSE(op.Click("Command_CalAuto"));
  EXPECT_TRUE(op.Click("Command_CalManual"));
  EXPECT_FALSE(op.Click("No_Such_Control"));
  EXPECT_EQ(events_.log, std::vector<std::string>{"click Command_CalManual"});
  // Refused attempts are logged too, even the one on a control that does not exist, whereas the
  // program's events saw only the accepted click.
  ASSERT_EQ(station_.OperatorLog().size(), 4u);
  EXPECT_FALSE(station_.OperatorLog()[0].accepted);
  EXPECT_TRUE(station_.OperatorLog()[2].accepted);
}

TEST_F(VirtualStationTest, TypingEnterGivesCrLfOnlyInMultiLineBoxes) {
  ScriptedOperator op(station_);
  console_.Frame_SetWaveLength.SetVisible(true);
  EXPECT_TRUE(op.Type("Text_Wavelength", "310\r"));
  EXPECT_EQ(console_.Text_Wavelength.Text(), "310\r\n");
  console_.Frame_RunOption.SetVisible(true);
  console_.Frame_SepMin.SetVisible(true);
  EXPECT_TRUE(op.Type("Text_SepMin", "7\r"));
  EXPECT_EQ(console_.Text_SepMin.Text(), "7");
  // SetText replaces the content, giving "15" rather than "715".
  EXPECT_TRUE(op.SetText("Text_SepMin", "15"));
  EXPECT_EQ(console_.Text_SepMin.Text(), "15");
  // The caption box beside it is not for typing.
  EXPECT_FALSE(op.Type("Text_LabelSepMin", "x"));
}

TEST_F(VirtualStationTest, MessageBoxesTakeScriptedAnswersInOrderAndAreRecorded) {
  station_.AnswerNext(MessageAnswer::Cancel);
  station_.AnswerNext(MessageAnswer::Cancel);
  // A box with only OK is answered OK whatever the script says.
  EXPECT_EQ(station_.MessageBox("one", "", MessageButtons::Ok), MessageAnswer::Ok);
  EXPECT_EQ(station_.MessageBox("two", "T", MessageButtons::OkCancel), MessageAnswer::Cancel);
  // The OK-only box used up the first Cancel even though it could not give it, and the second box
  // took the other. With no answers left, a box is answered OK; had the first box left its Cancel
  // in place, this one would return Cancel.
  EXPECT_EQ(station_.MessageBox("three", "", MessageButtons::OkCancel), MessageAnswer::Ok);
  ASSERT_EQ(station_.MessageBoxes().size(), 3u);
  EXPECT_EQ(station_.MessageBoxes()[1].title, "T");
  EXPECT_EQ(station_.MessageBoxes()[1].answer, MessageAnswer::Cancel);
}

TEST_F(VirtualStationTest, MainsFollowsItsSchedule) {
  station_.SetMains(10, false);
  station_.SetMains(20, true);
  EXPECT_EQ(station_.ACLineStatus(), 1);
  station_.Advance(10);
  EXPECT_EQ(station_.ACLineStatus(), 0);
  // At 19.999 s the mains is still off; the last millisecond reaches 20 s, and a change counts
  // from exactly its scheduled time.
  station_.Advance(9.999);
  EXPECT_EQ(station_.ACLineStatus(), 0);
  station_.Advance(0.001);
  EXPECT_EQ(station_.ACLineStatus(), 1);
}

// The fixture starts two seconds before midnight of 28 February 2024.
TEST_F(VirtualStationTest, ASteppedClockMovesTheTimeOfDayAlone) {
  station_.StepClock(10, -3600);      // back an hour, into the 28th
  station_.StepClock(20, 86400 + 1);  // a day and a second on
  station_.StepClock(20, 0.5);        // steps at one time add up
  station_.Advance(9.75);
  EXPECT_EQ(station_.NowText(), "2024-02-29 00:00:07.750");
  // At 10 s the unstepped clock would read 00:00:08 on the 29th; an hour back gives 23:00:08 on
  // the 28th, which is 82800 + 8 seconds into the day.
  station_.Advance(0.25);
  EXPECT_EQ(station_.NowText(), "2024-02-28 23:00:08.000");
  EXPECT_EQ(station_.ReadClock().day, 28);
  EXPECT_EQ(station_.ReadClock().hour, 23);
  EXPECT_DOUBLE_EQ(station_.ReadClock().secondsSinceMidnight, 82808.0);
  // Without the second pair of steps the clock would read 23:00:18 on the 28th; adding 86401 + 0.5
  // s gives 23:00:19.5 on the 29th. The second field drops the half, while secondsSinceMidnight
  // keeps it.
  station_.Advance(10);
  const ClockReading r = station_.ReadClock();
  EXPECT_EQ(r.month, 2);
  EXPECT_EQ(r.day, 29);
  EXPECT_EQ(r.hour, 23);
  EXPECT_EQ(r.second, 19);
  EXPECT_NEAR(r.secondsSinceMidnight, 82819.5, 1e-9);
  // The virtual time and the continuous clock never moved but by the sleeps.
  EXPECT_DOUBLE_EQ(station_.Now(), 20.0);
  EXPECT_DOUBLE_EQ(station_.MonotonicSeconds(), 20.0);
}

// A clock set back across the start date's midnight reads the day before.
TEST(VirtualStationClock, SetBackBeforeTheStartDayReadsThePreviousDay) {
  VirtualStation station({2026, 1, 1, 0, 30, 0});
  // A step scheduled at time 0 holds from the first reading, without any advance: 00:30 less an
  // hour is 23:30, or 84600 s into the previous day.
  station.StepClock(0, -3600);
  const ClockReading r = station.ReadClock();
  EXPECT_EQ(r.year, 2025);
  EXPECT_EQ(r.month, 12);
  EXPECT_EQ(r.day, 31);
  EXPECT_EQ(r.hour, 23);
  EXPECT_EQ(r.minute, 30);
  EXPECT_DOUBLE_EQ(r.secondsSinceMidnight, 84600.0);
  EXPECT_EQ(station.NowText(), "2025-12-31 23:30:00.000");
}

TEST_F(VirtualStationTest, WaitsEndAtTheStopTime) {
  station_.StopAt(5);
  station_.Sleep(4000);
  // Four seconds have passed, so this sleep would end at 6 s; it is cut off at 5 s, and the clock
  // stays there.
  EXPECT_THROW(station_.Sleep(2000), SimulationStop);
  EXPECT_DOUBLE_EQ(station_.Now(), 5.0);
  // Pumping at the stop time throws as well, so a program loop that only pumps events also ends.
  EXPECT_THROW(station_.PumpEvents(), SimulationStop);
}

TEST_F(VirtualStationTest, ClosingTheWindowReachesTheUnloadHandler) {
  station_.At(1, [](ScriptedOperator& op) { op.Close(); });
  EXPECT_THROW(station_.RunIdle(5), ProgramEnd);
  EXPECT_DOUBLE_EQ(station_.Now(), 1.0);
}

}  // namespace
}  // namespace uv
