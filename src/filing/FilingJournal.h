// The filing's note on disk. Before a run's record goes into the month and
// the day file, and its line into the run log, the filing writes down (whole,
// forced to disk) every record of its backlog: the files each one belongs in,
// where it goes in each, whether it is there, and the run log append under
// way. A record's bytes are written out while no data file holds them;
// otherwise the journal says which file holds them. The journal is rewritten
// when the backlog changes and removed once it is empty. A program that dies
// in between takes the journal up at its next start and completes what it
// lists, so the month file and its day files come to hold the same records
// and no measured record that reached the journal is lost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "program/FilingBacklog.h"

namespace uv {

struct Program;

// The journal's file in the working directory.
constexpr const char* kFilingJournal = "Filing.pending";

// One record as the journal gives it. Without its bytes (hasBytes false)
// they lie in a data file, at one of its copies' places; hash and size
// check them there.
struct JournalEntry {
  PendingRecord record;
  bool hasBytes = false;
  int64_t size = 0;
  uint64_t hash = 0;
};

// 64-bit FNV-1a of the bytes: the check of a record's bytes found in a file.
uint64_t RecordHash(const std::string& bytes);

// The journal as bytes, and back. The bytes of the records no data file
// holds come last, after everything else (JournalHead): a journal cut back
// to its head has given their room to the data files, and a restart looks
// for them there. Parsing also takes the layout of the earlier program
// versions (one filing: the month file, the day file, the run log). False
// for anything that is not a whole journal.
std::string JournalBytes(const std::vector<PendingRecord>& records);
std::string JournalHead(const std::vector<PendingRecord>& records);
bool ParseJournal(const std::string& bytes, std::vector<JournalEntry>& entries);

// Writes the journal (a new name renamed into place) or removes it. With
// headOnly, the journal is its head alone (for a disk without room for the
// records' copies: it still says where each record goes).
[[nodiscard]] std::string WriteJournal(Program& p, const std::vector<PendingRecord>& records,
                                       bool headOnly = false);
[[nodiscard]] FileResult RemoveJournal(Program& p);
// Cuts the journal back to its head (of headSize bytes, as JournalHead gave
// it when the journal was written), so a disk with room for a record but not
// for it and the journal too takes the record.
[[nodiscard]] FileResult GiveUpJournalBytes(Program& p, int64_t headSize);

struct JournalReading {
  // The journal was taken up (or there was none): false when it could not
  // be read now and must not be written over; try again later.
  bool done = true;
  std::vector<PendingRecord> records;
  // Lines for the operator: a journal put aside, a record whose bytes are
  // gone from the file that held them.
  std::vector<std::string> notes;
};

// Reads the journal a killed program left, with every record's bytes. A
// journal that is not one is renamed aside (Filing.pending.bad-K), never
// removed.
JournalReading ReadJournal(Program& p);

}  // namespace uv
