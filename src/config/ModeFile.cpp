#include "config/ModeFile.h"

#include <cstdint>
#include <cstdio>

#include "config/ModeNumbers.h"
#include "platform/Station.h"
#include "platform/StationFiles.h"

namespace uv {

namespace {

constexpr const char* kCrLf = "\r\n";

// Works on ASCII letters alone and ignores the locale; other bytes pass unchanged, so the
// upper-case text has the same length and the same positions as the original.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAscii(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

// Copies [from, to) without its blanks to out; returns the count copied.
size_t CopyWithoutBlanks(const char* from, const char* to, char* out) {
  // The output needs room for to - from characters, the case where no blank occurs; ModeValue
  // sizes its line buffer to that before calling.
  char* const start = out;
  for (; from != to; ++from) {
    if (*from != ' ') *out++ = *from;
  }
  return static_cast<size_t>(out - start);
}

// Where the upper-case of s first holds upper (which is upper-case already).
size_t FindUpper(const std::string& s, const std::string& upper) {
  // Must come before the loop: the sizes are unsigned, so s.size() - n would wrap to a huge value
  // for a shorter s and the scan would run past its end.
  if (s.size() < upper.size()) return std::string::npos;
  const char* const text = s.data();
  const char* const wanted = upper.data();
  const size_t n = upper.size();
  // The match may start anywhere, not just at the beginning: "LAT=" is found at 1 in "XLat=1".
  // ModeLinesNotRead exists partly to tell the operator of such readings.
  for (size_t at = 0, last = s.size() - n; at <= last; ++at) {
    size_t k = 0;
    while (k < n && UpperAscii(text[at + k]) == wanted[k]) ++k;
    if (k == n) return at;
  }
  return std::string::npos;
}

using Type = ModeKey::Type;

// Field is a callable that takes the settings and returns the address of one member. The
// static_cast picks the variant alternative and also guards the table: a member that is not a
// float does not compile here.
template <typename Field>
ModeKey FloatKey(std::string key, std::string defaultText, Field field) {
  return {std::move(key), Type::Float, std::move(defaultText),
          [field](ModeSettings& s) { return ModeKey::FieldRef{static_cast<float*>(field(s))}; }};
}

template <typename Field>
ModeKey Int16Key(std::string key, std::string defaultText, Field field) {
  return {std::move(key), Type::Int16, std::move(defaultText),
          [field](ModeSettings& s) { return ModeKey::FieldRef{static_cast<int16_t*>(field(s))}; }};
}

template <typename Field>
ModeKey TextKey(std::string key, std::string defaultText, Field field) {
  return {std::move(key), Type::Text, std::move(defaultText), [field](ModeSettings& s) {
            return ModeKey::FieldRef{static_cast<std::string*>(field(s))};
          }};
}

// The key is the field's name.
#define UV_FLOAT_KEY(name, def) FloatKey(#name, def, [](ModeSettings& s) { return &s.name; })
#define UV_INT16_KEY(name, def) Int16Key(#name, def, [](ModeSettings& s) { return &s.name; })
#define UV_TEXT_KEY(name, def) TextKey(#name, def, [](ModeSettings& s) { return &s.name; })

// The site, the run criteria and the interface.
void AddSiteAndInterfaceKeys(std::vector<ModeKey>& keys) {
  // Defaults are texts because they take the same path as file values: ModeValue returns them and
  // ApplyModeText converts them. They are also what is written to the file, so PortAddress appears
  // there in decimal, as 888 (3*256 + 7*16 + 8).
  keys.push_back(UV_FLOAT_KEY(Lat, "-45.0446"));
  keys.push_back(UV_FLOAT_KEY(Longt, "169.684"));
  keys.push_back(UV_FLOAT_KEY(GMTLead, "12"));
  keys.push_back(UV_TEXT_KEY(Identity, "UVx"));
  keys.push_back(UV_FLOAT_KEY(RunsDeg, "5"));
  keys.push_back(UV_FLOAT_KEY(SZAMin, "0"));
  keys.push_back(UV_FLOAT_KEY(SZAMax, "95"));
  keys.push_back(UV_INT16_KEY(HrMnStart, "1200"));
  keys.push_back(UV_INT16_KEY(HrMnEnd, "1330"));
  keys.push_back(UV_FLOAT_KEY(MinsGap, "10"));
  // The parallel port's usual address, hexadecimal 378.
  keys.push_back(UV_INT16_KEY(PortAddress, std::to_string(HexToLong("378"))));
  keys.push_back(UV_INT16_KEY(PortIRQ, "7"));
  keys.push_back(UV_INT16_KEY(ISABusRetry, "3"));
  keys.push_back(UV_INT16_KEY(SpectSize, "825"));
  keys.push_back(UV_INT16_KEY(AuxChns, "3"));
}

// The scale and the offset of each of the eight converter channels.
void AddChannelKeys(std::vector<ModeKey>& keys) {
  // The lambdas capture c by value because they are called long after this loop has ended. The
  // number in the key and the index agree: ScaleChnl01 is stored in ScaleChnl(1).
  for (int c = 1; c <= 8; ++c) {
    keys.push_back(FloatKey("ScaleChnl0" + std::to_string(c), "10",
                            [c](ModeSettings& s) { return &s.ScaleChnl(c); }));
  }
  for (int c = 1; c <= 8; ++c) {
    keys.push_back(FloatKey("OffsetChnl0" + std::to_string(c), "5",
                            [c](ModeSettings& s) { return &s.OffsetChnl(c); }));
  }
}

// The integration cycles and the sample indices of the four intervals of a
// scan, and the sample indices of a dark.
void AddSamplingKeys(std::vector<ModeKey>& keys) {
  // The arrays count from 0 while the keys and the settings count from 1, hence i - 1 below:
  // IntCycles1 defaults to "400" and IntCycles4 to "0".
  const char* intCycles[] = {"400", "200", "40", "0"};
  const char* intIndex[] = {"75", "125", "825", "0"};
  const char* darkIndex[] = {"20", "50", "100", "0"};
  for (int i = 1; i <= 4; ++i) {
    keys.push_back(Int16Key("IntCycles" + std::to_string(i), intCycles[i - 1],
                            [i](ModeSettings& s) { return &s.IntCycles(i); }));
  }
  for (int i = 1; i <= 4; ++i) {
    keys.push_back(Int16Key("IntIndex" + std::to_string(i), intIndex[i - 1],
                            [i](ModeSettings& s) { return &s.IntIndex(i); }));
  }
  for (int i = 1; i <= 4; ++i) {
    keys.push_back(Int16Key("DarkIndex" + std::to_string(i), darkIndex[i - 1],
                            [i](ModeSettings& s) { return &s.DarkIndex(i); }));
  }
}

// The run, the calibration identities and the options the settings choose.
void AddRunKeys(std::vector<ModeKey>& keys) {
  keys.push_back(UV_INT16_KEY(DefaultOvSamp, "40"));
  keys.push_back(UV_FLOAT_KEY(IntTimeAds, "2"));
  keys.push_back(UV_FLOAT_KEY(LongIntSecs, "100"));
  keys.push_back(UV_FLOAT_KEY(TempOffset, "0"));
  keys.push_back(UV_FLOAT_KEY(EHTDivision, "198"));
  keys.push_back(UV_FLOAT_KEY(WaitDark, "60"));
  keys.push_back(UV_FLOAT_KEY(WaitEHT, "120"));
  keys.push_back(UV_FLOAT_KEY(TimeErrMax, "5"));
  keys.push_back(UV_INT16_KEY(HatchUsed, "0"));
  keys.push_back(UV_INT16_KEY(HatchSwPol, "0"));
  keys.push_back(UV_INT16_KEY(ParkFlagForce, "0"));
  keys.push_back(UV_INT16_KEY(DeBugSwitch, "0"));
  keys.push_back(UV_INT16_KEY(FwdOnly, "0"));
  keys.push_back(UV_FLOAT_KEY(PTime, "18"));
  keys.push_back(UV_INT16_KEY(ParkBeforeScan, "0"));
  keys.push_back(UV_INT16_KEY(ResetAfterScan, "0"));
  keys.push_back(UV_INT16_KEY(ParkEHTOff, "0"));
  keys.push_back(UV_INT16_KEY(EHTOffDark, "0"));
  keys.push_back(UV_INT16_KEY(CalResID, "0"));
  keys.push_back(UV_INT16_KEY(CalLampID, "0"));
  keys.push_back(UV_INT16_KEY(CalUnitID, "0"));
  keys.push_back(UV_INT16_KEY(CalPowerSupplyID, "0"));
  keys.push_back(UV_INT16_KEY(CalDvmID, "0"));
  keys.push_back(UV_TEXT_KEY(RunOption, "0"));
  keys.push_back(UV_TEXT_KEY(SourceOption, "0"));
}

// The wavelengths, the motors and the gratings.
void AddWavelengthAndGratingKeys(std::vector<ModeKey>& keys) {
  keys.push_back(UV_FLOAT_KEY(WaveStart, "285"));
  keys.push_back(UV_FLOAT_KEY(WaveStep, "0.2"));
  keys.push_back(UV_FLOAT_KEY(WaveDark, "150"));
  keys.push_back(UV_FLOAT_KEY(WError, "0"));
  keys.push_back(UV_FLOAT_KEY(WRevShift, "0"));
  keys.push_back(UV_FLOAT_KEY(WBacklash, "0"));
  keys.push_back(UV_FLOAT_KEY(DeltaWGrat2Fwd, "0"));
  keys.push_back(UV_FLOAT_KEY(DeltaWGrat2Rev, "0"));
  keys.push_back(UV_FLOAT_KEY(WTuneAmp, "0"));
  keys.push_back(UV_FLOAT_KEY(WTunePeriod, "0"));
  keys.push_back(UV_FLOAT_KEY(MotorAmplitude, "1500"));
  keys.push_back(UV_INT16_KEY(MotorOffset, "2048"));
  keys.push_back(UV_INT16_KEY(WStepPower, "2"));
  keys.push_back(UV_INT16_KEY(GratRot1, "-1"));
  keys.push_back(UV_INT16_KEY(GratRot2, "-1"));
  keys.push_back(UV_FLOAT_KEY(MotorCyclesPerRev, "50"));
  keys.push_back(UV_FLOAT_KEY(GearRatio, "100"));
  keys.push_back(UV_FLOAT_KEY(GratScale1, "0.001234"));
  keys.push_back(UV_FLOAT_KEY(ParkError1, "-250"));
  keys.push_back(UV_FLOAT_KEY(GratScale2, "0.001234"));
  keys.push_back(UV_FLOAT_KEY(ParkError2, "-250"));
  keys.push_back(UV_FLOAT_KEY(Alpha1, "1.004"));
  keys.push_back(UV_FLOAT_KEY(Alpha2, "1.004"));
}

// The order of these calls is part of the behaviour: it fixes the order of lookups and of appended
// default lines, and which key KeysOfLines prefers when one line holds two. The groups add 15, 16,
// 12, 25 and 23 keys, 91 in all.
std::vector<ModeKey> BuildModeKeys() {
  std::vector<ModeKey> keys;
  AddSiteAndInterfaceKeys(keys);
  AddChannelKeys(keys);
  AddSamplingKeys(keys);
  AddRunKeys(keys);
  AddWavelengthAndGratingKeys(keys);
  return keys;
}

#undef UV_FLOAT_KEY
#undef UV_INT16_KEY
#undef UV_TEXT_KEY

// Saves the operator's file as Mode.Bak and puts the completed text in its
// place. Each goes to a new name first, forced to disk, and is renamed over
// the old one, so Mode.Bak is always a whole copy (an old one or the new one)
// and Mode.Dat either the old file or the whole new one. An existing Mode.Dat
// is replaced only once its backup is made. Failures are silent: the
// settings already read stay in force.
void CompleteModeFile(Station& station, const std::string& folder, const std::string& text) {
  const std::string dat = PathIn(folder, "Mode.Dat");
  std::string old;
  const FileResult read = station.ReadFile(dat, old);
  if (!read.ok() && !read.missing) return;
  if (read.ok() && !ReplaceWhole(station, PathIn(folder, "Mode.Bak"), old).empty()) return;
  // A Mode.Dat that cannot be replaced stays as it was, whole.
  (void)ReplaceWhole(station, dat, text);
}

// A value or line as a note quotes it: at most 60 characters, control
// characters shown as "?".
std::string Shown(const std::string& text) {
  std::string shown;
  for (char ch : text.substr(0, 60)) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, count as
    // below 0x20 and turn into "?".
    shown += static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F ? '?' : ch;
  }
  return text.size() > 60 ? shown + "..." : shown;
}

// "%g" keeps six significant digits, so a kept -45.0446 is shown as "-45.0446" and 0 as "0".
std::string NumberText(float value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
  return buffer;
}

}  // namespace

