/*
 * Turns a script of timed and conditional actions into steps, and plays those steps on a
 * simulation. ParseScenario cuts the text into lines, each line into tokens, and lets LineParser
 * build one step per line, collecting error texts instead of stopping at the first.
 * InstallScenario then hands each step to a Player, which acts at once or leaves copies of itself
 * and the step with the virtual station, to be called at a time or when a condition holds. The
 * helpers that classify actions are shared by the parser, the printer and the player, so a new
 * action has to be placed in them as well as in the word table. ScenarioLine goes the other way
 * and writes a step as a line the parser can read.
 */
#include "sim/Scenario.h"

#include <charconv>
#include <map>
#include <system_error>

#include "console/ConsoleModel.h"
#include "sim/Simulation.h"

namespace uv {
namespace {

constexpr int64_t kNsPerSecond = 1000000000;
// The bounds of "kill N [B]" and "diskroom N": room far beyond any disk, yet
// small enough that adding a file's length to it cannot overflow.
constexpr int64_t kMaxKillChange = 1000000;
constexpr int64_t kMaxKillBytes = int64_t{1} << 31;
// 2^62 is 4611686018427387904, a number of 19 digits, which ParseCount's length limit just lets
// through. Adding a length below 2^62 to it stays under 2^63, the first value an int64_t cannot
// hold.
constexpr int64_t kMaxDiskRoom = int64_t{1} << 62;

// What the parser needs to know of each control of the console.
struct ControlInfo {
  ControlKind kind;
  bool readOnly;
};

// By full name, from a console built once.
const std::map<std::string, ControlInfo, std::less<>>& ConsoleControls() {
  // Built on the first call and kept for the rest of the process. The entries hold copies of the
  // name, kind and read-only flag, so nothing points into the console, which is gone when the
  // lambda returns.
  static const std::map<std::string, ControlInfo, std::less<>> controls = [] {
    std::map<std::string, ControlInfo, std::less<>> names;
    const ConsoleModel console;
    for (const Control* c : console.Controls()) {
      names.emplace(c->FullName(), ControlInfo{c->Kind(), c->ReadOnly()});
    }
    return names;
  }();
  return controls;
}

// The quoted flag is kept beside the text because the text alone cannot tell a keyword from the
// same word in quotes, nor an empty quoted text from no text at all.
struct Token {
  std::string text;
  bool quoted = false;
};

// Changes ASCII letters only, whatever the locale; other bytes pass through as they are. Keywords
// and actions are compared through it, so "Click" and "click" are the same, while control names
// are looked up as written.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// A word as an error message shows it: quoted, and cut when long.
std::string Quote(std::string_view word) {
  constexpr size_t kShown = 40;
  if (word.size() > kShown) return "'" + std::string(word.substr(0, kShown)) + "...'";
  return "'" + std::string(word) + "'";
}

bool IsDigits(std::string_view s) {
  // An empty text is not a number. The callers rely on this to refuse "12.", ".5" and "1::30",
  // where one part is empty.
  if (s.empty()) return false;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

// The character an escape stands for: \" \\ \r \n \t; 0 for none.
char Unescaped(char ch) {
  switch (ch) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case 'r':
      return '\r';
    case 'n':
      return '\n';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

std::string ControlCharacterIn(std::string_view line) {
  // Read as unsigned char, so bytes from 0x80 up count as text and are not taken for negative
  // values below 0x20; it also keeps the two hex digit indexes within 0..15. An escape byte is
  // reported as 0x1b.
  for (unsigned char ch : line) {
    if ((ch < 0x20 && ch != '\t') || ch == 0x7f) {
      static const char kHex[] = "0123456789abcdef";
      return std::string("control character 0x") + kHex[ch >> 4] + kHex[ch & 15] + " in the line";
    }
  }
  return "";
}

// The quoted text that starts at line[i] (its opening quote), into text;
// i moves past the closing quote. Returns an error text, or "".
std::string QuotedToken(std::string_view line, size_t& i, std::string& text) {
  // The first increment steps over the opening quote. Leaving the loop, by reaching the end of the
  // line or by a backslash as its last character, means that the closing quote was not found.
  for (++i; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      ++i;
      // The length is that of the text after unescaping, so \n counts as one character.
      if (text.size() > kScenarioMaxTextLength) {
        return "quoted text longer than " + std::to_string(kScenarioMaxTextLength) + " characters";
      }
      // Refuses a word glued to the text, as in "abc"def, which would otherwise be read as two
      // tokens.
      if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
        return "a blank must follow the closing '\"'";
      }
      return "";
    }
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i >= line.size()) break;
    const char unescaped = Unescaped(line[i]);
    if (unescaped == 0) {
      return "unknown escape " + Quote(std::string("\\") + line[i]) +
             " in quoted text (there are \\\" \\\\ \\r \\n \\t)";
    }
    text += unescaped;
  }
  return "quoted text without its closing '\"'";
}

// The word that starts at line[i], into text; i moves past it.
std::string WordToken(std::string_view line, size_t& i, std::string& text) {
  const size_t start = i;
  while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  text = std::string(line.substr(start, i - start));
  // A quote opens a text only at the start of a token, so ab"c is an error here and not a word
  // followed by a text.
  if (text.find('"') != std::string::npos) return "'\"' inside the word " + Quote(text);
  return "";
}

// Splits a line into words and quoted texts. Returns an error text, or "".
std::string Tokenize(std::string_view line, std::vector<Token>& tokens) {
  // Checked over the whole line first, comment included, so a stray control character is reported
  // even after a '#'.
  if (std::string error = ControlCharacterIn(line); !error.empty()) return error;
  size_t i = 0;
  while (i < line.size()) {
    const char ch = line[i];
    if (ch == ' ' || ch == '\t') {
      ++i;
      continue;
    }
    // Seen only where a token would start: in "a#b" the '#' is part of the word, and inside quotes
    // it is part of the text.
    if (ch == '#') break;  // a comment to the end of the line
    Token token;
    token.quoted = ch == '"';
    std::string error =
        token.quoted ? QuotedToken(line, i, token.text) : WordToken(line, i, token.text);
    if (!error.empty()) return error;
    tokens.push_back(std::move(token));
  }
  return "";
}

// The whole seconds of "600", "10:00" or "1:00:00" ([h:]mm:ss): false when
// the parts are not digits in their places.
bool ParseWholeSeconds(std::string_view s, int64_t& seconds) {
  std::vector<std::string_view> parts;
  for (;;) {
    // Splits at each colon. With no colon left, substr takes the whole rest as the last part, so
    // "600" gives one part and "1:00:00" gives three.
    const size_t colon = s.find(':');
    parts.push_back(s.substr(0, colon));
    if (colon == std::string_view::npos) break;
    s = s.substr(colon + 1);
  }
  if (parts.size() > 3) return false;
  seconds = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string_view part = parts[k];
    if (!IsDigits(part)) return false;
    // The first part may have up to nine digits, the later ones exactly two. Even 999999999 hours
    // is about 3.6e12 seconds, so the sums below cannot overflow an int64_t.
    if (k == 0 ? part.size() > 9 : part.size() != 2) return false;
    int64_t value = 0;
    for (char ch : part) value = value * 10 + (ch - '0');
    // Only parts after the first are held below 60: "90:00" is accepted and gives 5400 seconds,
    // while "1:75" is refused.
    if (k > 0 && value >= 60) return false;
    // Each further part moves the sum up by a factor of 60. For "1:02:03" it goes 1, then 1 * 60 +
    // 2 = 62, then 62 * 60 + 3 = 3723.
    seconds = k == 0 ? value : seconds * 60 + value;
  }
  return true;
}

