// The settings the program cannot honour as they stand, found right after
// Mode.Dat is read. Where a value would stop the station (a crash, a wait
// without end, an overflow, a move the drive refuses) and a stand-in is
// safe, it is brought into the range the program can use, with one line for
// the operator, shown on the information box at every start and restart.
// Where no stand-in is safe (the site and clock offset that place the sun,
// the grating constants that give every wavelength filed), the setting is
// unusable and the supervisor's start-up stops, naming it. Everything else
// is used as given. Called by the supervisor's start-up.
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
//  - a WaveDark, or a scan from WaveStart by WaveStep, that the drive takes
//    as no target (a grating's sine below -1) or that overflows takes
//    the defaults; above the grating equation's range the drive clamps, so
//    such wavelengths are used as given;
//  - a MotorAmplitude whose coil values would leave the 16-bit signed range
//    around MotorOffset is clamped;
//  - an Identity too long for the data files' names takes the default.
std::vector<std::string> CheckSettings(ModeSettings& settings);

// A setting for which no stand-in is safe: the station cannot log with it.
struct UnusableSetting {
  std::string setting;  // as read: "Lat=91"
  std::string why;      // "is outside -90..90 degrees"
};

// The unusable settings, in key-table order: Lat outside -90..90, Longt
// outside -360..360 (east or west counted either way), GMTLead outside
// -24..24 hours, a GratScale or Alpha not finite and above 0.
std::vector<UnusableSetting> UnusableSettings(const ModeSettings& settings);

// The settings report's line of an unusable setting.
std::string UnusableSettingNote(const UnusableSetting& unusable);
// The fatal start-up message they give, for the message box and FATAL.LOG:
// "Fatal Error: setting Lat=91 cannot be used - Check Mode.Dat".
std::string UnusableSettingsMessage(const std::vector<UnusableSetting>& unusable);
// Why, in one line: "Lat=91 is outside -90..90 degrees", "; " between several.
std::string UnusableSettingsReason(const std::vector<UnusableSetting>& unusable);

// A fatal start-up message of the interface that a setting explains: the
// setting and why ("IntTimeAds=100 is beyond what the converters take ..."),
// or "" when no setting is to blame.
std::string SettingBehindFatal(const ModeSettings& settings, const std::string& fatalMessage);

}  // namespace uv