std::string RemoveBlanks(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c != ' ') result += c;
  }
  return result;
}

// Built once, at the first call, and constant afterwards, so the ModeKey pointers that KeysOfLines
// hands out stay valid.
const std::vector<ModeKey>& ModeKeys() {
  static const std::vector<ModeKey> keys = BuildModeKeys();
  return keys;
}

std::string ModeTextFromBytes(const std::string& fileBytes) {
  std::string text;
  text.reserve(fileBytes.size() + 2);
  const size_t n = fileBytes.size();
  size_t lineStart = 0;
  for (size_t i = 0; i < n; ++i) {
    if (fileBytes[i] != '\r' && fileBytes[i] != '\n') continue;
    text.append(fileBytes, lineStart, i - lineStart);
    text += kCrLf;
    // CR LF is one line end; a CR or a LF alone is one too.
    if (fileBytes[i] == '\r' && i + 1 < n && fileBytes[i + 1] == '\n') ++i;
    lineStart = i + 1;
  }
  if (lineStart < n) {
    text.append(fileBytes, lineStart, n - lineStart);
    text += kCrLf;
  }
  return text;
}

std::string ModeValue(std::string& text, const std::string& key, const std::string& defaultText) {
  const std::string wanted = UpperAscii(key) + "=";
  std::string s;  // the current line without its blanks; reused for every line
  size_t lineStart = 0;
  for (;;) {
    const size_t cr = text.find('\r', lineStart);
    if (cr == std::string::npos) break;  // a remainder without CR is no line
    // First grown to the full line length so that the copy has room, then cut to the count of
    // characters really copied.
    s.resize(cr - lineStart);
    s.resize(CopyWithoutBlanks(text.data() + lineStart, text.data() + cr, s.data()));
    const size_t at = (s.empty() || s[0] == '\'') ? std::string::npos : FindUpper(s, wanted);
    if (at != std::string::npos) {
      // Positions from here on are in the line without blanks: "Lat = -45 'south" has become
      // "Lat=-45'south", the value starts at 4, the comment at 7, and "-45" is returned. Text
      // values lose their blanks in the same way.
      const size_t valueStart = at + wanted.size();
      const size_t comment = s.find('\'', valueStart);
      const size_t valueEnd = comment == std::string::npos ? s.size() : comment;
      if (valueEnd > valueStart) return s.substr(valueStart, valueEnd - valueStart);
      // An empty value: the line goes, with its CR and LF, and the default
      // line is appended instead.
      text.erase(lineStart, cr + 2 - lineStart);
      break;
    }
    lineStart = cr + 2;
  }
  text += key + "=" + defaultText + kCrLf;
  return defaultText;
}

