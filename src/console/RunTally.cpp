#include "console/RunTally.h"

#include <cmath>

#include "console/ConsoleModel.h"

namespace uv {
namespace {

constexpr const char* kHaltCaption = "Halt Run";
// "yyyy mm dd  hh mm ss", the time every report line starts with.
constexpr size_t kTimeWidth = 20;

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

bool StartsWithTime(const std::string& line) {
  static constexpr char kPattern[] = "dddd dd dd  dd dd dd";
  if (line.size() < kTimeWidth) return false;
  for (size_t i = 0; i < kTimeWidth; ++i) {
    if (kPattern[i] == 'd' ? !IsDigit(line[i]) : line[i] != ' ') return false;
  }
  return true;
}

// A filed run's line ends in the month file's name and the record number.
bool EndsInRecord(const std::string& line) {
  const size_t at = line.rfind(".FPN ");
  if (at == std::string::npos || at + 5 >= line.size()) return false;
  for (size_t i = at + 5; i < line.size(); ++i) {
    if (!IsDigit(line[i])) return false;
  }
  return true;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

void RunTally::Attach(ConsoleModel& console) {
  const Control* start = &console.Command_StartProgram;
  const Control* table = &console.Text_RunReport;
  StartCaption(start->Caption());
  RunTable(table->Text());
  console.AddListener([this, start, table](const Control& c, bool) {
    if (&c == start) StartCaption(c.Caption());
    if (&c == table) RunTable(c.Text());
  });
}

void RunTally::StartCaption(const std::string& caption) {
  if (caption == kHaltCaption && caption_ != kHaltCaption) ++started_;
  caption_ = caption;
}

bool RunTally::RunTable(const std::string& text) {
  // The table also changes when it is enabled, disabled or emptied for a
  // new day; only a new top line is a new run, or the completion of one.
  // Every line carries its time, so a new line never repeats the one before
  // it.
  const std::string newest = NewestRunTableLine(text);
  if (newest.empty() || newest == lastLine_ || newest == lastCompletion_) return false;
  return ReportLine(newest);
}

bool RunTally::ReportLine(const std::string& line) {
  std::string reason;
  const Outcome outcome = Classify(line, reason);
  const std::string time = StartsWithTime(line) ? line.substr(0, kTimeWidth) : std::string();
  if (outcome == Outcome::Filed && !time.empty() && awaited_.erase(time) != 0) {
    // The record of a run counted with a filing error got into its files.
    lastCompletion_ = line;
    ++filed_;
    --notFiled_;
    if (--reasons_[kFilingError] == 0) reasons_.erase(kFilingError);
    return false;
  }
  lastLine_ = line;
  if (outcome == Outcome::Filed) {
    ++filed_;
  } else {
    ++notFiled_;
    ++reasons_[reason];
    if (reason == kFilingError && !time.empty()) awaited_.insert(time);
  }
  return true;
}

RunTally::Outcome RunTally::Classify(const std::string& line, std::string& reason) {
  reason.clear();
  if (line.find(": Filing Error:") != std::string::npos) {
    reason = kFilingError;
  } else if (EndsInRecord(line)) {
    return Outcome::Filed;
  } else {
    reason = Trimmed(StartsWithTime(line) ? line.substr(kTimeWidth) : line);
  }
  return Outcome::NotFiled;
}

void RunTally::CentreMiss(float seconds) {
  ++misses_;
  missSum_ += seconds;
  missSquares_ += static_cast<double>(seconds) * seconds;
}

double RunTally::MeanCentreMissSeconds() const { return misses_ > 0 ? missSum_ / misses_ : 0.0; }

double RunTally::CentreMissSpreadSeconds() const {
  if (misses_ == 0) return 0.0;
  const double mean = MeanCentreMissSeconds();
  const double variance = missSquares_ / misses_ - mean * mean;
  return variance > 0 ? std::sqrt(variance) : 0.0;
}

}  // namespace uv
