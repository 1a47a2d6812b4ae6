/*
 * Switches groups of console controls and rewrites the information box, working on the model
 * alone. The functions keep no state of their own: ShowInfoLines reads the lines to keep back from
 * Text_Info, and ShowInfoLine hands it a list of one.
 */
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
  for (Control* label :
       {&c.L_SigVolts, &c.L_Wavelength, &c.L_Diode, &c.L_EHT, &c.L_Temperature, &c.L_SigStd}) {
    label->SetCaption("");
  }
}

void HideAllPanels(ConsoleModel& c) {
  for (Control* panel :
       {&c.Frame_TimeAngle, &c.Frame_AnalogData, &c.Frame_CalControl, &c.Frame_FirstDark,
        &c.Frame_SecondDark, &c.Frame_FwdStats, &c.Frame_RevStats, &c.Frame_InitElects,
        &c.Frame_IntSeq, &c.Frame_Park, &c.Frame_RunOption, &c.Frame_SourceOption,
        &c.Frame_SetWaveLength, &c.Text_RunReport, &c.Frame_Status, &c.Command_DisplayStatus}) {
    // Only the panel's own flag is set; controls inside a frame count as hidden because Shown()
    // takes in every panel they sit in.
    panel->SetVisible(false);
  }
}

void ShowInfoLines(ConsoleModel& c, const std::string& prefix,
                   const std::vector<std::string>& lines) {
  const std::string& text = c.Text_Info.Text();
  std::vector<std::string> kept;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string old = text.substr(start, end - start);
    // The prefix counts only at the start of a line; an empty prefix matches every line and drops
    // them all.
    if (old.rfind(prefix, 0) != 0) kept.push_back(std::move(old));
    start = end + 2;
  }
  // New lines go last, whatever place the old ones had: A, P1, B with prefix P and the new line P2
  // become A, B, P2.
  kept.insert(kept.end(), lines.begin(), lines.end());
  std::string joined;
  for (size_t i = 0; i < kept.size(); ++i) joined += (i == 0 ? "" : "\r\n") + kept[i];
  if (joined != text) c.Text_Info.SetText(joined);
}

void ShowInfoLine(ConsoleModel& c, const std::string& prefix, const std::string& line) {
  ShowInfoLines(c, prefix, {line});
}

}  // namespace uv