// "600", "12.5", "10:00", "01:00:00.25": seconds, or [h:]mm:ss, with up to
// nine decimals on the seconds.
bool ParseDuration(std::string_view s, int64_t& ns) {
  std::string_view fraction;
  // The fraction is cut off before the colons are looked at, so it belongs to the seconds. A colon
  // behind the dot fails the digit check.
  if (const size_t dot = s.find('.'); dot != std::string_view::npos) {
    fraction = s.substr(dot + 1);
    s = s.substr(0, dot);
    if (!IsDigits(fraction) || fraction.size() > 9) return false;
  }
  int64_t seconds = 0;
  if (!ParseWholeSeconds(s, seconds)) return false;
  // Compared in seconds, before the multiplication: the largest value ParseWholeSeconds can give,
  // 3.6e12 seconds, would overflow an int64_t as nanoseconds.
  if (seconds > kScenarioMaxNs / kNsPerSecond) {
    ns = kScenarioMaxNs + 1;  // out of range, reported by the caller
    return true;
  }
  int64_t fractionNs = 0;
  // Runs over nine places whatever the fraction's length, filling up with zeros: "25" becomes
  // 250000000 ns, and no fraction gives 0.
  for (size_t k = 0; k < 9; ++k) {
    fractionNs = fractionNs * 10 + (k < fraction.size() ? fraction[k] - '0' : 0);
  }
  ns = seconds * kNsPerSecond + fractionNs;
  return true;
}

