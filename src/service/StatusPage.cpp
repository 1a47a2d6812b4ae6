/*
 * Builds the status page as one HTML string from a snapshot of the station and the PNG bytes of
 * the last run's picture. StatusPageHtml passes a single Page through the section functions in
 * display order, and each appends its part, so the order of calls is the order on the page.
 * Station texts are escaped as they are appended, while markup, the style sheet and the Base64
 * picture go in raw. The section functions only read the snapshot, and the growing string is the
 * one thing they share.
 */
#include "service/StatusPage.h"

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace uv {

// Works in a single pass over the input, so the ampersands it writes are not escaped again. Text
// that is already escaped would be escaped twice: "&lt;" comes out as "&amp;lt;". Quotes are
// covered too, which makes the result fit for a quoted attribute value as well as for element
// text.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // The bytes of a multi-byte UTF-8 character pass through unchanged, since none of them
        // equals one of the five ASCII characters above.
        out += c;
    }
  }
  return out;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four digits for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes become one 24-bit number, cut into four 6-bit digits: "Man" is 0x4D616E, digits
    // 19, 22, 5 and 46, so "TWFu". The casts to unsigned char matter where char is signed: a byte
    // such as 0x89 would otherwise be sign-extended and overwrite the bits of its neighbours.
    const auto n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]) << 16U |
                                         static_cast<unsigned char>(bytes[i + 1]) << 8U |
                                         static_cast<unsigned char>(bytes[i + 2]));
    out += kDigits[(n >> 18U) & 63U];
    out += kDigits[(n >> 12U) & 63U];
    out += kDigits[(n >> 6U) & 63U];
    out += kDigits[n & 63U];
  }
  const size_t rest = bytes.size() - i;
  // One or two bytes left over are padded with zero bits, and '=' stands for each digit that
  // carries no data: "Ma" gives "TWE=" and "M" gives "TQ==".
  if (rest > 0) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16U;
    if (rest == 2) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8U;
    out += kDigits[(n >> 18U) & 63U];
    out += kDigits[(n >> 12U) & 63U];
    out += rest == 2 ? kDigits[(n >> 6U) & 63U] : '=';
    out += '=';
  }
  return out;
}

