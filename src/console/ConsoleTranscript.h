// A running transcript of what the console shows, a line each time it
// changes: the status and power-wait lines, the information box (a line for
// each of its lines), the newest run-table line, the Start button's caption
// and the next run's target. Every line starts with the time the caller's
// clock gives. A control is written only when what it shows differs from
// what was written for it last, so the power-wait line's clock and a table
// merely enabled or disabled write nothing.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace uv {

class Control;
class ConsoleModel;

// The CR LF lines of a text.
std::vector<std::string> Lines(const std::string& text);
// The text on one line, each CR LF shown as " | ".
std::string OneLine(const std::string& text);
// The newest line of the run table's text (the line under the header), or ""
// when there is none.
std::string NewestRunTableLine(const std::string& tableText);
// The next run's target as the time and angle panel shows it: its time, or
// "when SZA 45.00" for an angle; "" when none is set.
std::string NextRunTarget(const ConsoleModel& console);

class ConsoleTranscript {
 public:
  // Listens to the console from now on; it must outlive the console's
  // changes. Each line is flushed as it is written.
  ConsoleTranscript(ConsoleModel& console, std::function<std::string()> now, std::ostream& out);
  ConsoleTranscript(const ConsoleTranscript&) = delete;
  ConsoleTranscript& operator=(const ConsoleTranscript&) = delete;

  // Called with each new run-table line after it was written.
  void OnRunTableLine(std::function<void(const std::string&)> hook) { runTable_ = std::move(hook); }
  // A message box and the answer it got (OK when true), or, without an
  // answer, a box that has just come up; an empty title is left out.
  void MessageBox(const std::string& title, const std::string& text,
                  std::optional<bool> answeredOk);
  // A line of the caller's own, after the time.
  void Note(const std::string& line);

 private:
  void Changed(const Control& c);
  void NextRun();
  void Info(const Control& c);
  void RunTable(const Control& c);
  void StartButton(const Control& c);
  void StatusLine(const Control& c);

  ConsoleModel& console_;
  std::function<std::string()> now_;
  std::ostream& out_;
  std::function<void(const std::string&)> runTable_;
  std::map<const Control*, std::string> shown_;  // what was written last, per control
};

}  // namespace uv
