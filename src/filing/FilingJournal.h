// The note a filing leaves while it is under way. Before a run's record goes
// into the month and the day file, and its line into the run log, the filing
// writes down (whole, forced to disk) each file's name, the length it has
// now, and the bytes it is to receive. The note is removed once all three
// hold them. A program that dies in between finds the note at its next start
// and finishes the filing, so the month file and its day files always hold
// the same records and no measured record is lost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace uv {

struct Program;

// The journal's file in the working directory.
constexpr const char* kFilingJournal = "Filing.pending";

struct JournalEntry {
  std::string name;          // a file of the working directory, without directory
  int64_t lengthBefore = 0;  // its length before the filing
  std::string bytes;         // what the filing appends to it
  bool operator==(const JournalEntry&) const = default;
};

// The journal as bytes, and back; false for anything that is not a whole
// journal (a note torn by a power cut is no note: nothing was appended yet).
std::string JournalBytes(const std::vector<JournalEntry>& entries);
bool ParseJournal(const std::string& bytes, std::vector<JournalEntry>& entries);

// Writes the journal (a new name renamed into place). Returns "" or the error.
std::string WriteJournal(Program& p, const std::vector<JournalEntry>& entries);
void RemoveJournal(Program& p);

// Finishes a filing that a journal left behind: each file it names is made
// to hold its bytes right after its former length, once (a part that got
// there is cut off first), and the journal is removed. A journal whose files
// have moved on since (one is longer than its entry allows, or holds other
// bytes there) is stale and only removed. Returns a line for the operator
// naming the files completed, or "" when there was nothing to finish.
std::string RecoverInterruptedFiling(Program& p);

}  // namespace uv
