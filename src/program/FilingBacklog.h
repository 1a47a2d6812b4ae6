// The records the filing has not yet put into every file they belong in, kept
// by the program from one filing to the next: a record one data file took and
// the other did not, or one that no file could take (a full disk). They are
// completed in the order they were measured, at the next filing, at every
// start and while the program waits between runs; nothing is ever taken back
// out of a file. The filing layer owns the logic; this is its memory.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace uv {

// Where one data file stands with a record.
struct RecordCopy {
  std::string file;  // the data file's name in the working directory ("UVx26355.FPN")
  // The offset the record goes to: the file's length when the record was
  // placed there; -1 while it waits behind an earlier record of that file.
  int64_t at = -1;
  bool landed = false;
  // Why the last try did not land it ("" before any try).
  std::string error;
};

struct PendingRecord {
  std::string bytes;  // the record as filed
  RecordCopy month, day;
  // The filed report line up to its record number ("2026 12 21  10 20 07
  // 030.5  2 1  UVx26DEC.FPN"); the number follows the month file's place.
  std::string lineStart;
  // The run log's day header goes before its line.
  bool headerDue = false;
  // A run log append under way when the journal was written: where it
  // starts and what it appends (-1: none). A restart finishes it.
  int64_t logAt = -1;
  std::string logText;
  // This program run measured it (it did not come from an earlier run's
  // journal). Not kept in the journal.
  bool measuredHere = false;
};

struct FilingBacklog {
  std::vector<PendingRecord> records;  // in the order they were measured
  // The journal of an earlier program run has been taken up.
  bool journalRead = false;
  // The journal on disk holds every record above as it stands.
  bool journalCurrent = true;
  // The size of the journal on disk without the record bytes at its end;
  // -1 when it holds none (or there is none).
  int64_t journalHeadSize = -1;
  // When the waiting loop last tried the backlog (the continuous clock).
  double lastTry = -std::numeric_limits<double>::infinity();
};

}  // namespace uv