// Each ModeValue call may change text, so after the loop it holds a line for every key that was
// missing. Conversion failures affect one field only and the loop goes on to the next key.
void ApplyModeText(std::string& text, ModeSettings& settings,
                   std::vector<std::string>* notUnderstood) {
  auto report = [&](const std::string& line) {
    if (notUnderstood != nullptr) notUnderstood->push_back(line);
  };
  for (const ModeKey& k : ModeKeys()) {
    const std::string value = ModeValue(text, k.key, k.defaultText);
    const ModeKey::FieldRef field = k.field(settings);
    // The variant holds a pointer to the field and get_if gives a pointer to that pointer, hence
    // the double dereference.
    if (float* const* f = std::get_if<float*>(&field)) {
      if (const auto converted = ModeFloat(value)) {
        **f = *converted;
      } else {
        report(k.key + "=" + Shown(value) + " is not understood: " + NumberText(**f) + " kept");
      }
    } else if (int16_t* const* i = std::get_if<int16_t*>(&field)) {
      if (const auto converted = ModeInt16(value)) {
        **i = *converted;
      } else {
        // Parsing again separates the two causes of failure: "40000" is a number but does not fit,
        // "abc" is none. A number beyond even a double, such as "1e400", does not parse and is
        // reported as not understood.
        const bool number = ParseModeNumber(value).has_value();
        report(k.key + "=" + Shown(value) +
               (number ? " is outside -32768..32767: " : " is not understood: ") +
               std::to_string(**i) + " kept");
      }
    } else if (std::string* const* t = std::get_if<std::string*>(&field)) {
      **t = value;
    }
  }
}

