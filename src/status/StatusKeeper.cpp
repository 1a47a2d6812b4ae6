/*
 * Turns what the console shows into a status snapshot and writes it as JSON through the station.
 * Console changes, scheduler ticks and fatal start-ups mark the snapshot dirty and call Poll,
 * which goes on to Write once the interval since the last write has passed; Flush and Ended skip
 * that wait. Write has Take read the controls, the run tally and the filing backlog afresh, then
 * passes the result to the snapshot listener. The writing_ flag keeps a change that arrives during
 * a write from starting a second one.
 */
#include "status/StatusKeeper.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "common/CivilDays.h"
#include "console/ConsoleModel.h"
#include "console/ConsoleTranscript.h"
#include "platform/StationFiles.h"

namespace uv {
namespace {

// "2026-12-21 12:05:07": the station's local time to the second.
std::string ClockText(const ClockReading& r) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", r.year, r.month, r.day, r.hour,
                r.minute, r.second);
  return text;
}

// The data file and record a filed run's line ends in: "... UVx26DEC.FPN 00001".
void FiledTo(const std::string& line, std::string& file, int& record) {
  const size_t at = line.rfind(".FPN ");
  if (at == std::string::npos) return;
  // With "X UVx26DEC.FPN 00001", at is 10 and start is 1, so 12 characters from position 2 give
  // "UVx26DEC.FPN" and the digits after it give record 1. When no space comes before the name,
  // start + 1 wraps to 0 and the length is still right.
  const size_t start = line.rfind(' ', at);
  file = line.substr(start == std::string::npos ? 0 : start + 1, at + 4 - (start + 1));
  record = std::atoi(line.c_str() + at + 5);
}

// The texts the panel's value controls show, by control name.
ShownTexts PanelTexts(const ConsoleModel& console, const Control& frame) {
  ShownTexts texts;
  for (const Control* c : console.Controls()) {
    // Direct children of the frame only; a control nested in a further container is left out.
    if (c->Parent() != &frame) continue;
    const std::string& name = c->Name();
    if (name.rfind("Text_", 0) == 0 || name.rfind("L_", 0) == 0) {
      texts.emplace_back(name, c->Text());
    }
  }
  return texts;
}

bool AnyShown(std::initializer_list<const Control*> controls) {
  for (const Control* c : controls) {
    if (c->Shown()) return true;
  }
  return false;
}

}  // namespace

std::string ConsoleState(const ConsoleModel& c, bool fatalPending) {
  const std::string& caption = c.Command_StartProgram.Caption();
  // Several of these tests can hold at once and the first one wins, so their order matters: a
  // shown power wait hides even a running measurement.
  if (c.Text_PowerWait.Shown()) return StatusState::kWaitingForMains;
  if (caption == "Halt Run") return StatusState::kMeasuring;
  if (AnyShown({&c.Frame_RunOption, &c.Frame_SourceOption, &c.Frame_SepMin})) {
    return StatusState::kWaitingForSelection;
  }
  if (c.Frame_CalControl.Shown()) return StatusState::kCalibration;
  if (c.Frame_SetWaveLength.Shown()) return StatusState::kManualWavelength;
  if (caption == "Start") {
    // The caption "Start" covers three states: disabled means a start-up is under way, and only
    // when enabled does fatalPending tell a fatal end from a plain stop.
    if (!c.Command_StartProgram.Enabled()) return StatusState::kStarting;
    return fatalPending ? StatusState::kFatal : StatusState::kStopped;
  }
  if (caption == "Logging Menu") return StatusState::kWaitingForRun;
  if (caption == "Stop") return StatusState::kWaitingForSelection;
  return StatusState::kStarting;
}

StatusKeeper::StatusKeeper(Program& program, std::string programName, double minInterval)
    : p_(program), programName_(std::move(programName)), minInterval_(minInterval) {
  // The tally takes in the present caption and table before the listener is added. The result of
  // RunTable is dropped here, so a line already in the table does not become the last run.
  tally_.StartCaption(p_.console.Command_StartProgram.Caption());
  tally_.RunTable(p_.console.Text_RunReport.Text());
  p_.console.AddListener([this](const Control& c, bool) { Changed(c); });
  p_.healthWatcher = this;
}

StatusKeeper::~StatusKeeper() {
  // Another watcher may have taken the place since, and that one must stay.
  if (p_.healthWatcher == this) p_.healthWatcher = nullptr;
}

void StatusKeeper::Changed(const Control& c) {
  ConsoleModel& console = p_.console;
  if (&c == &console.Command_StartProgram) {
    tally_.StartCaption(c.Caption());
    // A start-up begins: a fatal one before it is history now.
    if (c.Caption() == "Start" && !c.Enabled()) fatalPending_ = false;
  } else if (&c == &console.Text_RunReport) {
    // Only a table change that the tally reports as a new run line reaches RunReported; other
    // edits just mark the snapshot dirty.
    if (tally_.RunTable(c.Text())) RunReported(tally_.LastLine());
  }
  dirty_ = true;
  Poll();
}