// The inverse of ParseDuration, in plain seconds: 630000000000 gives "630", and reading the text
// back gives the same nanoseconds.
std::string DurationText(int64_t ns) {
  std::string text = std::to_string(ns / kNsPerSecond);
  int64_t fraction = ns % kNsPerSecond;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Puts back the leading zeros that to_string drops. For 1.05 s the fraction is 50000000, eight
    // digits, which becomes "050000000" and, with its trailing zeros removed, "05". The loop below
    // stops because the fraction is not zero.
    digits.insert(0, 9 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

// A plain decimal number: digits with an optional fraction.
bool ParseDecimal(std::string_view s, double& value) {
  if (s.size() > 24) return false;
  const size_t dot = s.find('.');
  // from_chars alone would also take a minus sign, an exponent, "inf" and "nan". Checking the
  // digits on both sides of the dot first leaves only plain decimals.
  if (!IsDigits(s.substr(0, dot))) return false;
  if (dot != std::string_view::npos && !IsDigits(s.substr(dot + 1))) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

std::string DecimalText(double value) {
  char text[64];
  // Without a precision, to_chars writes the shortest digits that read back as the same double,
  // and the fixed format keeps out an exponent, which ParseDecimal would refuse.
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(text, end) : std::string("1");
}

// The inverse of QuotedToken. The characters escaped here have to be the ones Unescaped knows, or
// a printed line could not be read again.
std::string QuotedText(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += ch;
    }
  }
  return out + "\"";
}

struct ActionName {
  const char* word;
  ScenarioAction action;
};

// Serves both directions: ParseAction looks up the word, ActionWord the action. The words must be
// in lower case, since the script's word is lowered before it is compared. "eht" is only the first
// half of its action; the "trip" after it is checked separately.
constexpr ActionName kActions[] = {
    {"click", ScenarioAction::Click},
    {"doubleclick", ScenarioAction::DoubleClick},
    {"type", ScenarioAction::Type},
    {"settext", ScenarioAction::SetText},
    {"close", ScenarioAction::Close},
    {"answer", ScenarioAction::Answer},
    {"mains", ScenarioAction::Mains},
    {"eht", ScenarioAction::EhtTrip},
    {"rain", ScenarioAction::Rain},
    {"light", ScenarioAction::Light},
    {"failopen", ScenarioAction::FailOpen},
    {"failattach", ScenarioAction::FailAttach},
    {"zeroringlength", ScenarioAction::ZeroRingLength},
    {"loseinterrupts", ScenarioAction::LoseInterrupts},
    {"stopservice", ScenarioAction::StopService},
    {"servicetoofast", ScenarioAction::ServiceTooFast},
    {"badreadback", ScenarioAction::BadReadback},
    {"ratefactor", ScenarioAction::RateFactor},
    {"hidecoarseflag", ScenarioAction::HideCoarseFlag},
    {"hidefineflag", ScenarioAction::HideFineFlag},
    {"ringlength", ScenarioAction::RingLength},
    {"diskfull", ScenarioAction::DiskFull},
    {"writefail", ScenarioAction::WriteFail},
    {"shortwrite", ScenarioAction::ShortWrite},
    {"dirvanish", ScenarioAction::DirVanish},
    {"readonly", ScenarioAction::ReadOnly},
    {"diskroom", ScenarioAction::DiskRoom},
    {"kill", ScenarioAction::Kill},
};

const char* ActionWord(ScenarioAction action) {
  for (const ActionName& a : kActions) {
    if (a.action == action) return a.word;
  }
  return "?";
}

bool IsOperatorAction(ScenarioAction a) {
  // The actions that need a ScriptedOperator to carry them out. One is there only when the station
  // calls a step back, which is why the parser insists on a trigger for them.
  return a == ScenarioAction::Click || a == ScenarioAction::DoubleClick ||
         a == ScenarioAction::Type || a == ScenarioAction::SetText || a == ScenarioAction::Close;
}

// What the virtual station itself plays: answers, mains and the disk.
bool IsStationAction(ScenarioAction a) {
  switch (a) {
    case ScenarioAction::Answer:
    case ScenarioAction::Mains:
    case ScenarioAction::DiskFull:
    case ScenarioAction::WriteFail:
    case ScenarioAction::ShortWrite:
    case ScenarioAction::DirVanish:
    case ScenarioAction::ReadOnly:
    case ScenarioAction::DiskRoom:
    case ScenarioAction::Kill:
      return true;
    default:
      return false;
  }
}

// Defined as what is left over, so an action put into neither of the two lists above counts as a
// box action and is refused on a simulation without the box.
bool IsBoxAction(ScenarioAction a) { return !IsOperatorAction(a) && !IsStationAction(a); }

// A plain file name: what "readonly" may name (no directory, no "..").
bool IsPlainFileName(std::string_view name) {
  // "." and ".." are made of allowed characters and would pass the loop below, so they are refused
  // by name.
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (char ch : name) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                    (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-';
    if (!ok) return false;
  }
  return true;
}

// The actions whose whole argument is on or off. Those that use the step's flag together with
// another argument, such as readonly, ringlength and diskroom, are left out, because the parser
// and the printer handle a switch before they look at any other form.
bool IsSwitch(ScenarioAction a) {
  switch (a) {
    case ScenarioAction::Mains:
    case ScenarioAction::Rain:
    case ScenarioAction::FailOpen:
    case ScenarioAction::FailAttach:
    case ScenarioAction::ZeroRingLength:
    case ScenarioAction::LoseInterrupts:
    case ScenarioAction::StopService:
    case ScenarioAction::ServiceTooFast:
    case ScenarioAction::DiskFull:
    case ScenarioAction::DirVanish:
      return true;
    default:
      return false;
  }
}

// A whole number of digits alone, 0..most.
bool ParseCount(std::string_view s, int64_t most, int64_t& value) {
  // Nineteen digits can still exceed an int64_t, as 9999999999999999999 does; from_chars then
  // reports an error instead of wrapping round.
  if (!IsDigits(s) || s.size() > 19) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size() && value <= most;
}

// A whole number that fits 32 bits, with an optional minus sign.
bool ParseInt32(std::string_view s, int& value) {
  // Eleven characters are enough for "-2147483648". from_chars checks the range itself and takes a
  // minus sign but no plus sign.
  if (s.empty() || s.size() > 11) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

// Reads one line's tokens into a step.
class LineParser {
 public:
  static std::string OutOfOrder(const std::string& word) {
    return Quote(word) + " out of order: a line reads [at TIME] [when CONDITION] " +
           "[after DURATION] ACTION";
  }

  // The tokens are held by reference, so the vector has to outlive the parser. The time passed in
  // is the base for "at +D".
  LineParser(const std::vector<Token>& tokens, int64_t lastAtNs)
      : tokens_(tokens), lastAtNs_(lastAtNs) {}

  // Returns an error text, or "".
  std::string Parse(ScenarioStep& step) {
    // Each part is optional and is consumed only when its keyword is next, so the order of these
    // checks is the order a line must have. A keyword in the wrong place is left for ParseAction
    // or ExtraAfterAction, which report it.
    if (Keyword("at")) {
      if (std::string error = ParseAt(step); !error.empty()) return error;
    }
    if (Keyword("when")) {
      ScenarioCondition condition;
      if (std::string error = ParseCondition(condition); !error.empty()) return error;
      step.when = std::move(condition);
    }
    if (Keyword("after")) {
      if (std::string error = ParseAfter(step); !error.empty()) return error;
    }
    if (std::string error = ParseAction(step); !error.empty()) return error;
    return pos_ < tokens_.size() ? ExtraAfterAction(tokens_[pos_]) : "";
  }

 private:
  // A time after "at" or "after": its nanoseconds, or an error text. A
  // relative time ("+D", after "at" only) counts from the last line's "at".
  std::string ParseTime(const char* keyword, bool relativeAllowed, int64_t& ns) {
    const Token* t = Next();
    if (t == nullptr || t->quoted)
      return std::string("'") + keyword + "' needs a time: seconds or [h:]mm:ss";
    std::string_view s = t->text;
    const bool relative = relativeAllowed && !s.empty() && s[0] == '+';
    if (relative) s.remove_prefix(1);
    // A relative time is written as any other behind its '+', so "+1:30" is 90 seconds.
    if (!ParseDuration(s, ns)) {
      return Quote(t->text) + " is not a time: seconds (600, 12.5) or [h:]mm:ss (01:00:00)";
    }
    // With the last "at" at 600 s, "+30" gives 630 s. A duration that is out of range arrives as
    // one nanosecond over the limit and stays over it after this addition, so the check below
    // catches both cases. Both numbers are at most about a year, so the sum fits.
    if (relative) ns += lastAtNs_;
    if (ns > kScenarioMaxNs) return "time " + Quote(t->text) + " is beyond 366 days";
    return "";
  }

  std::string ParseAt(ScenarioStep& step) {
    int64_t ns = 0;
    std::string error = ParseTime("at", true, ns);
    // Set only on success. The time is optional in the step, so "at 0" stays distinct from a line
    // with no "at".
    if (error.empty()) step.atNs = ns;
    return error;
  }

  std::string ParseAfter(ScenarioStep& step) {
    // The delay runs from the moment a condition holds, so it has no meaning on its own. "at 10
    // after 5 click" ends here.
    if (!step.when) return "'after' needs a 'when' condition before it";
    return ParseTime("after", false, step.afterNs);
  }

  static std::string ExtraAfterAction(const Token& extra) {
    const std::string word = Lower(extra.text);
    if (!extra.quoted && (word == "at" || word == "when" || word == "after")) {
      return OutOfOrder(extra.text);
    }
    return "unexpected " + (extra.quoted ? QuotedText(extra.text) : Quote(extra.text)) +
           " after the action";
  }

  // Consumes a token even when the caller then refuses it, which does no harm because an error
  // ends the line. The pointer is into the token vector; null means that the line has run out.
  const Token* Next() { return pos_ < tokens_.size() ? &tokens_[pos_++] : nullptr; }
  // Moves on only when the word matches. A quoted "at" is a text and does not count as a keyword.
  bool Keyword(const char* word) {
    if (pos_ < tokens_.size() && !tokens_[pos_].quoted && Lower(tokens_[pos_].text) == word) {
      ++pos_;
      return true;
    }
    return false;
  }

  // A control name; kindError says what it must be when the control is of
  // the wrong kind, and accept decides that.
  std::string ParseControl(const std::string& what, std::string& name,
                           bool (*accept)(const ControlInfo&) = nullptr,
                           const char* kindError = nullptr) {
    const Token* t = Next();
    if (t == nullptr || t->quoted) return what + " needs a control name";
    const auto& controls = ConsoleControls();
    // The name is looked up here, while parsing, so a misspelt control is reported with its line
    // number and not left to be a step that does nothing. Upper and lower case matter.
    const auto it = controls.find(t->text);
    if (it == controls.end()) return "no control " + Quote(t->text) + " on the console";
    // kindError is used only together with accept, so a caller gives both or neither: a null
    // message here would be appended to a string.
    if (accept != nullptr && !accept(it->second)) return Quote(t->text) + " " + kindError;
    name = t->text;
    return "";
  }

  std::string ParseText(const std::string& what, std::string& text) {
    const Token* t = Next();
    // The test is on the quotes and not on the content, so "" is a valid text, for instance to
    // clear a box with settext.
    if (t == nullptr || !t->quoted) return what + " needs a quoted text after the control name";
    text = t->text;
    return "";
  }

  std::string ParseCondition(ScenarioCondition& c) {
    const Token* t = Next();
    if (t == nullptr || t->quoted) {
      return "'when' needs a condition: visible, hidden, caption or contains";
    }
    const std::string word = Lower(t->text);
    if (word == "visible") {
      c.kind = ScenarioCondition::Kind::Visible;
    } else if (word == "hidden") {
      c.kind = ScenarioCondition::Kind::Hidden;
    } else if (word == "caption") {
      c.kind = ScenarioCondition::Kind::Caption;
    } else if (word == "contains") {
      c.kind = ScenarioCondition::Kind::Contains;
    } else {
      return "unknown condition " + Quote(t->text) + " (visible, hidden, caption, contains)";
    }
    if (std::string error = ParseControl("'" + word + "'", c.control); !error.empty()) {
      return error;
    }
    // Only these two compare a text. For visible and hidden, a quoted text after the control is
    // left over and then refused as the action.
    if (c.kind == ScenarioCondition::Kind::Caption || c.kind == ScenarioCondition::Kind::Contains) {
      return ParseText("'" + word + "'", c.text);
    }
    return "";
  }

  std::string ParseSwitch(const std::string& word, bool& on) {
    const Token* t = Next();
    // A missing or quoted token becomes an empty word, which matches neither value and so ends in
    // the same error.
    const std::string value = t == nullptr || t->quoted ? "" : Lower(t->text);
    if (value == "on") {
      on = true;
    } else if (value == "off") {
      on = false;
    } else {
      return "'" + word + "' needs on or off";
    }
    return "";
  }

  std::string ParseAction(ScenarioStep& step) {
    const Token* t = Next();
    if (t == nullptr) return "the line has no action";
    if (t->quoted) return "expected an action, not the text " + QuotedText(t->text);
    const std::string word = Lower(t->text);
    const ActionName* found = nullptr;
    for (const ActionName& a : kActions) {
      if (word == a.word) found = &a;
    }
    if (found == nullptr) {
      if (word == "at" || word == "when" || word == "after") return OutOfOrder(t->text);
      return "unknown action " + Quote(t->text);
    }
    step.action = found->action;
    const std::string what = "'" + word + "'";
    // Answers, mains, disk and box actions may stand without a trigger and then act before the
    // program starts. An operator action may not, as there is nothing to click on yet.
    if (IsOperatorAction(step.action) && !step.atNs && !step.when) {
      return what + " needs a trigger: at TIME or when CONDITION";
    }
    if (IsSwitch(step.action)) return ParseSwitch(word, step.on);
    switch (step.action) {
      case ScenarioAction::Click:
      case ScenarioAction::DoubleClick:
      case ScenarioAction::Type:
      case ScenarioAction::SetText:
        return ParseOperatorTarget(what, step);
      case ScenarioAction::Answer:
        return ParseAnswer(step);
      case ScenarioAction::EhtTrip:
        return NextWord() == "trip" ? "" : "expected 'eht trip'";
      case ScenarioAction::Light:
        return ParseLight(step);
      case ScenarioAction::BadReadback:
      case ScenarioAction::HideCoarseFlag:
      case ScenarioAction::HideFineFlag:
        return ParseConverterOrGrating(what, step);
      case ScenarioAction::RateFactor:
        return ParseRateFactor(step);
      case ScenarioAction::RingLength:
        return ParseRingLength(step);
      case ScenarioAction::WriteFail:
      case ScenarioAction::ShortWrite:
        return ParseByteCount(what, step);
      case ScenarioAction::ReadOnly:
        return ParseReadOnly(word, step);
      case ScenarioAction::DiskRoom:
        return ParseDiskRoom(step);
      case ScenarioAction::Kill:
        return ParseKill(step);
      // Reached by "close", which takes no argument. Anything written after it is refused by Parse
      // as an extra token.
      default:
        return "";
    }
  }

  // The next token in lower case when it is a word; "" when there is none
  // or it is a quoted text.
  std::string NextWord() {
    const Token* v = Next();
    return v == nullptr || v->quoted ? "" : Lower(v->text);
  }

  // The control an operator action works on, and the text to type or set.
  std::string ParseOperatorTarget(const std::string& what, ScenarioStep& step) {
    switch (step.action) {
      case ScenarioAction::Click:
        return ParseControl(
            what, step.control,
            [](const ControlInfo& i) {
              return i.kind == ControlKind::Button || i.kind == ControlKind::Menu ||
                     i.kind == ControlKind::MenuItem;
            },
            "is not a button or menu item");
      case ScenarioAction::DoubleClick:
        return ParseControl(
            what, step.control, [](const ControlInfo& i) { return i.kind != ControlKind::Timer; },
            "is a timer");
      // Covers type and settext. The control is checked before the text, so a wrong control is the
      // error reported when both are wrong.
      default: {
        std::string error = ParseControl(
            what, step.control,
            [](const ControlInfo& i) { return i.kind == ControlKind::TextBox && !i.readOnly; },
            "is not a box the operator can type into");
        return error.empty() ? ParseText(what, step.text) : error;
      }
    }
  }

  std::string ParseAnswer(ScenarioStep& step) {
    const std::string value = NextWord();
    if (value != "ok" && value != "cancel") return "'answer' needs ok or cancel";
    step.on = value == "ok";
    return "";
  }

  std::string ParseLight(ScenarioStep& step) {
    const std::string value = NextWord();
    if (value == "sun") {
      step.light = SimulatedBox::Light::SunSky;
    } else if (value == "lamp") {
      step.light = SimulatedBox::Light::Lamp;
    } else if (value == "dark") {
      step.light = SimulatedBox::Light::Dark;
    } else {
      return "'light' needs sun, lamp or dark";
    }
    return "";
  }

  // A converter 1..8 (0 clears) for a bad read-back; a grating 1 or 2 for a
  // hidden flag.
  std::string ParseConverterOrGrating(const std::string& what, ScenarioStep& step) {
    const bool converter = step.action == ScenarioAction::BadReadback;
    const char* range = converter ? "a converter 1..8, or 0 to clear" : "a grating, 1 or 2";
    const Token* v = Next();
    // At most two digits reach stoi, so it cannot throw. "12" passes here and fails the range
    // check below.
    if (v == nullptr || v->quoted || !IsDigits(v->text) || v->text.size() > 2) {
      return what + " needs " + range;
    }
    step.number = std::stoi(v->text);
    // The converter range has no lower check because digits alone cannot give a negative number,
    // and 0 is wanted there to clear. A grating of 0 is refused.
    if (converter ? step.number > 8 : (step.number < 1 || step.number > 2)) {
      return what + " needs " + range;
    }
    return "";
  }

  std::string ParseRateFactor(ScenarioStep& step) {
    const Token* v = Next();
    // Both bounds are included, and the lower one keeps the factor above zero.
    if (v == nullptr || v->quoted || !ParseDecimal(v->text, step.factor) ||
        !(step.factor >= 0.001 && step.factor <= 1000)) {
      return "'ratefactor' needs a number from 0.001 to 1000";
    }
    return "";
  }

  std::string ParseRingLength(ScenarioStep& step) {
    const Token* v = Next();
    if (v != nullptr && !v->quoted && Lower(v->text) == "off") {
      step.on = false;
      return "";
    }
    // Zero and negative lengths are accepted on purpose of the grammar: any 32-bit value may be
    // reported, so "off" needs its own flag and not a special number.
    if (v == nullptr || v->quoted || !ParseInt32(v->text, step.number)) {
      return "'ringlength' needs a whole number (32 bits) or off";
    }
    step.on = true;
    return "";
  }

  std::string ParseByteCount(const std::string& what, ScenarioStep& step) {
    const Token* v = Next();
    // The digit check refuses the minus sign that ParseInt32 would accept. The largest count is
    // 2147483647.
    if (v == nullptr || v->quoted || !IsDigits(v->text) || !ParseInt32(v->text, step.number)) {
      return what + " needs a number of bytes, 0 or more";
    }
    return "";
  }

  std::string ParseReadOnly(const std::string& word, ScenarioStep& step) {
    const Token* v = Next();
    if (v == nullptr || v->quoted || !IsPlainFileName(v->text)) {
      return "'readonly' needs a file name (letters, digits, '.', '_', '-'; no directory)";
    }
    // The file name travels in the field that holds the text of type and settext, but is written
    // without quotes; a quoted name is refused above.
    step.text = v->text;
    return ParseSwitch(word, step.on);
  }

  std::string ParseDiskRoom(ScenarioStep& step) {
    const Token* v = Next();
    if (v != nullptr && !v->quoted && Lower(v->text) == "off") {
      step.on = false;
      return "";
    }
    if (v == nullptr || v->quoted || !ParseCount(v->text, kMaxDiskRoom, step.bytes)) {
      return "'diskroom' needs a number of bytes (0.." + std::to_string(kMaxDiskRoom) + ") or off";
    }
    step.on = true;
    return "";
  }

  // "kill N [B]": the change to die at, and the bytes of it that reach the
  // disk (0 when not given).
  std::string ParseKill(ScenarioStep& step) {
    std::string error = "'kill' needs N (1.." + std::to_string(kMaxKillChange) +
                        ") and may give B (0.." + std::to_string(kMaxKillBytes) + "): kill N [B]";
    const Token* n = Next();
    int64_t change = 0;
    // ParseCount allows 0, but changes are counted from 1, so 0 is refused here. The upper bound
    // of 1000000 makes the cast to int below safe from loss.
    if (n == nullptr || n->quoted || !ParseCount(n->text, kMaxKillChange, change) || change < 1) {
      return error;
    }
    step.number = static_cast<int>(change);
    step.bytes = 0;
    const Token* b = Next();
    // Having no second number is fine and leaves 0 bytes. A token that is there must be a number:
    // "kill 3 x" gives the message with the usage, not the one about an extra token.
    if (b != nullptr && (b->quoted || !ParseCount(b->text, kMaxKillBytes, step.bytes))) {
      return error;
    }
    return "";
  }

  const std::vector<Token>& tokens_;
  size_t pos_ = 0;
  int64_t lastAtNs_;
};

}  // namespace

namespace {

// The next line of text from start (LF or CR LF ended, without its end);
// start moves past it.
std::string_view NextScenarioLine(std::string_view text, size_t& start) {
  const size_t lf = text.find('\n', start);
  std::string_view line =
      text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
  // Without a line feed, start goes to the end of the text, which ends the caller's loop. A text
  // that ends in a line feed does not yield a further empty line.
  start = lf == std::string_view::npos ? text.size() : lf + 1;
  // Takes off one carriage return only. Any other one stays in the line and is reported as control
  // character 0x0d.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Reads one line into the scenario; an error text, or "" (a blank line too).
std::string ReadScenarioLine(std::string_view line, int lineNumber, int64_t& lastAtNs,
                             Scenario& scenario) {
  if (line.size() > kScenarioMaxLineLength) {
    return "longer than " + std::to_string(kScenarioMaxLineLength) + " characters";
  }
  std::vector<Token> tokens;
  if (std::string error = Tokenize(line, tokens); !error.empty()) return error;
  // Blank lines and pure comments leave before the step limit is checked, so they can follow the
  // last allowed action.
  if (tokens.empty()) return "";
  if (scenario.steps.size() >= kScenarioMaxSteps) {
    return "more than " + std::to_string(kScenarioMaxSteps) + " actions";
  }
  ScenarioStep step;
  step.line = lineNumber;
  if (std::string error = LineParser(tokens, lastAtNs).Parse(step); !error.empty()) return error;
  // Moves only after the whole line has been accepted: a relative time after a faulty line counts
  // from the last good "at". Lines without an "at" leave the base as it was.
  if (step.atNs) lastAtNs = *step.atNs;
  scenario.steps.push_back(std::move(step));
  return "";
}

}  // namespace

// Lines that parse are kept even when others fail, so the scenario in the result is complete only
// if the error list is empty. A text over the size limit is refused as a whole, before any line is
// read.
ScenarioParse ParseScenario(std::string_view text) {
  ScenarioParse result;
  if (text.size() > kScenarioMaxBytes) {
    result.errors.push_back("scenario: larger than " + std::to_string(kScenarioMaxBytes) +
                            " bytes");
    return result;
  }
  int64_t lastAtNs = 0;
  int lineNumber = 0;
  for (size_t start = 0; start < text.size();) {
    const std::string_view line = NextScenarioLine(text, start);
    ++lineNumber;
    // Tested before the next line is read, so the closing message appears only when there was more
    // text. The list can therefore hold one entry more than the limit.
    if (result.errors.size() >= kScenarioMaxErrors) {
      result.errors.push_back("scenario: more than " + std::to_string(kScenarioMaxErrors) +
                              " errors, the rest of the text was not read");
      break;
    }
    const std::string error = ReadScenarioLine(line, lineNumber, lastAtNs, result.scenario);
    if (!error.empty()) {
      result.errors.push_back("scenario line " + std::to_string(lineNumber) + ": " + error);
    }
  }
  return result;
}

std::string ScenarioActionText(const ScenarioStep& step) {
  std::string text = ActionWord(step.action);
  // Has to come before the switch, as in ParseAction; otherwise the default there would print a
  // switch without its on or off.
  if (IsSwitch(step.action)) return text + (step.on ? " on" : " off");
  switch (step.action) {
    case ScenarioAction::Click:
    case ScenarioAction::DoubleClick:
      return text + " " + step.control;
    case ScenarioAction::Type:
    case ScenarioAction::SetText:
      return text + " " + step.control + " " + QuotedText(step.text);
    case ScenarioAction::Answer:
      return text + (step.on ? " ok" : " cancel");
    case ScenarioAction::EhtTrip:
      return text + " trip";
    case ScenarioAction::Light:
      return text + (step.light == SimulatedBox::Light::Lamp   ? " lamp"
                     : step.light == SimulatedBox::Light::Dark ? " dark"
                                                               : " sun");
    case ScenarioAction::BadReadback:
    case ScenarioAction::HideCoarseFlag:
    case ScenarioAction::HideFineFlag:
      return text + " " + std::to_string(step.number);
    case ScenarioAction::RateFactor:
      return text + " " + DecimalText(step.factor);
    case ScenarioAction::RingLength:
      return text + " " + (step.on ? std::to_string(step.number) : std::string("off"));
    case ScenarioAction::WriteFail:
    case ScenarioAction::ShortWrite:
      return text + " " + std::to_string(step.number);
    case ScenarioAction::ReadOnly:
      return text + " " + step.text + (step.on ? " on" : " off");
    case ScenarioAction::DiskRoom:
      return text + " " + (step.on ? std::to_string(step.bytes) : std::string("off"));
    case ScenarioAction::Kill:
      // The byte count is left out when it is 0, the value the parser fills in by itself, so "kill
      // 5 0" is printed as "kill 5".
      return text + " " + std::to_string(step.number) +
             (step.bytes != 0 ? " " + std::to_string(step.bytes) : std::string());
    default:
      return text;
  }
}

// Writes the step in a normal form, not as it was typed: a relative time has already been
// resolved, so "at +30" after 600 comes out as "at 630", and clock times come out as seconds.
std::string ScenarioLine(const ScenarioStep& step) {
  std::string line;
  if (step.atNs) line += "at " + DurationText(*step.atNs) + " ";
  if (step.when) {
    // Indexed by the value of the condition's kind, so the words must stay in the order of that
    // enumeration.
    static const char* const kKinds[] = {"visible", "hidden", "caption", "contains"};
    const ScenarioCondition& c = *step.when;
    line += std::string("when ") + kKinds[static_cast<int>(c.kind)] + " " + c.control + " ";
    if (c.kind == ScenarioCondition::Kind::Caption || c.kind == ScenarioCondition::Kind::Contains) {
      line += QuotedText(c.text) + " ";
    }
    // "after 0" is dropped, since Install treats a zero delay as none.
    if (step.afterNs != 0) line += "after " + DurationText(step.afterNs) + " ";
  }
  return line + ScenarioActionText(step);
}

namespace {

VirtualStation::Condition MakeCondition(const ScenarioCondition& c) {
  switch (c.kind) {
    case ScenarioCondition::Kind::Visible:
      return VirtualStation::Visible(c.control);
    case ScenarioCondition::Kind::Hidden:
      // The lambdas here hold copies of the condition's name and text, not references, so they
      // stay valid when the scenario they came from is gone.
      return [visible = VirtualStation::Visible(c.control)](const ConsoleModel& console) {
        return !visible(console);
      };
    case ScenarioCondition::Kind::Caption:
      return VirtualStation::CaptionIs(c.control, c.text);
    case ScenarioCondition::Kind::Contains:
      return [name = c.control, text = c.text](const ConsoleModel& console) {
        const Control* control = console.FindByFullName(name);
        // A control that is not found makes the condition false and not an error.
        return control != nullptr && control->Text().find(text) != std::string::npos;
      };
  }
  return nullptr;
}

// Plays the steps on a simulation. A small value: every step the station
// holds carries its own copy.
class Player {
 public:
  Player(Simulation& sim, ScenarioObserver observer) : sim_(&sim), observer_(std::move(observer)) {}

  // Sorts a step by its triggers: none acts at once, a time alone is scheduled, a condition is
  // left with the station, and a time with a condition goes to AtWhen. The step is captured by
  // value in each callback.
  void Install(const ScenarioStep& s) const {
    VirtualStation& station = sim_->station();
    const double at = s.atNs ? static_cast<double>(*s.atNs) * 1e-9 : 0.0;
    if (!s.when) {
      if (s.atNs || IsOperatorAction(s.action)) {
        Schedule(s, at);
      } else {
        // Runs inside InstallScenario itself, so untriggered steps take effect one after the other
        // in the order of the script.
        Act(s, nullptr);  // before the program starts
      }
      return;
    }
    VirtualStation::Action onHold = [p = *this, s](ScriptedOperator& op) {
      if (s.afterNs == 0) {
        p.Act(s, &op);
      } else {
        // The delay starts when the station calls this, not at the step's "at". If that happens at
        // 100 s, "after 5" puts the action at 105 s. Going through Schedule gives a delayed mains
        // change its exact time too.
        p.Schedule(s, p.sim_->station().Now() + static_cast<double>(s.afterNs) * 1e-9);
      }
    };
    if (s.atNs) {
      station.AtWhen(at, MakeCondition(*s.when), std::move(onHold));
    } else {
      station.When(MakeCondition(*s.when), std::move(onHold));
    }
  }

 private:
  // Mains changes go on the station's schedule at their exact time, so the
  // program sees them even while it sleeps past the moment; the rest acts at
  // the first event pump from then on.
  void Schedule(const ScenarioStep& s, double atSeconds) const {
    VirtualStation& station = sim_->station();
    if (s.action == ScenarioAction::Mains) {
      station.SetMains(atSeconds, s.on);
      // This callback only tells the observer; the change itself was put on the schedule by the
      // line before.
      station.At(atSeconds, [p = *this, s](ScriptedOperator&) { p.Notify(s, true); });
    } else {
      station.At(atSeconds, [p = *this, s](ScriptedOperator& op) { p.Act(s, &op); });
    }
  }

  // The action at the present moment; op is null before the program starts,
  // which only the station's and the box's steps do.
  void Act(const ScenarioStep& s, ScriptedOperator* op) const {
    if (IsOperatorAction(s.action)) {
      // Returns without the Notify at the end, because OperatorAct tells the observer itself;
      // otherwise each operator step would be reported twice.
      OperatorAct(s, op);
      return;
    }
    if (IsStationAction(s.action)) {
      StationAct(s);
    } else {
      BoxAct(s);
    }
    Notify(s, true);
  }

  void OperatorAct(const ScenarioStep& s, ScriptedOperator* op) const {
    // Closing names no control, so there is nothing to look up and the step is reported as
    // accepted.
    if (s.action == ScenarioAction::Close) {
      Notify(s, true);
      if (op != nullptr) op->Close();
      return;
    }
    // Told before the handler runs, as that may last long: the operator
    // refuses a control that is not usable.
    const Control* c = sim_->console().FindByFullName(s.control);
    // A control that is missing or not usable is reported as refused, but the call to the operator
    // is still made below.
    Notify(s, c != nullptr && c->Usable());
    if (op == nullptr) return;
    if (s.action == ScenarioAction::Click) op->Click(s.control);
    if (s.action == ScenarioAction::DoubleClick) op->DoubleClick(s.control);
    if (s.action == ScenarioAction::Type) op->Type(s.control, s.text);
    if (s.action == ScenarioAction::SetText) op->SetText(s.control, s.text);
  }

  void StationAct(const ScenarioStep& s) const {
    VirtualStation& station = sim_->station();
    switch (s.action) {
      case ScenarioAction::Answer:
        station.AnswerNext(s.on ? MessageAnswer::Ok : MessageAnswer::Cancel);
        break;
      case ScenarioAction::Mains:
        // For a mains step with no time of its own, or whose condition has just held without a
        // delay. Timed ones take the path in Schedule.
        station.SetMains(station.Now(), s.on);
        break;
      case ScenarioAction::DiskFull:
        station.SetDiskFull(s.on);
        break;
      case ScenarioAction::WriteFail:
        station.FailNextWriteAfter(s.number);
        break;
      case ScenarioAction::ShortWrite:
        station.ShortenNextAppend(s.number);
        break;
      case ScenarioAction::DirVanish:
        station.SetDirectoryGone(s.on);
        break;
      case ScenarioAction::ReadOnly:
        station.SetReadOnly(s.text, s.on);
        break;
      case ScenarioAction::DiskRoom:
        // "off" is passed on as -1, which a script cannot give as a number because ParseCount
        // takes digits only. 0 stays a real value, a disk with no room.
        station.SetFreeSpace(s.on ? s.bytes : -1);
        break;
      case ScenarioAction::Kill:
        station.KillAtChange(s.number, s.bytes);
        break;
      default:
        break;
    }
  }

  void BoxAct(const ScenarioStep& s) const {
    // Not checked for null: InstallScenario refuses a scenario with box steps when the simulation
    // has no box, before any step is installed.
    SimulatedBox* box = sim_->box();
    switch (s.action) {
      case ScenarioAction::EhtTrip:
        box->TripEHT();
        break;
      case ScenarioAction::Rain:
        box->SetRain(s.on);
        break;
      case ScenarioAction::Light:
        box->SetLight(s.light);
        break;
      case ScenarioAction::FailOpen:
        box->FailOpen(s.on);
        break;
      case ScenarioAction::FailAttach:
        box->FailAttach(s.on);
        break;
      case ScenarioAction::ZeroRingLength:
        box->ZeroRingLength(s.on);
        break;
      case ScenarioAction::LoseInterrupts:
        box->LoseInterrupts(s.on);
        break;
      case ScenarioAction::StopService:
        box->StopService(s.on);
        break;
      case ScenarioAction::ServiceTooFast:
        box->ServiceTooFast(s.on);
        break;
      case ScenarioAction::BadReadback:
        box->BadReadback(s.number);
        break;
      case ScenarioAction::RateFactor:
        box->SetRateFactor(s.factor);
        break;
      case ScenarioAction::HideCoarseFlag:
        box->HideCoarseFlag(s.number);
        break;
      case ScenarioAction::HideFineFlag:
        box->HideFineFlag(s.number);
        break;
      case ScenarioAction::RingLength:
        // An empty optional stands for "off", since each 32-bit number, negative ones included, is
        // a length the script may ask for.
        box->ReportRingLength(s.on ? std::optional<int32_t>(s.number) : std::nullopt);
        break;
      // Listed rather than left to a default, so that an action added to
      // the box is not forgotten here.
      case ScenarioAction::Click:
      case ScenarioAction::DoubleClick:
      case ScenarioAction::Type:
      case ScenarioAction::SetText:
      case ScenarioAction::Close:
      case ScenarioAction::Answer:
      case ScenarioAction::Mains:
      case ScenarioAction::DiskFull:
      case ScenarioAction::WriteFail:
      case ScenarioAction::ShortWrite:
      case ScenarioAction::DirVanish:
      case ScenarioAction::ReadOnly:
      case ScenarioAction::DiskRoom:
      case ScenarioAction::Kill:
        break;
    }
  }

  void Notify(const ScenarioStep& s, bool accepted) const {
    // The observer may be left out; calling an empty std::function would throw.
    if (observer_) observer_(s, accepted);
  }

  // Not owned. Callbacks held by the station carry this pointer, so the simulation must stay at
  // its address for as long as they can be called.
  Simulation* sim_;
  // Copied along with the player into each callback. An observer that gathers results has to keep
  // them outside itself, by reference or pointer, or each copy would fill its own.
  ScenarioObserver observer_;
};

}  // namespace

std::string InstallScenario(const Scenario& scenario, Simulation& sim, ScenarioObserver observer) {
  for (const ScenarioStep& s : scenario.steps) {
    // All steps are checked before the first is installed, as some act at once. An error therefore
    // leaves the simulation untouched.
    if (IsBoxAction(s.action) && sim.box() == nullptr) {
      return "scenario line " + std::to_string(s.line) + ": '" + ScenarioActionText(s) +
             "' needs the simulated box";
    }
  }
  const Player player(sim, std::move(observer));
  for (const ScenarioStep& s : scenario.steps) player.Install(s);
  return "";
}

}  // namespace uv
