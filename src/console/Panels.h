// Console operations that several parts of the program use to switch the
// window between its phases: the time/angle panel, the analog read-outs, and
// hiding every panel at the start and end of operation.
#pragma once

#include <string>
#include <vector>

#include "console/ConsoleModel.h"

namespace uv {

// Places Frame_TimeAngle in the top band, shows it and sets its field captions.
void ShowTimeAnglePanel(ConsoleModel& console);
// Empties the six value labels of the analog-data panel.
void ClearAnalogLabels(ConsoleModel& console);
// Hides every panel, the run table and the interrupt-status button.
void HideAllPanels(ConsoleModel& console);

// Puts line on the information box (Text_Info) below what it shows, in place
// of an earlier line that starts with prefix, so that a note repeated at
// every run or restart stays one line.
void ShowInfoLine(ConsoleModel& console, const std::string& prefix, const std::string& line);
// The same for several lines, each starting with prefix; none removes the
// earlier ones.
void ShowInfoLines(ConsoleModel& console, const std::string& prefix,
                   const std::vector<std::string>& lines);

}  // namespace uv