namespace {

// Goes into the style element unescaped. The state rules match the class names returned by
// StateClass, so the two must change together.
constexpr const char* kStyle = R"(
body { font-family: sans-serif; margin: 1em 2em; color: #111; background: #fafafa; }
h1 { font-size: 1.4em; margin-bottom: 0.2em; }
h2 { font-size: 1.1em; margin: 1.2em 0 0.4em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; }
th, td { text-align: left; padding: 0.15em 0.8em 0.15em 0; vertical-align: top; }
th { font-weight: normal; color: #555; }
pre { background: #fff; border: 1px solid #ddd; padding: 0.4em; overflow-x: auto; }
.state { font-weight: bold; padding: 0.1em 0.4em; border-radius: 0.2em; background: #ddd; }
.state.bad { background: #f4c7c3; }
.state.busy { background: #c8e6c9; }
.fatal { color: #a00; font-weight: bold; }
.muted { color: #777; }
img { max-width: 100%; border: 1px solid #ddd; background: #fff; }
.columns { display: flex; flex-wrap: wrap; gap: 2em; }
)";

// The page text is put together in one string; each piece escapes its own
// texts.
class Page {
 public:
  // For markup and for text that cannot contain HTML's special characters; anything from the
  // snapshot belongs in Text.
  void Raw(std::string_view html) { out_ += html; }
  void Text(std::string_view text) { out_ += HtmlEscape(text); }
  // <tag id="id" class="cls">; id and cls are the page's own, not escaped.
  void Open(std::string_view tag, std::string_view id = {}, std::string_view cls = {}) {
    out_ += '<';
    out_ += tag;
    if (!id.empty()) Attribute("id", id);
    if (!cls.empty()) Attribute("class", cls);
    out_ += '>';
  }
  void Close(std::string_view tag) {
    out_ += "</";
    out_ += tag;
    out_ += '>';
  }
  // An element of its own line.
  void Element(std::string_view tag, std::string_view id, std::string_view text,
               std::string_view cls = {}) {
    Open(tag, id, cls);
    Text(text);
    Close(tag);
    out_ += '\n';
  }
  // A table row of a name and its text.
  void Row(std::string_view name, std::string_view id, std::string_view text) {
    // An empty id leaves the attribute out, which suits rows whose names come from data.
    Raw("<tr><th>");
    Text(name);
    Raw("</th>");
    Open("td", id);
    Text(text);
    Raw("</td></tr>\n");
  }
  // Moves the text out, so it is the last call made on a page.
  std::string Take() { return std::move(out_); }

 private:
  void Attribute(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    out_ += value;
    out_ += '"';
  }
  std::string out_;
};

// The result holds two class names where the state has a colour, since the coloured rules need
// both "state" and "bad" or "busy". A state not listed, the empty one included, gets the plain
// grey.
const char* StateClass(const std::string& state) {
  if (state == StatusState::kFatal || state == StatusState::kStopped ||
      state == StatusState::kEnded || state == StatusState::kWaitingForMains) {
    return "state bad";
  }
  if (state == StatusState::kMeasuring || state == StatusState::kCalibration ||
      state == StatusState::kManualWavelength) {
    return "state busy";
  }
  return "state";
}

std::string OrNone(const std::string& text, const char* none) { return text.empty() ? none : text; }

std::string UtcTime(double secondsSince1970) {
  // Converting a NaN or an infinity to an integer type is undefined, so they are turned away
  // before the cast.
  if (!std::isfinite(secondsSince1970)) return "unknown";
  // Rounds down rather than towards zero, so a time before 1970 stays in its own second: -0.5
  // becomes -1, shown as 23:59:59 on 1969-12-31.
  const auto t = static_cast<std::time_t>(std::floor(secondsSince1970));
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return "unknown";
  char text[32];
  // A result of 0 means the text did not fit, and the buffer's contents are then unspecified.
  if (std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &tm) == 0) return "unknown";
  return text;
}

void Head(Page& p, const StatusSnapshot& s) {
  const std::string program = OrNone(s.program, "station");
  p.Raw(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"refresh\" content=\"10\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
  // The state is in the title too, so a browser tab shows it without being opened.
  p.Text(program + ": " + OrNone(s.state, "unknown"));
  p.Raw("</title>\n<style>");
  p.Raw(kStyle);
  p.Raw("</style>\n</head>\n<body>\n<h1>");
  p.Text(program);
  if (!s.version.empty()) {
    p.Raw(" <span class=\"muted\">");
    p.Text(s.version);
    p.Raw("</span>");
  }
  p.Raw("</h1>\n");
  p.Element("p", "time", "Station time " + OrNone(s.time, "unknown"), "muted");
}

void Summary(Page& p, const StatusSnapshot& s) {
  p.Raw("<p>State: ");
  p.Open("span", "state", StateClass(s.state));
  p.Text(OrNone(s.state, "unknown"));
  p.Raw("</span></p>\n<table>\n");
  p.Row("Status", "status-line", s.statusLine);
  if (!s.powerWait.empty()) p.Row("Power", "power-wait", s.powerWait);
  p.Row("Start button", "start-button",
        s.startButton + (s.startEnabled ? " (enabled)" : " (disabled)"));
  p.Row("Next run", "next-run", OrNone(s.nextRun, "none set"));
  p.Raw("</table>\n");
  if (!s.lastFatal.empty()) p.Element("p", "last-fatal", s.lastFatal, "fatal");
  if (!s.lastFatalSetting.empty()) {
    p.Element("p", "last-fatal-setting", "The setting behind it: " + s.lastFatalSetting, "fatal");
  }
}

void LastRun(Page& p, const StatusSnapshot& s, std::string_view png) {
  p.Raw("<h2>Last run</h2>\n");
  const LastRunStatus& r = s.lastRun;
  // Without a line for the run itself, the last report stands in; the filing details below are
  // then left out, as they belong to the run's own line.
  const std::string line = r.line.empty() ? s.lastReport : r.line;
  p.Element("p", "last-report", OrNone(line, "No run has ended yet"));
  if (!r.line.empty()) {
    std::string filed = r.filed ? "Filed to " + r.file + ", record " + std::to_string(r.record)
                                : "Not filed: " + OrNone(r.reason, "no reason given");
    if (!r.at.empty()) filed += " (at " + r.at + ")";
    p.Element("p", "last-filed", filed);
  }
  // The id last-run is on this paragraph or on the image, never on both, so a reader finds it
  // either way.
  if (png.empty()) {
    p.Element("p", "last-run", "No run yet", "muted");
    return;
  }
  p.Raw(
      "<p><img id=\"last-run\" alt=\"Spectra of the last run\" "
      "src=\"data:image/png;base64,");
  // Base64 digits, '+', '/' and '=' have no special meaning inside a quoted attribute, so no
  // escaping is needed.
  p.Raw(Base64(png));
  p.Raw("\"></p>\n");
}

void Runs(Page& p, const RunCounts& runs) {
  p.Raw("<h2>Runs</h2>\n<table id=\"run-counts\">\n");
  p.Row("Started", "runs-started", std::to_string(runs.started));
  p.Row("Filed", "runs-filed", std::to_string(runs.filed));
  p.Row("Not filed", "runs-not-filed", std::to_string(runs.notFiled));
  for (const auto& [reason, count] : runs.notFiledByReason) {
    p.Row("Not filed: " + reason, {}, std::to_string(count));
  }
  p.Raw("</table>\n");
}

// The id goes on the table or, with no texts, on the paragraph that replaces it, so it is present
// in both cases.
void Fields(Page& p, const char* title, const char* id, const ShownTexts& texts) {
  p.Raw("<div>\n");
  p.Element("h2", {}, title);
  if (texts.empty()) {
    p.Element("p", id, "Not shown", "muted");
  } else {
    p.Raw("<table id=\"");
    p.Raw(id);
    p.Raw("\">\n");
    for (const auto& [name, text] : texts) p.Row(name, {}, text);
    p.Raw("</table>\n");
  }
  p.Raw("</div>\n");
}

void Lines(Page& p, const char* title, const char* id, const std::vector<std::string>& lines,
           const char* none) {
  p.Element("h2", {}, title);
  if (lines.empty()) {
    p.Element("p", id, none, "muted");
    return;
  }
  std::string text;
  // The line breaks survive because the text is shown in a pre element; Element escapes the joined
  // text as a whole.
  for (const std::string& line : lines) text += line + "\n";
  p.Element("pre", id, text);
}

void Console(Page& p, const StatusSnapshot& s) {
  std::string panels;
  // The separator goes before each panel but the first; the test relies on the text gathered so
  // far being empty only then.
  for (const std::string& panel : s.panels) panels += (panels.empty() ? "" : ", ") + panel;
  p.Raw("<h2>Panels shown</h2>\n");
  p.Element("p", "panels", OrNone(panels, "none"));
  p.Raw("<div class=\"columns\">\n");
  Fields(p, "Time and angle", "time-angle", s.timeAngle);
  Fields(p, "Analog data", "analog", s.analog);
  Fields(p, "Counters", "counters", s.counters);
  p.Raw("</div>\n");
  Lines(p, "Run table", "run-table", s.runTable, "No runs listed");
  Lines(p, "Information", "info", s.info, "Nothing shown");
  Lines(p, "Settings report", "settings-report", s.settingsReport, "Nothing to report");
}

void Health(Page& p, const StatusSnapshot& s) {
  p.Raw("<h2>Health</h2>\n<table>\n");
  p.Row("Last scheduler tick", "last-tick", OrNone(s.lastTick, "none yet"));
  p.Row("Scheduler ticks", "ticks", std::to_string(s.ticks));
  p.Row("Mains", "mains", s.mainsOn ? "on" : "off");
  if (s.lastFiledRunTime) p.Row("Last run filed", "last-filed-time", UtcTime(*s.lastFiledRunTime));
  // Tests whether there is a count, not its value, so a count of 0 still gets its row.
  if (s.ringOverlaps) p.Row("Ring overlaps", "ring-overlaps", std::to_string(*s.ringOverlaps));
  p.Raw("</table>\n");
}

}  // namespace

// Head opens the html and body elements that the last line closes, so sections must be added
// between the two.
std::string StatusPageHtml(const StatusSnapshot& s, std::string_view lastRunPng) {
  Page p;
  Head(p, s);
  Summary(p, s);
  LastRun(p, s, lastRunPng);
  Runs(p, s.runs);
  Console(p, s);
  Health(p, s);
  p.Raw("</body>\n</html>\n");
  return p.Take();
}

}  // namespace uv
