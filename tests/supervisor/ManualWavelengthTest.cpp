// Run option 6 against the simulated interface box: the typed wavelength is
// approached from below and both gratings end there.
#include "supervisor/ManualWavelength.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "hardware/GratingDrive.h"
#include "sim/Simulation.h"
#include "support/TempDir.h"

namespace uv {
namespace {

class ManualWavelengthTest : public ::testing::Test {
 protected:
  ManualWavelengthTest()
      : sim_({2026, 12, 21, 10, 0, 0}, dir_.str(), SimulatedBox::Config::Defaults()) {
    sim_.station().When(VirtualStation::Visible("Frame_RunOption"),
                        [](ScriptedOperator& op) { op.Click("Command_RunOption(6)"); });
  }
  testing::TempDir dir_;
  Simulation sim_;
};

TEST_F(ManualWavelengthTest, TypedWavelengthAndEnterMoveBothGratingsThere) {
  bool panelShown = false;
  std::string status;
  sim_.station().When(VirtualStation::Visible("Frame_SetWaveLength"), [&](ScriptedOperator& op) {
    panelShown = true;
    status = sim_.console().Text_LogReport.Text();
    op.Type("Text_Wavelength", "310\r");
  });
  sim_.Run(400);
  ASSERT_TRUE(panelShown);
  EXPECT_EQ(status, "MANUALLY SETTING WAVELENGTH");
  EXPECT_EQ(sim_.console().Text_Wavelength.Text(), "310");
  EXPECT_EQ(sim_.console().Text_DeltaWGrat2.Text(), "0.00");
  EXPECT_EQ(sim_.console().Command_StartProgram.Caption(), "Stop");
  // The box's gratings stand at 310 nm.
  SimulatedBox& box = *sim_.box();
  const ModeSettings& s = sim_.program().settings;
  EXPECT_NEAR(box.GratingAngle(1), GratingAngle(s, 1, 310.0f), 2e-4);
  EXPECT_NEAR(box.GratingAngle(2), GratingAngle(s, 2, 310.0f), 2e-4);
  EXPECT_TRUE(sim_.station().MessageBoxes().size() == 1u)  // only the Mode.Dat completion
      << sim_.station().MessageBoxes().back().text;
}

TEST_F(ManualWavelengthTest, AnEmptyBoxGoesToTheDarkWavelengthAndDoubleClickEmptiesIt) {
  sim_.station().When(VirtualStation::Visible("Frame_SetWaveLength"), [](ScriptedOperator& op) {
    op.Click("Command_SetWavelength");
  });
  std::string afterSet;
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

TEST_F(ManualWavelengthTest, BackToMainMenuReturnsToTheSelection) {
  sim_.station().When(VirtualStation::Visible("Frame_SetWaveLength"), [](ScriptedOperator& op) {
    op.Click("Command_CalMenu(1)");
  });
  bool selectingAgain = false;
  sim_.station().At(390, [&](ScriptedOperator&) {
    selectingAgain = sim_.console().Frame_RunOption.Shown() &&
                     !sim_.console().Frame_SetWaveLength.Visible();
  });
  sim_.Run(400);
  EXPECT_TRUE(selectingAgain);
}

}  // namespace
}  // namespace uv
