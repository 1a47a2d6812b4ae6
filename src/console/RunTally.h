// Counts a station's runs from what its console shows: a run starts when the
// Start button's caption turns to "Halt Run", and ends with one new line at
// the top of the run table, which says whether the run was filed and, if not,
// why. A run whose record met a filing error counts as filed once the table
// shows its filed line (the record got into its files later).
#pragma once

#include <map>
#include <set>
#include <string>

#include "console/ConsoleTranscript.h"

namespace uv {

class ConsoleModel;

class RunTally {
 public:
  enum class Outcome { Filed, NotFiled };

  // Listens to the console's Start button and run table from now on. The
  // tally must outlive the console's changes.
  void Attach(ConsoleModel& console);

  // The Start button's caption as it is now; counts a run at each change to
  // "Halt Run".
  void StartCaption(const std::string& caption);
  // The run table's text as it is now. Returns true when it shows a new
  // run's line at the top, which is then counted (a run completed later is
  // counted as filed, and is no new run).
  bool RunTable(const std::string& text);
  // Counts one report line; true for a new run's.
  bool ReportLine(const std::string& line);

  int Started() const { return started_; }
  int Filed() const { return filed_; }
  int NotFiled() const { return notFiled_; }
  // The runs not filed by their report text without its time: "RUN HALTED:
  // UPS REPORTS POWER FAILURE", "RUN NOT FILED BECAUSE OF HARD ANALOG ERROR
  // 4130"; a run whose record could not be written counts as "FILING ERROR"
  // until its record is completed.
  const std::map<std::string, int>& NotFiledByReason() const { return reasons_; }
  // The newest line counted.
  const std::string& LastLine() const { return lastLine_; }

  // A run's miss of its scheduled centre (scheduled minus measured turning
  // point, seconds), for the runs that got as far as the centre-time check.
  void CentreMiss(float seconds);
  int CentreMisses() const { return misses_; }
  // Mean and population standard deviation of the misses; 0 without any.
  double MeanCentreMissSeconds() const;
  double CentreMissSpreadSeconds() const;

  // How a report line reads: filed ("... UVx26DEC.FPN 00001"), or not filed
  // with its reason.
  static Outcome Classify(const std::string& line, std::string& reason);

 private:
  int started_ = 0;
  int filed_ = 0;
  int notFiled_ = 0;
  std::map<std::string, int> reasons_;
  static constexpr const char* kFilingError = "FILING ERROR";
  // The times of the runs counted with a filing error, awaiting completion.
  std::set<std::string> awaited_;
  std::string lastCompletion_;
  std::string caption_;
  std::string lastLine_;
  int misses_ = 0;
  double missSum_ = 0, missSquares_ = 0;
};

}  // namespace uv
