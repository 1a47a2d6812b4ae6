// The console model as the program starts, the panel operations and the
// handlers that only touch the console.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "console/ConsoleModel.h"
#include "console/Panels.h"
#include "supervisor/ConsoleHandlers.h"
#include "support/TestProgram.h"

namespace uv {
namespace {

// The table covers controls that sit directly on the window, with position and size in the order
// left, top, width, height. The checks after it cover state that a wrong start value would make
// visible at once, such as timers running before logging starts.
TEST(ConsoleModel, WindowLevelControlsAndPanelsStartWhereTheyBelong) {
  ConsoleModel m;
  struct Case {
    const char* name;
    int left, top, width, height;
    bool visible;
    const char* caption;
  };
  const Case cases[] = {
      {"Command_StartProgram", 5640, 120, 2175, 375, true, "Start"},
      {"Command_DisplayStatus", 120, 6480, 2295, 375, false, "Show Interrupt Status"},
      {"Text_RunReport", 2520, 6480, 6015, 3195, false, ""},
      {"Text_PowerWait", 1920, 840, 4935, 615, false, ""},
      {"Text_Info", 120, 9840, 8415, 735, true, ""},
      {"Image_Logo", 840, 0, 3750, 660, true, ""},
      {"Frame_TimeAngle", 120, 720, 8415, 1935, false, ""},
      {"Frame_InitElects", 120, 720, 8415, 855, false, ""},
      {"Frame_Park", 120, 1560, 8415, 855, false, ""},
      {"Frame_AnalogData", 120, 2760, 2535, 1815, false, ""},
      {"Frame_IntSeq", 120, 4560, 2535, 1815, false, ""},
      {"Frame_Status", 120, 6600, 2295, 3135, false, "Counters/Status"},
      {"Frame_RunOption", 2760, 2760, 5775, 1455, false, ""},
      {"Frame_SourceOption", 2760, 4200, 5775, 2175, false, ""},
      {"Frame_CalControl", 2760, 2760, 5775, 3615, false, ""},
      {"Frame_SetWaveLength", 2760, 2760, 5775, 3495, false, ""},
      {"Frame_FirstDark", 2760, 2760, 2895, 1815, false, ""},
      {"Frame_SecondDark", 5640, 2760, 2895, 1815, false, ""},
      {"Frame_RevStats", 2760, 4560, 2895, 1815, false, ""},
      {"Frame_FwdStats", 5640, 4560, 2895, 1815, false, ""},
  };
  for (const Case& c : cases) {
    const Control* control = m.Find(c.name);
    // Stops here on an unknown name, since the checks below use the pointer.
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_EQ(control->Parent(), &m.Console) << c.name;
    EXPECT_EQ(control->Left(), c.left) << c.name;
    EXPECT_EQ(control->Top(), c.top) << c.name;
    EXPECT_EQ(control->Width(), c.width) << c.name;
    EXPECT_EQ(control->Height(), c.height) << c.name;
    EXPECT_EQ(control->Visible(), c.visible) << c.name;
    EXPECT_EQ(control->Caption(), c.caption) << c.name;
  }
  EXPECT_EQ(m.Console.Caption(), " UV-Spectroradiometer Logging Program - Version: 19 Sept 2002");
  EXPECT_FALSE(m.Frame_SepMin.Visible());
  EXPECT_FALSE(m.Command_CalAuto.Enabled());
  EXPECT_FALSE(m.Timer200MS.Enabled());
  EXPECT_FALSE(m.Timer10MS.Enabled());
  EXPECT_EQ(m.Timer200MS.IntervalMilliseconds(), 200);
  EXPECT_EQ(m.Timer10MS.IntervalMilliseconds(), 10);
  EXPECT_EQ(m.File.Caption(), "&File");
  EXPECT_EQ(m.Exit.Caption(), "E&xit");
}

TEST(ConsoleModel, BeforeOperationStartsOnlyTheLogoTheStartButtonAndTheInfoBoxAreShown) {
  ConsoleModel m;
  // Comparing whole sets catches both a control that is wrongly shown and one that is missing.
  // Names of controls inside the hidden panels must not turn up here either.
  std::set<std::string> shown;
  for (const Control* c : m.Controls()) {
    // Timers are no part of the window's look.
    if (c->Kind() != ControlKind::Timer && c->Shown()) shown.insert(c->FullName());
  }
  EXPECT_EQ(shown, (std::set<std::string>{"Console", "File", "Exit", "Image_Logo",
                                          "Command_StartProgram", "Text_Info"}));
  EXPECT_TRUE(m.Command_StartProgram.Usable());
}

// Indices of the run option and source buttons start at 1, so the caption tables are read at i -
// 1. The two leading blanks in "  Set WaveL" belong to the caption.
TEST(ConsoleModel, ButtonArraysCarryTheirCaptionsByIndex) {
  ConsoleModel m;
  const char* runs[] = {"SZA + Midday", "Time Only",    "Immed",
                        "SZA Only",     "Timed Series", "  Set WaveL"};
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(m.Command_RunOption(i).Caption(), runs[i - 1]);
    EXPECT_EQ(m.Command_RunOption(i).Parent(), &m.Frame_RunOption);
  }
  const char* sources[] = {"Sun + Sky",  "Sky",          "Sun",  "Moon",         "Hg",
                           "White: FEL", "White: C.Cur", "Dark", "Experimental", "White: C.Int"};
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(m.Command_Source(i).Caption(), sources[i - 1]);
  // Left to right 1..6; the solar row above the calibration rows.
  for (int i = 2; i <= 6; ++i) {
    EXPECT_GT(m.Command_RunOption(i).Left(), m.Command_RunOption(i - 1).Left());
  }
  // Source indices do not follow the screen: 8 stands left of 5 and 5 left of 9, with 4 in a row
  // above 8 and 10 in a row below it. A button's number therefore says nothing about its place.
  EXPECT_LT(m.Command_Source(8).Left(), m.Command_Source(5).Left());
  EXPECT_LT(m.Command_Source(5).Left(), m.Command_Source(9).Left());
  EXPECT_LT(m.Command_Source(4).Top(), m.Command_Source(8).Top());
  EXPECT_LT(m.Command_Source(8).Top(), m.Command_Source(10).Top());
  // These two indices start at 0, and the two buttons sit on different panels.
  EXPECT_EQ(m.Command_CalMenu(0).Parent(), &m.Frame_CalControl);
  EXPECT_EQ(m.Command_CalMenu(1).Parent(), &m.Frame_SetWaveLength);
  EXPECT_EQ(m.FindByFullName("Command_Source(10)"), &m.Command_Source(10));
  // An index past the end of the array gives null rather than some neighbouring button.
  EXPECT_EQ(m.FindByFullName("Command_Source(11)"), nullptr);
  EXPECT_EQ(m.FindByFullName("Command_CalMenu(0)"), &m.Command_CalMenu(0));
}

TEST(ConsoleModel, EveryControlHasAUniqueFullName) {
  ConsoleModel m;
  std::set<std::string> names;
  for (const Control* c : m.Controls()) {
    EXPECT_TRUE(names.insert(c->FullName()).second) << c->FullName();
    // Looking the name up must return the very same control, not just one with an equal name.
    EXPECT_EQ(m.FindByFullName(c->FullName()), c);
  }
}

TEST(Panels, HideAllPanelsHidesEveryPanelTheRunTableAndTheStatusButton) {
  ConsoleModel m;
  // Everything to be hidden is first made visible; otherwise panels that start hidden would let
  // the test pass without HideAllPanels doing anything.
  for (Control* c : m.Controls()) {
    if (c->Kind() == ControlKind::Frame) c->SetVisible(true);
  }
  m.Text_RunReport.SetVisible(true);
  m.Command_DisplayStatus.SetVisible(true);
  HideAllPanels(m);
  for (const Control* c : m.Controls()) {
    // Panels are the frames placed directly on the window. Frames nested in another frame are not
    // checked, since hiding the outer one is enough to take them off the screen.
    if (c->Kind() == ControlKind::Frame && c->Parent() == &m.Console) {
      EXPECT_FALSE(c->Visible()) << c->Name();
    }
  }
  EXPECT_FALSE(m.Text_RunReport.Visible());
  EXPECT_FALSE(m.Command_DisplayStatus.Visible());
  EXPECT_TRUE(m.Command_StartProgram.Visible());
  EXPECT_TRUE(m.Text_Info.Visible());
}

TEST(Panels, TimeAnglePanelAndAnalogLabels) {
  ConsoleModel m;
  // Moved away first, so that the position found below must have been set by ShowTimeAnglePanel
  // and is not left over from the start.
  m.Frame_TimeAngle.Move(0, 0);
  ShowTimeAnglePanel(m);
  EXPECT_TRUE(m.Frame_TimeAngle.Visible());
  EXPECT_EQ(m.Frame_TimeAngle.Left(), 120);
  EXPECT_EQ(m.Frame_TimeAngle.Top(), 720);
  EXPECT_EQ(m.Label_TimeNext.Caption(), "Next Run Time");
  EXPECT_EQ(m.Label_TimeCurrent.Caption(), "Current Time");
  EXPECT_EQ(m.Label_TimeCenter.Caption(), "Run Center Time");
  EXPECT_EQ(m.Label_AngleNext.Caption(), "Next Run When SZA");
  EXPECT_EQ(m.Label_AngleSZA.Caption(), "Run Center Time SZA");
  EXPECT_EQ(m.Label_AngleAzim.Caption(), "Run Center Time Azim");
  for (Control* c :
       {&m.L_SigVolts, &m.L_Wavelength, &m.L_Diode, &m.L_EHT, &m.L_Temperature, &m.L_SigStd}) {
    // Gives each label some text, so an empty caption afterwards proves that it was cleared.
    c->SetCaption("1.0");
  }
  ClearAnalogLabels(m);
  for (Control* c :
       {&m.L_SigVolts, &m.L_Wavelength, &m.L_Diode, &m.L_EHT, &m.L_Temperature, &m.L_SigStd}) {
    EXPECT_EQ(c->Caption(), "") << c->Name();
  }
}

class HandlersTest : public ::testing::Test {
 protected:
  // Must stay the first member: the references below are bound to parts of it, and the handlers at
  // the end take the program from it.
  testing::TestProgram t_;
  ConsoleModel& m_ = t_.console;
  VirtualStation& station_ = t_.station;
  PlaceholderBox& box_ = t_.box;
  Program& program_ = t_.program;
  ConsoleHandlers h_{program_};
};

TEST_F(HandlersTest, ButtonsSetTheOperatorSlots) {
  struct Case {
    Control* button;
    const char* command;
  };
  const Case cases[] = {
      {&m_.Command_CalAccept, "Accept"},        {&m_.Command_CalAuto, "Auto"},
      {&m_.Command_CalManual, "Manual"},        {&m_.Command_CalMenu(0), "Logging Menu"},
      {&m_.Command_CalMenu(1), "Logging Menu"}, {&m_.Command_SetWavelength, "Set Wavelength"}};
  for (const Case& c : cases) {
    // Empties the slot before each click. Two neighbouring cases both give "Logging Menu", and the
    // second would otherwise pass on what the first left behind.
    OperatorCommand(program_, "");
    h_.Click(*c.button);
    EXPECT_EQ(OperatorCommand(program_), c.command) << c.button->FullName();
  }
  h_.Click(m_.Command_RunOption(5));
  h_.Click(m_.Command_Source(10));
  // The button's index in its array becomes the choice, so renumbering the buttons would change
  // which option is selected.
  EXPECT_EQ(RunOptionChoice(program_), 5);
  EXPECT_EQ(SourceOptionChoice(program_), 10);
}

// The caption is the button's state, so setting it selects the action. "Halt Run" raises the halt
// flag instead of writing a command, and an unknown caption does nothing. "Start" is not tried
// here, since it would enter the supervisor's loop.
TEST_F(HandlersTest, TheStartButtonActsByItsCaption) {
  m_.Command_StartProgram.SetCaption("Logging Menu");
  h_.Click(m_.Command_StartProgram);
  EXPECT_EQ(OperatorCommand(program_), "Logging Menu");
  m_.Command_StartProgram.SetCaption("Stop");
  h_.Click(m_.Command_StartProgram);
  EXPECT_EQ(OperatorCommand(program_), "Stop");
  m_.Command_StartProgram.SetCaption("Halt Run");
  h_.Click(m_.Command_StartProgram);
  EXPECT_TRUE(OperatorHalt(program_));
  // The slot still holds "Stop" from the earlier click; cleared, it shows whether the unknown
  // caption writes anything.
  OperatorCommand(program_, "");
  m_.Command_StartProgram.SetCaption("Anything else");
  h_.Click(m_.Command_StartProgram);
  EXPECT_EQ(OperatorCommand(program_), "");
}

// The caption names what the next click will do, so it must change together with the panel: "Hide"
// while the panel is visible, "Show" while it is hidden.
TEST_F(HandlersTest, StatusButtonTogglesTheCountersPanel) {
  h_.Click(m_.Command_DisplayStatus);
  EXPECT_EQ(m_.Command_DisplayStatus.Caption(), "Hide Interrupt Status");
  EXPECT_TRUE(m_.Frame_Status.Visible());
  h_.Click(m_.Command_DisplayStatus);
  EXPECT_EQ(m_.Command_DisplayStatus.Caption(), "Show Interrupt Status");
  EXPECT_FALSE(m_.Frame_Status.Visible());
}

// Both boxes are filled and both double-clicked, so the test covers the box that must keep its
// text as well as the one that loses it.
TEST_F(HandlersTest, DoubleClickEmptiesOnlyTheWavelengthBox) {
  m_.Text_Wavelength.SetText("310");
  m_.Text_SepMin.SetText("7");
  h_.DoubleClick(m_.Text_SepMin);
  h_.DoubleClick(m_.Text_Wavelength);
  EXPECT_EQ(m_.Text_Wavelength.Text(), "");
  EXPECT_EQ(m_.Text_SepMin.Text(), "7");
}

TEST_F(HandlersTest, TimersCountTicksAndRunTheScheduler) {
  h_.TimerTick(m_.Timer10MS);
  h_.TimerTick(m_.Timer10MS);
  EXPECT_EQ(program_.TickCount, 2);
  // 3725.5 seconds are 1 hour, 2 minutes and 5.5 seconds, which is the time shown below, counted
  // from midnight. The clock moves before the tick, because the tick is what writes the time to
  // the box.
  station_.Advance(3725.5);
  h_.TimerTick(m_.Timer200MS);
  EXPECT_EQ(m_.Text_TimeCurrent.Text(), "2026 01 01  01 02 05.5");
}

TEST_F(HandlersTest, WindowIsCentredAndKeepsItsWidth) {
  // The arguments are the screen's width and height. Half of what the window leaves free goes to
  // the left and top: (20000 - 8775) / 2 is 5612 in whole numbers, and (12000 - 10230) / 2 is 885.
  h_.Loaded(20000, 12000);
  EXPECT_EQ(m_.Console.Left(), (20000 - 8775) / 2);
  EXPECT_EQ(m_.Console.Top(), (12000 - 10230) / 2);
  int notified = 0;
  // The address comparison counts notices about the window itself and ignores those about other
  // controls.
  m_.AddListener([&](const Control& c, bool) { notified += &c == &m_.Console; });
  h_.Resized(9000);
  EXPECT_EQ(m_.Console.Width(), 8775);
  EXPECT_GT(notified, 0);  // the window is told to take its width back
}

TEST_F(HandlersTest, UnloadAndFileExitCloseTheDriverStopTheTimersAndEnd) {
  for (bool viaMenu : {false, true}) {
    // Set up again on each pass, because the first way of ending has already closed the driver and
    // stopped the timers. Without this the menu's pass would prove nothing.
    box_.PutOpen(1);
    m_.Timer200MS.SetEnabled(true);
    m_.Timer10MS.SetEnabled(true);
    if (viaMenu) {
      // Ending the program is an exception, so the handler does not return normally; the closing
      // and stopping checked below must happen before it is thrown.
      EXPECT_THROW(h_.Click(m_.Exit), ProgramEnd);
    } else {
      EXPECT_THROW(h_.Unload(), ProgramEnd);
    }
    EXPECT_EQ(box_.GetOpen(), 0);
    EXPECT_FALSE(m_.Timer200MS.Enabled());
    EXPECT_FALSE(m_.Timer10MS.Enabled());
  }
}

// With the caption at "Stop" the Start handler just writes a command and returns, which makes its
// call visible without starting the supervisor. The slot is then emptied, so a second run of the
// handler would show up as "Stop" again.
TEST_F(HandlersTest, OnlyTheFirstActivationStartsOperation) {
  m_.Command_StartProgram.SetCaption("Stop");  // as while the selection waits
  h_.Activated();                              // first: runs the Start handler
  EXPECT_EQ(OperatorCommand(program_), "Stop");
  OperatorCommand(program_, "");
  h_.Activated();
  EXPECT_EQ(OperatorCommand(program_), "");
}

}  // namespace
}  // namespace uv
