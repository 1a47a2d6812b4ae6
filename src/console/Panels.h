// Console operations that several parts of the program use to switch the
// window between its phases: the time/angle panel, the analog read-outs, and
// hiding every panel at the start and end of operation.
#pragma once

#include "console/ConsoleModel.h"

namespace uv {

// Places Frame_TimeAngle in the top band, shows it and sets its field captions.
void ShowTimeAnglePanel(ConsoleModel& console);
// Empties the six value labels of the analog-data panel.
void ClearAnalogLabels(ConsoleModel& console);
// Hides every panel, the run table and the interrupt-status button.
void HideAllPanels(ConsoleModel& console);

}  // namespace uv