void ApplyModeText(std::string& text, ModeSettings& settings) {
  ApplyModeText(text, settings, nullptr);
}

namespace {

// A line of the Mode text as the lookups see it: without blanks.
struct ModeLine {
  std::string raw, bare;
  bool IsSetting() const {
    return !bare.empty() && bare[0] != '\'' && bare.find('=') != std::string::npos;
  }
  // Neither a setting nor a line meant to say nothing: not empty, not spaces
  // and tabs alone, no comment (whatever spaces and tabs come before its
  // "'"), and no "=" ("PTime 9", "Lat: -46.5").
  bool IsNotKeyValue() const {
    const size_t first = raw.find_first_not_of(" \t");
    return first != std::string::npos && raw[first] != '\'' && raw.find('=') == std::string::npos;
  }
};

// Splits as ModeValue does, so that the notes speak of the same lines. Empty lines are kept too,
// since a line's place in the vector gives its number.
std::vector<ModeLine> ModeLines(const std::string& text) {
  std::vector<ModeLine> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t cr = text.find('\r', start);
    if (cr == std::string::npos) break;
    lines.push_back({text.substr(start, cr - start), RemoveBlanks(text.substr(start, cr - start))});
    start = cr + 1 < text.size() && text[cr + 1] == '\n' ? cr + 2 : cr + 1;
  }
  return lines;
}

