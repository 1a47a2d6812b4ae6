/*
 * Turns changes of the console model into timed lines on a stream. The constructor registers a
 * listener that passes each changed control to Changed, which picks a handler by the control's
 * address and ignores the rest. The handlers share shown_, the text last remembered per control,
 * and write only when what they now find differs from it. The free functions at the top take text
 * apart and keep no state.
 */
#include "console/ConsoleTranscript.h"

#include <algorithm>

#include "console/ConsoleModel.h"

namespace uv {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  // Start may equal the size, so an empty text gives one empty line and a closing CR LF gives an
  // empty last line.
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find("\r\n", start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string OneLine(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += " | ";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string NewestRunTableLine(const std::string& tableText) {
  const size_t first = tableText.find("\r\n");
  if (first == std::string::npos) return "";
  const size_t second = tableText.find("\r\n", first + 2);
  // For a header H with lines A and B below it, first is 1 and second is 4, so one character from
  // offset 3 is taken: A. Without a second CR LF the rest of the text is the line.
  return tableText.substr(first + 2,
                          second == std::string::npos ? std::string::npos : second - first - 2);
}

std::string NextRunTarget(const ConsoleModel& console) {
  const std::string& time = console.Text_TimeNext.Text();
  const std::string& angle = console.Text_AngleNext.Text();
  return !time.empty() ? time : !angle.empty() ? "when SZA " + angle : "";
}

ConsoleTranscript::ConsoleTranscript(ConsoleModel& console, std::function<std::string()> now,
                                     std::ostream& out)
    : console_(console), now_(std::move(now)), out_(out) {
  console_.AddListener([this](const Control& c, bool) { Changed(c); });
}

void ConsoleTranscript::MessageBox(const std::string& title, const std::string& text,
                                   std::optional<bool> answeredOk) {
  out_ << now_() << "  message box";
  if (!title.empty()) out_ << " \"" << title << "\"";
  out_ << ": " << OneLine(text);
  if (answeredOk) out_ << " -> " << (*answeredOk ? "OK" : "Cancel");
  out_ << std::endl;
}

void ConsoleTranscript::Note(const std::string& line) {
  out_ << now_() << "  " << line << std::endl;
}

void ConsoleTranscript::Changed(const Control& c) {
  if (&c == &console_.Text_TimeNext || &c == &console_.Text_AngleNext) {
    NextRun();
  } else if (&c == &console_.Text_Info) {
    Info(c);
  } else if (&c == &console_.Text_RunReport) {
    RunTable(c);
  } else if (&c == &console_.Command_StartProgram) {
    StartButton(c);
  } else if (&c == &console_.Text_LogReport || &c == &console_.Text_PowerWait) {
    StatusLine(c);
  }
}

// The next run's target, when it changes: a time, or an angle.
void ConsoleTranscript::NextRun() {
  const std::string target = NextRunTarget(console_);
  std::string& last = shown_[&console_.Text_TimeNext];
  if (!target.empty() && target != last) Note("next run: " + target);
  // Stored even when empty, so a target that is cleared and then set to the same value is written
  // again.
  last = target;
}

// The information box, a line of the output for each of its lines, so the
// settings report reads as a list.
void ConsoleTranscript::Info(const Control& c) {
  if (c.Text() == shown_[&c]) return;
  shown_[&c] = c.Text();
  // Read once, so that all lines of one change carry the same time.
  const std::string when = now_();
  for (const std::string& part : Lines(c.Text())) {
    if (!part.empty()) out_ << when << "  Text_Info: " << part << '\n';
  }
  out_.flush();
}

void ConsoleTranscript::RunTable(const Control& c) {
  const std::string newest = NewestRunTableLine(c.Text());
  // An emptied table leaves the remembered line alone, so the same line coming back is not written
  // twice.
  if (newest.empty() || shown_[&c] == newest) return;
  shown_[&c] = newest;
  Note("run table: " + newest);
  if (runTable_) runTable_(newest);
}

void ConsoleTranscript::StartButton(const Control& c) {
  const std::string text = "\"" + c.Caption() + "\"" + (c.Enabled() ? "" : " (disabled)");
  if (text == shown_[&c]) return;
  shown_[&c] = text;
  Note("Start button: " + text);
}

// The power-wait line shows the time every two seconds: written when it
// appears and when its words change.
void ConsoleTranscript::StatusLine(const Control& c) {
  const std::string& text = c.Text();
  // The power-wait key leaves out the first 20 characters, where the clock stands: "2002 09 19  10
  // 00 02 waiting" gives " waiting". A hidden box or a shorter text gives an empty key, which
  // writes nothing but is remembered, so the same words are written again when the box reappears.
  const std::string key = &c == &console_.Text_PowerWait
                              ? (c.Visible() && text.size() > 20 ? text.substr(20) : "")
                              : text;
  if (key == shown_[&c]) return;
  shown_[&c] = key;
  if (!key.empty()) Note(c.Name() + ": " + OneLine(text));
}

}  // namespace uv
