// A scenario for a simulation: a plain-text list of what the operator does at
// the console, how message boxes are answered and which faults the station and
// the simulated box suffer, each with the moment it happens. One action a line:
//
//   [at TIME] [when CONDITION] [after DURATION] ACTION
//
//   at TIME          not before this virtual time since the start: seconds
//                    ("600", "12.5") or [h:]mm:ss ("10:00", "01:00:00"); "+D"
//                    is D after the time of the last line before it with "at"
//   when CONDITION   once the condition holds on the console:
//                      visible NAME, hidden NAME   the control and every panel
//                                                  it sits in are shown (or not)
//                      caption NAME "TEXT"         its caption or text is TEXT
//                      contains NAME "TEXT"        its caption or text holds TEXT
//   after DURATION   that long after the condition first holds (needs "when")
//
// Actions (keywords in any letter case, control names exactly as the console
// names them, such as Command_RunOption(1)):
//   click NAME, doubleclick NAME, type NAME "TEXT", settext NAME "TEXT", close
//   answer ok | answer cancel         the answer to the next message box
//   mains on | mains off              through the station's mains schedule
//   eht trip, rain on|off, light sun|lamp|dark
//   failopen on|off, failattach on|off, zeroringlength on|off,
//   loseinterrupts on|off, stopservice on|off, servicetoofast on|off,
//   badreadback N (converter 1..8, 0 clears), ratefactor X (0.001..1000),
//   hidecoarseflag G, hidefineflag G (grating 1 or 2),
//   ringlength N | ringlength off     operation 5 reports N as the ring length
// Disk faults of the station's files:
//   diskfull on|off                   every write fails: no space left
//   writefail N                       the next write stores N bytes, then fails
//   shortwrite N                      the next append stores only N bytes
//   dirvanish on|off                  the working directory is gone, or back
//   readonly NAME on|off              writes to the file NAME fail
//   diskroom N | diskroom off         the disk takes at most N more bytes
//   kill N [B]                        the program dies at the Nth change of a
//                                     file from then on (1: the next), after B
//                                     bytes of it reached the disk (default 0)
//
// A line without a trigger takes effect before the program starts (answers
// are queued in file order); the operator's actions need one. Every step acts
// once. Quoted text may hold blanks and the escapes \" \\ \r \n \t; "\r" is
// the Enter key for "type". Blank lines are ignored, and "#" at the start of a
// word starts a comment that runs to the end of the line.
//
// The parser accepts any bytes: everything it rejects is reported with its
// line number, and sizes are bounded. A scenario only plays the console, the
// station and the box: it names no files and runs nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/SimulatedBox.h"

namespace uv {

class Simulation;

struct ScenarioCondition {
  enum class Kind { Visible, Hidden, Caption, Contains };
  Kind kind = Kind::Visible;
  std::string control;
  std::string text;  // Caption and Contains
  bool operator==(const ScenarioCondition&) const = default;
};

enum class ScenarioAction {
  Click,
  DoubleClick,
  Type,
  SetText,
  Close,
  Answer,
  Mains,
  EhtTrip,
  Rain,
  Light,
  FailOpen,
  FailAttach,
  ZeroRingLength,
  LoseInterrupts,
  StopService,
  ServiceTooFast,
  BadReadback,
  RateFactor,
  HideCoarseFlag,
  HideFineFlag,
  RingLength,
  DiskFull,
  WriteFail,
  ShortWrite,
  DirVanish,
  ReadOnly,
  DiskRoom,
  Kill,
};

struct ScenarioStep {
  int line = 0;  // in the scenario text, from 1
  // Trigger; neither time nor condition: before the program starts.
  std::optional<int64_t> atNs;  // virtual nanoseconds since the start
  std::optional<ScenarioCondition> when;
  int64_t afterNs = 0;  // only with a condition

  ScenarioAction action = ScenarioAction::Close;
  std::string control;  // Click, DoubleClick, Type, SetText
  std::string text;     // Type, SetText; ReadOnly: the file's name
  bool on = false;      // the on/off switches; Answer: true for OK; RingLength, DiskRoom: not off
  // BadReadback's converter, the flags' grating, RingLength's length, the
  // bytes of WriteFail and ShortWrite, the change Kill dies at
  int number = 0;
  int64_t bytes = 0;  // Kill: what reaches the disk of its change; DiskRoom: the room
  double factor = 1;  // RateFactor
  SimulatedBox::Light light = SimulatedBox::Light::SunSky;

  bool operator==(const ScenarioStep&) const = default;
};

struct Scenario {
  std::vector<ScenarioStep> steps;
};

struct ScenarioParse {
  Scenario scenario;
  // "scenario line 7: unknown action 'clik'", in line order; empty when the
  // whole text was accepted.
  std::vector<std::string> errors;
  bool ok() const { return errors.empty(); }
};

// Limits of a scenario text.
inline constexpr size_t kScenarioMaxBytes = 1 << 20;
inline constexpr size_t kScenarioMaxLineLength = 4096;
// Of a quoted text, after its escapes: short enough that a canonical line,
// escapes and all, stays within the line length.
inline constexpr size_t kScenarioMaxTextLength = 512;
inline constexpr size_t kScenarioMaxSteps = 1000;
inline constexpr size_t kScenarioMaxErrors = 20;
inline constexpr int64_t kScenarioMaxNs = 366LL * 86400 * 1000000000;

ScenarioParse ParseScenario(std::string_view text);

// The step as one scenario line in the canonical form ("at" times absolute,
// keywords in lower case, seconds as a plain number), which parses back to the
// same step.
std::string ScenarioLine(const ScenarioStep& step);
// The action part of that line: "click Command_Source(1)".
std::string ScenarioActionText(const ScenarioStep& step);

// Hears each step as it takes effect; accepted is false when the operator
// could not use the control (hidden or disabled).
using ScenarioObserver = std::function<void(const ScenarioStep& step, bool accepted)>;

// Puts the steps on the simulation's station and box; call before Run. Returns
// an error ("scenario line 3: 'eht trip' needs the simulated box") and installs
// nothing when a step cannot be played on this simulation.
std::string InstallScenario(const Scenario& scenario, Simulation& sim,
                            ScenarioObserver observer = nullptr);

}  // namespace uv