void StatusKeeper::RunReported(const std::string& line) {
  const ClockReading now = p_.station.ReadClock();
  // Starts from an empty record, so the file and record number of an earlier filed run don't
  // linger beside a run that was not filed.
  lastRun_ = LastRunStatus{};
  lastRun_.line = line;
  lastRun_.at = ClockText(now);
  lastRun_.filed = RunTally::Classify(line, lastRun_.reason) == RunTally::Outcome::Filed;
  if (lastRun_.filed) {
    FiledTo(line, lastRun_.file, lastRun_.record);
    // Set for filed runs only, so this time stands through later runs that are not filed.
    lastFiledRunTime_ = UtcSecondsOfLocal(now.year, now.month, now.day, now.secondsSinceMidnight,
                                          static_cast<double>(p_.settings.GMTLead));
  }
}

void StatusKeeper::ScheduleTicked() {
  ++ticks_;
  lastTick_ = ClockText(p_.station.ReadClock());
  // Called before Poll and outside its limits, so a tick is heard even when no write is due.
  if (onTick_) onTick_();
  dirty_ = true;
  Poll();
}

void StatusKeeper::FatalStartUp(const std::string& message, const std::string& setting) {
  lastFatal_ = message;
  lastFatalSetting_ = setting;
  fatalPending_ = true;
  dirty_ = true;
  Poll();
}

void StatusKeeper::Ended(const std::string& reason) {
  ended_ = reason.empty() ? "ended" : reason;
  Flush();
}

void StatusKeeper::Poll() {
  if (!dirty_ || writing_) return;
  // The first write never waits. After that, with a write at 10.0 s and an interval of 1.0 s, a
  // change at 10.4 s stays dirty until a Poll at 11.0 s or later.
  if (written_ && p_.station.MonotonicSeconds() - lastWrite_ < minInterval_) return;
  Write();
}

void StatusKeeper::Flush() {
  if (!writing_) Write();
}

StatusSnapshot StatusKeeper::Take() {
  const ConsoleModel& c = p_.console;
  StatusSnapshot s;
  s.program = programName_;
  s.version = kProgramVersion;
  s.time = ClockText(p_.station.ReadClock());
  s.state = ended_.empty() ? ConsoleState(c, fatalPending_) : StatusState::kEnded;
  s.statusLine = c.Text_LogReport.Shown() ? c.Text_LogReport.Text() : "";
  s.powerWait = c.Text_PowerWait.Shown() ? c.Text_PowerWait.Text() : "";
  s.startButton = c.Command_StartProgram.Caption();
  s.startEnabled = c.Command_StartProgram.Enabled();
  for (const Control* control : c.Controls()) {
    if (control->Kind() == ControlKind::Frame && control->Shown())
      s.panels.push_back(control->Name());
  }
  s.timeAngle = PanelTexts(c, c.Frame_TimeAngle);
  s.analog = PanelTexts(c, c.Frame_AnalogData);
  s.counters = PanelTexts(c, c.Frame_Status);
  if (!c.Text_RunReport.Text().empty()) s.runTable = Lines(c.Text_RunReport.Text());
  s.lastReport = tally_.LastLine();
  for (const std::string& line : Lines(c.Text_Info.Text())) {
    if (!line.empty()) s.info.push_back(line);
  }
  s.settingsReport = p_.modeFileReport;
  s.settingsReport.insert(s.settingsReport.end(), p_.settingsReport.begin(),
                          p_.settingsReport.end());
  s.lastFatal = lastFatal_;
  s.lastFatalSetting = lastFatalSetting_;
  s.filingPending = SummariseBacklog(p_.filing);
  s.filingPendingLine = PendingFilingLine(p_.filing);
  s.lastTick = lastTick_;
  s.ticks = ticks_;
  s.nextRun = NextRunTarget(c);
  s.lastRun = lastRun_;
  s.runs.started = tally_.Started();
  s.runs.filed = tally_.Filed();
  s.runs.notFiled = tally_.NotFiled();
  s.runs.notFiledByReason = tally_.NotFiledByReason();
  s.lastFiledRunTime = lastFiledRunTime_;
  const std::string& overlaps = c.L_IntOverlap.Caption();
  char* end = nullptr;
  const long long count = std::strtoll(overlaps.c_str(), &end, 10);
  // The count is set only when the whole caption is a number: "12" gives 12, "12 x" stops at the
  // space and gives none. An empty caption would also leave end at the terminator, hence the
  // separate test.
  if (!overlaps.empty() && end != nullptr && *end == '\0') s.ringOverlaps = count;
  s.mainsOn = MainsPowerOn(p_);
  return s;
}

void StatusKeeper::Write() {
  writing_ = true;
  // Clears the flag on every way out, an exception from the station or the listener included; left
  // set, it would block all later writes.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{writing_};
  last_ = Take();
  const std::string json = StatusJson(last_);
  // Cleared before the file is touched, so a change that comes in during the write sets it again
  // and is picked up by a later Poll.
  dirty_ = false;
  written_ = true;
  lastWrite_ = p_.station.MonotonicSeconds();
  ++writes_;
  writeError_ = p_.station.ReplaceFileUnforced(WorkFile(p_, kStatusFile), json).error;
  // Runs while writing_ is still set, so a Poll or Flush from the listener does nothing.
  if (onSnapshot_) onSnapshot_(last_, json);
}

}  // namespace uv