// Which key each line gives (a key takes the first line that holds it), and
// which key a line holds without giving it.
struct LineKeys {
  // Both run parallel to the lines, with null for no key; the pointers refer to entries of the
  // ModeKeys table.
  std::vector<const ModeKey*> givenBy, holds;
};

// Repeats the matching rule of ModeValue without changing the text; the two must stay in step or
// the notes would contradict the values stored. With "Lat=1" then "Lat=2", the first line gives
// Lat and the second merely holds it.
LineKeys KeysOfLines(const std::vector<ModeLine>& lines) {
  LineKeys keys{std::vector<const ModeKey*>(lines.size(), nullptr),
                std::vector<const ModeKey*>(lines.size(), nullptr)};
  for (const ModeKey& k : ModeKeys()) {
    const std::string wanted = UpperAscii(k.key) + "=";
    bool first = true;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& bare = lines[i].bare;
      if (bare.empty() || bare[0] == '\'' || FindUpper(bare, wanted) == std::string::npos) continue;
      if (first) {
        // When several keys match one line, the earliest in table order is the one named.
        if (keys.givenBy[i] == nullptr) keys.givenBy[i] = &k;
        first = false;
      } else if (keys.holds[i] == nullptr) {
        keys.holds[i] = &k;
      }
    }
  }
  return keys;
}

}  // namespace

std::vector<std::string> ModeLinesNotRead(const std::string& text) {
  const std::vector<ModeLine> lines = ModeLines(text);
  const LineKeys keys = KeysOfLines(lines);
  std::vector<std::string> notes;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string where = "line " + std::to_string(i + 1) + " '" + Shown(lines[i].raw) + "'";
    if (lines[i].IsNotKeyValue()) {
      notes.push_back(where + " is not understood (no \"=\"), ignored");
      continue;
    }
    if (!lines[i].IsSetting()) continue;
    const std::string key = lines[i].bare.substr(0, lines[i].bare.find('='));
    if (const ModeKey* given = keys.givenBy[i]) {
      if (UpperAscii(key) != UpperAscii(given->key))
        notes.push_back(where + " is read as " + given->key);
    } else if (const ModeKey* held = keys.holds[i]) {
      notes.push_back(where + ": " + held->key +
                      " is given by an earlier line, so this one is ignored");
    } else {
      notes.push_back(where + ": no such key, ignored");
    }
  }
  return notes;
}

void ReadModeFile(Station& station, const std::string& folder, ModeSettings& settings,
                  std::vector<std::string>& report) {
  std::string bytes;
  const FileResult read = station.ReadFile(PathIn(folder, "Mode.Dat"), bytes);
  if (!read.ok() && !read.missing) {
    station.MessageBox("Mode file read error: " + read.error + ". Cannot continue.", "",
                       MessageButtons::Ok);
    throw ProgramEnd("Mode file read error: " + read.error);
  }
  if (!read.ok()) bytes.clear();  // a missing file is simply empty

  std::string text = ModeTextFromBytes(bytes);
  const size_t lengthAsRead = text.size();
  report = ModeLinesNotRead(text);
  ApplyModeText(text, settings, &report);
  if (text.size() == lengthAsRead) return;

  const MessageAnswer answer = station.MessageBox(
      "Mode File incomplete so default values need to be added -\r\n\r\n"
      "Click OK to make addition (original Mode file saved in Mode.Bak)\r\n"
      "Click Cancel to end Program",
      "MODE FILE CHANGE REQUEST", MessageButtons::OkCancel);
  if (answer == MessageAnswer::Cancel) throw ProgramEnd("Mode file completion cancelled");
  CompleteModeFile(station, folder, text);
}

}  // namespace uv
