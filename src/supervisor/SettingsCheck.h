// The settings the program cannot honour as they stand, brought into the
// range it can, right after Mode.Dat is read: each change is one line for the
// operator, shown on the information box at every start and restart, so a
// setting that would stop the station (a crash, a wait without end, a move
// into the grating's end stop) costs nothing but the note. Called by the
// supervisor's start-up.
#pragma once

#include <string>
#include <vector>

#include "config/ModeSettings.h"

namespace uv {

// How every line of the settings report begins on the information box.
constexpr const char* kSettingNotePrefix = "SETTING ";

// Changes the settings that cannot be used as they are and says, one line
// each, what was read and what is used instead:
//  - AuxChns outside 3..7 (the EHT, diode and temperature channels are
//    needed, and converters 2 to 8 are all there are) is clamped;
//  - SpectSize below 1 where it gives the scan's samples, and DefaultOvSamp
//    below 1 where it gives the first interval's conversions, take their
//    defaults;
//  - a scan interval in use whose last sample is not above the previous
//    interval's, or whose conversions would not fit 32 bits, ends the scan's
//    intervals there (its IntCycles and those after it become 0);
//  - a DarkIndex beyond the scan's samples (the buffers a dark fills) is cut
//    to that number;
//  - a WaveDark, or a scan from WaveStart by WaveStep, outside what the
//    grating equation maps (|x| above 0.9999) takes the defaults;
//  - a MotorAmplitude whose coil values would leave 0..32767 (16 bits, as
//    the coil registers take them) is clamped.
std::vector<std::string> CheckSettings(ModeSettings& settings);

// A fatal start-up message that a setting explains: the setting and why,
// to go after the message ("IntTimeAds=100 gives the converters ..."), or ""
// when no setting is to blame.
std::string SettingBehindFatal(const ModeSettings& settings, const std::string& fatalMessage);

}  // namespace uv
