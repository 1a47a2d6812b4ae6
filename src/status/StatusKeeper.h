// Keeps the status snapshot of one program: it listens to the console, hears
// the program's health (the scheduler's ticks, a fatal start-up) and counts
// the runs from the run table, and writes status.json to the working
// directory, whole by way of a rename, whenever what it shows has changed,
// at most once a second on the station's clock. Whoever serves the status
// elsewhere (an HTTP server, a service manager's watchdog) hears each
// snapshot and each tick. It only looks: it never changes the console or the
// program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "console/RunTally.h"
#include "program/Program.h"
#include "status/StatusSnapshot.h"

namespace uv {

inline constexpr const char* kStatusFile = "status.json";

// The state a console shows, in the words of StatusState; fatalPending when
// a fatal start-up was reported since the last start-up began.
std::string ConsoleState(const ConsoleModel& console, bool fatalPending);

class StatusKeeper : public HealthWatcher {
 public:
  using SnapshotListener = std::function<void(const StatusSnapshot&, const std::string& json)>;

  // Listens to the program's console from now on and becomes its health
  // watcher; it must outlive the console's changes. minInterval is the
  // least time between two writes, in station seconds.
  StatusKeeper(Program& program, std::string programName, double minInterval = 1.0);
  ~StatusKeeper() override;
  StatusKeeper(const StatusKeeper&) = delete;
  StatusKeeper& operator=(const StatusKeeper&) = delete;

  // Writes the snapshot when something changed and the interval since the
  // last write has passed. For the host's timer, so that the last change of
  // a quiet spell is written too.
  void Poll();
  // Writes the snapshot now, changed or not.
  void Flush();
  // The program has ended: the state says so from now on, written at once.
  void Ended(const std::string& reason);

  // Hears every snapshot taken, after its write (which may have failed).
  void OnSnapshot(SnapshotListener listener) { onSnapshot_ = std::move(listener); }
  // Hears every tick of the scheduler (a watchdog's sign of life).
  void OnTick(std::function<void()> listener) { onTick_ = std::move(listener); }

  // The snapshot as last taken.
  const StatusSnapshot& Last() const { return last_; }
  // Why the last write failed; "" when it succeeded.
  const std::string& LastWriteError() const { return writeError_; }
  int64_t Writes() const { return writes_; }

  // HealthWatcher
  void ScheduleTicked() override;
  void FatalStartUp(const std::string& message, const std::string& setting) override;

 private:
  void Changed(const Control& c);
  void RunReported(const std::string& line);
  StatusSnapshot Take();
  void Write();

  Program& p_;
  std::string programName_;
  double minInterval_;
  RunTally tally_;
  bool dirty_ = true;
  bool writing_ = false;
  double lastWrite_ = 0;
  bool written_ = false;
  int64_t writes_ = 0;
  std::string writeError_;

  int64_t ticks_ = 0;
  std::string lastTick_;
  std::string lastFatal_;
  std::string lastFatalSetting_;
  bool fatalPending_ = false;
  std::string ended_;
  LastRunStatus lastRun_;
  std::optional<double> lastFiledRunTime_;
  StatusSnapshot last_;
  SnapshotListener onSnapshot_;
  std::function<void()> onTick_;
};

}  // namespace uv
