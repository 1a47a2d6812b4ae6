#include "console/Panels.h"

namespace uv {

void ShowTimeAnglePanel(ConsoleModel& c) {
  c.Frame_TimeAngle.Move(120, 720);
  c.Frame_TimeAngle.SetVisible(true);
  c.Label_TimeNext.SetCaption("Next Run Time");
  c.Label_TimeCurrent.SetCaption("Current Time");
  c.Label_TimeCenter.SetCaption("Run Center Time");
  c.Label_AngleNext.SetCaption("Next Run When SZA");
  c.Label_AngleSZA.SetCaption("Run Center Time SZA");
  c.Label_AngleAzim.SetCaption("Run Center Time Azim");
}

void ClearAnalogLabels(ConsoleModel& c) {
  for (Control* label : {&c.L_SigVolts, &c.L_Wavelength, &c.L_Diode, &c.L_EHT, &c.L_Temperature,
                         &c.L_SigStd}) {
    label->SetCaption("");
  }
}

void HideAllPanels(ConsoleModel& c) {
  for (Control* panel :
       {&c.Frame_TimeAngle, &c.Frame_AnalogData, &c.Frame_CalControl, &c.Frame_FirstDark,
        &c.Frame_SecondDark, &c.Frame_FwdStats, &c.Frame_RevStats, &c.Frame_InitElects,
        &c.Frame_IntSeq, &c.Frame_Park, &c.Frame_RunOption, &c.Frame_SourceOption,
        &c.Frame_SetWaveLength, &c.Text_RunReport, &c.Frame_Status, &c.Command_DisplayStatus}) {
    panel->SetVisible(false);
  }
}

}  // namespace uv
