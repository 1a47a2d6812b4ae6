// Putting a run's record into the month and the day data file and its line
// into the run log. The data files only ever grow by whole records: a record
// one file took stays there when the other cannot take it, and the other is
// completed later, in the order the records were measured, until it lands;
// a record no file can take (a full disk) is held in memory. Everything not
// yet in both files waits in the program's filing backlog and, when it fits
// on the disk, in the filing journal, so that a killed program completes it
// at its next start. Called by the run report (a new record) and by the
// supervisor (at every start, and while it waits between runs).
#pragma once

#include <string>
#include <vector>

#include "program/FilingBacklog.h"

namespace uv {

struct Program;

// The error text of a copy that waits until an earlier record of the same
// file is in it.
constexpr const char* kHeldBehindEarlier = "Held Behind Earlier Records";

// The report's text for a record not filed whole (after time and SZA).
std::string FilingErrorText(const std::string& monthError, const std::string& dayError);

// What a pass over the backlog did.
struct FilingPass {
  // The report lines of earlier records now in both files, as the run log
  // got them, in order; and of those, the lines of records this program run
  // measured (not ones a journal of an earlier run handed on).
  std::vector<std::string> completed;
  std::vector<std::string> completedHere;
  // Why the run log did not take a line ("" when it took them all).
  std::string logError;
  // Lines for the operator about the journal itself.
  std::vector<std::string> notes;
  // Something reached a file or left the backlog.
  bool changed = false;
};

struct NewRecord {
  std::string bytes;      // the record as filed
  std::string monthName;  // the month's name without ".FPN" ("UVx26DEC")
  std::string dayName;    // the day's ("UVx26355")
  // The filed report line up to its record number, and the line's start
  // before a filing error (time text and SZA).
  std::string lineStart;
  std::string errorLineStart;
  bool newDay = false;  // the run log's day header goes before its line
};

struct NewRecordFiled {
  // The record's report line: filed with its record number, or with the
  // filing error texts of the two files.
  std::string line;
  // Whether the record is in both files now.
  bool whole = false;
  FilingPass pass;
};

// Files a newly measured record after the records waiting before it, and
// its line into the run log (the filed line once the record is in both
// files; until then the filing error line, and the filed line later).
NewRecordFiled FileNewRecord(Program& p, const NewRecord& record);

// Takes up a journal a killed program left (once per program run) and tries
// every waiting record, in order.
FilingPass TryPendingRecords(Program& p);

// What waits, for whoever watches the station.
struct BacklogSummary {
  int records = 0;         // records waiting for a file
  int held = 0;            // of them, those no data file holds yet
  int linesWaiting = 0;    // of them, those in both files whose run log line waits
  bool inJournal = false;  // the journal holds them as they stand
  struct Lack {
    std::string file;
    int records = 0;    // records the file lacks
    std::string first;  // the centre time of the first ("2026 12 21  10 20 07")
    std::string error;  // why the last try at the first did not land it
  };
  std::vector<Lack> lacks;
};
BacklogSummary SummariseBacklog(const FilingBacklog& backlog);

// One line for the operator while records wait for a data file: which file
// lacks which records, how many no file holds, and that they are retried;
// "" when none do (a line that waits for the run log is told by the log's
// own note).
std::string PendingFilingLine(const FilingBacklog& backlog);

// How long the waiting loop leaves between tries, in seconds.
constexpr double kFilingRetrySeconds = 60.0;

}  // namespace uv
