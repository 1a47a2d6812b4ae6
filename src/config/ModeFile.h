// Reading the settings file Mode.Dat into ModeSettings.
//
// The file is read whole into the Mode text: every line followed by CR LF
// (a line ends at CR LF, at a CR alone or at a LF alone, so a file written
// with either convention reads the same).
// Each key of the key table is then looked up in that text, in table order:
// blanks are ignored, keys match without regard to case, "'" starts a
// comment, and the first line holding the key wins. A key that is missing or
// has an empty value takes its default, and its default line is appended to
// the text (an empty-valued line is removed first). A value that does not
// convert to the key's type leaves the setting as it was.
//
// When the text changed length, the operator is asked whether the completed
// text may be written: OK saves the old file as Mode.Bak and replaces
// Mode.Dat (never half-written, and never without a backup of an existing
// file); Cancel ends the program. A file that cannot be read ends the
// program after a message; a missing file is simply empty.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "config/ModeNumbers.h"  // HexToLong, and how values are read as numbers
#include "config/ModeSettings.h"

namespace uv {

class Station;

// The text with every space character removed (tabs are kept).
std::string RemoveBlanks(const std::string& text);

// One key of Mode.Dat: its spelling, the type of its setting, the default
// written after "=" when it is missing, and where its value is stored.
struct ModeKey {
  enum class Type { Float, Int16, Text };
  using FieldRef = std::variant<float*, int16_t*, std::string*>;

  std::string key;
  Type type;
  std::string defaultText;
  // The setting of this key within the given settings.
  std::function<FieldRef(ModeSettings&)> field;
};

// The 91 keys in lookup order, which is also the order of appended defaults.
const std::vector<ModeKey>& ModeKeys();

// The Mode text of a file's bytes: each line followed by CR LF. A line ends
// at CR LF, CR or LF; a last line without a line end is still a line; an
// empty file gives an empty text.
std::string ModeTextFromBytes(const std::string& fileBytes);

// Looks the key up in the Mode text and returns its value text. When the
// key is missing or its value empty, the default line is appended to the
// text (after removing the empty-valued line) and the default is returned.
std::string ModeValue(std::string& text, const std::string& key, const std::string& defaultText);

// Looks every key up in the text, in table order, and stores each value that
// converts to its key's type; the others leave their settings unchanged and,
// when notUnderstood is given, add a line to it saying what was read and
// what was kept ("Lat=-45,0446 is not understood: 0 kept").
void ApplyModeText(std::string& text, ModeSettings& settings,
                   std::vector<std::string>* notUnderstood);
void ApplyModeText(std::string& text, ModeSettings& settings);

// The lines of a Mode text that give no setting: a line that is not
// key=value (no "=", and not empty, blank or a comment: "PTime 9"), a key
// the table does not have ("PTme=9"), or a key that an earlier line gave
// already; and the lines whose key is read as another ("XLat=1" gives Lat).
// One line each, naming the line by its number.
std::vector<std::string> ModeLinesNotRead(const std::string& text);

// Reads Mode.Dat of the folder into settings and completes the file if the
// operator agrees (the station asks and keeps the files); report receives
// what the reading did not understand (lines that give no setting, values
// that do not convert). Throws ProgramEnd when the file cannot be read or
// the operator cancels the completion.
void ReadModeFile(Station& station, const std::string& folder, ModeSettings& settings,
                  std::vector<std::string>& report);

}  // namespace uv
