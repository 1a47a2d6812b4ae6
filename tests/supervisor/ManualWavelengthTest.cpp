// Run option 6 against the simulated interface box: the typed wavelength is
// approached from below and both gratings end there.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "hardware/GratingDrive.h"
#include "sim/Simulation.h"
#include "supervisor/ManualWavelength.h"
#include "support/TempDir.h"

namespace uv {
namespace {

class ManualWavelengthTest : public ::testing::Test {
 protected:
  // Choosing option 6 is scripted here for the whole fixture, so a test scripts only what happens
  // once the wavelength panel appears.
  ManualWavelengthTest()
      : sim_({2026, 12, 21, 10, 0, 0}, dir_.str(), SimulatedBox::Config::Defaults()) {
    sim_.station().When(VirtualStation::Visible("Frame_RunOption"),
                        [](ScriptedOperator& op) { op.Click("Command_RunOption(6)"); });
  }
  // Declared before the simulation, which is built on its path and is destroyed before the
  // directory goes.
  testing::TempDir dir_;
  Simulation sim_;
};

TEST_F(ManualWavelengthTest, TypedWavelengthAndEnterMoveBothGratingsThere) {
  bool panelShown = false;
  std::string status;
  sim_.station().When(VirtualStation::Visible("Frame_SetWaveLength"), [&](ScriptedOperator& op) {
    panelShown = true;
    // Read before typing, while the program is still waiting for a wavelength; the move may change
    // the report line.
    status = sim_.console().Text_LogReport.Text();
    op.Type("Text_Wavelength", "310\r");
  });
  sim_.Run(400);
  ASSERT_TRUE(panelShown);
  EXPECT_EQ(status, "MANUALLY SETTING WAVELENGTH");
  // Typing Enter in this multi-line box adds a line break, so the bare number shows that the
  // program has taken the entry and tidied the text.
  EXPECT_EQ(sim_.console().Text_Wavelength.Text(), "310");
  EXPECT_EQ(sim_.console().Text_DeltaWGrat2.Text(), "0.00");
  EXPECT_EQ(sim_.console().Command_StartProgram.Caption(), "Stop");
  // The box's gratings stand at 310 nm.
  SimulatedBox& box = *sim_.box();
  const ModeSettings& s = sim_.program().settings;
  // The expected angle is worked out from the program's own settings, so the check follows the
  // calibration in use instead of a fixed number.
  EXPECT_NEAR(box.GratingAngle(1), GratingAngle(s, 1, 310.0f), 2e-4);
  EXPECT_NEAR(box.GratingAngle(2), GratingAngle(s, 2, 310.0f), 2e-4);
  EXPECT_TRUE(sim_.station().MessageBoxes().size() == 1u)  // only the Mode.Dat completion
      << sim_.station().MessageBoxes().back().text;
}

// Pressing the set button with nothing typed writes the dark wavelength into the box, leading
// space included, and moves there. The later double-click clears the text but leaves the rotors
// where they are, as the angle check at the end shows.
TEST_F(ManualWavelengthTest, AnEmptyBoxGoesToTheDarkWavelengthAndDoubleClickEmptiesIt) {
  sim_.station().When(VirtualStation::Visible("Frame_SetWaveLength"),
                      [](ScriptedOperator& op) { op.Click("Command_SetWavelength"); });
  std::string afterSet;
  // The text has to be copied first, since the double-click in the same step erases it.
  sim_.station().At(350, [&](ScriptedOperator& op) {
    afterSet = sim_.console().Text_Wavelength.Text();
    op.DoubleClick("Text_Wavelength");
  });
  sim_.Run(400);
  EXPECT_EQ(afterSet, " 150");
  EXPECT_EQ(sim_.console().Text_Wavelength.Text(), "");
  const ModeSettings& s = sim_.program().settings;
  EXPECT_NEAR(sim_.box()->GratingAngle(1), GratingAngle(s, 1, 150.0f), 2e-4);
}

// A wavelength outside the gratings' range cannot be set: the message box
// says so and nothing moves, neither the rotors nor the angles the program
// keeps (the signal monitor shows the wavelength of those). That holds too
// when only the approach from below is out of range. A valid wavelength
// typed next is reached as usual.
TEST(ManualWavelength, AWavelengthOutsideTheRangeShowsTheErrorAndMovesNothing) {
  // An empty modeFile means that no Mode.Dat is written and the simulation starts without one.
  struct Case {
    const char* typed;
    const char* modeFile;
  };
  // The first value is itself out of range. The second is in range, but with this backlash setting
  // the approach starts below it, outside the range.
  const Case cases[] = {{"-1000", ""}, {"-809", "WBacklash=2\r\n"}};
  const std::string error = "Error setting wavelength - check if set parameters valid";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    testing::TempDir dir;
    if (*c.modeFile != 0) dir.Write("Mode.Dat", c.modeFile);
    Simulation sim({2026, 12, 21, 10, 0, 0}, dir.str(), SimulatedBox::Config::Defaults());
    SimulatedBox& box = *sim.box();
    VirtualStation& station = sim.station();
    station.When(VirtualStation::Visible("Frame_RunOption"),
                 [](ScriptedOperator& op) { op.Click("Command_RunOption(6)"); });
    // The -1 stays if the panel never appears, and the assertion after the run then stops the test
    // before it compares rotor angles that were never read.
    double typedAt = -1, rotor1 = 0, rotor2 = 0;
    station.When(VirtualStation::Visible("Frame_SetWaveLength"), [&](ScriptedOperator& op) {
      typedAt = station.Now();
      // The angles are read in the same step that types the value, so any movement the entry
      // causes shows up in the later comparison.
      rotor1 = box.GratingAngle(1);
      rotor2 = box.GratingAngle(2);
      op.Type("Text_Wavelength", std::string(c.typed) + "\r");
    });
    double rotorAfter1 = 0, rotorAfter2 = 0;
    std::string shown;
    size_t errors = 0;
    // Everything about the refused entry is sampled here, before the valid one moves the gratings.
    // The check that typing came before 290 s guarantees the program at least 10 s to react.
    station.At(300, [&](ScriptedOperator& op) {
      rotorAfter1 = box.GratingAngle(1);
      rotorAfter2 = box.GratingAngle(2);
      shown = sim.console().L_Wavelength.Caption();
      for (const auto& m : station.MessageBoxes()) errors += m.text == error ? 1 : 0;
      // Clears whatever the refused entry left, so that the box holds just 310 when Enter arrives.
      op.SetText("Text_Wavelength", "");
      op.Type("Text_Wavelength", "310\r");
    });
    sim.Run(400);
    ASSERT_GE(typedAt, 0);
    ASSERT_LT(typedAt, 290);
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(sim.console().Text_Wavelength.Text(), "310");
    // Compared exactly, without a tolerance: even a small movement counts as a failure.
    EXPECT_EQ(rotorAfter1, rotor1);
    EXPECT_EQ(rotorAfter2, rotor2);
    EXPECT_EQ(shown, "150.0");
    const ModeSettings& s = sim.program().settings;
    EXPECT_NEAR(box.GratingAngle(1), GratingAngle(s, 1, 310.0f), 2e-4);
    EXPECT_NEAR(box.GratingAngle(2), GratingAngle(s, 2, 310.0f), 2e-4);
    // Counted again over the whole run; a total still at one means the valid wavelength raised no
    // error of its own.
    size_t allErrors = 0;
    for (const auto& m : station.MessageBoxes()) allErrors += m.text == error ? 1 : 0;
    EXPECT_EQ(allErrors, 1u);
  }
}

// The fixture's click on option 6 must act once only. If it fired again when the selection
// returns, the wavelength panel would reopen and the check would fail.
TEST_F(ManualWavelengthTest, BackToMainMenuReturnsToTheSelection) {
  sim_.station().When(VirtualStation::Visible("Frame_SetWaveLength"),
                      [](ScriptedOperator& op) { op.Click("Command_CalMenu(1)"); });
  bool selectingAgain = false;
  // Sampled shortly before the run ends, so the panels are seen while the program is still
  // running.
  sim_.station().At(390, [&](ScriptedOperator&) {
    selectingAgain =
        sim_.console().Frame_RunOption.Shown() && !sim_.console().Frame_SetWaveLength.Visible();
  });
  sim_.Run(400);
  EXPECT_TRUE(selectingAgain);
}

}  // namespace
}  // namespace uv
