#include "filing/RecordFiling.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/Format.h"
#include "filing/FilingJournal.h"
#include "filing/RecordFile.h"
#include "filing/RunLog.h"
#include "platform/StationFiles.h"
#include "program/Program.h"

namespace uv {
namespace {

constexpr const char* kNotMultiple = " :Not Multiple of Record Length";

// An earlier record of the backlog still waits for this file.
bool HeldBehind(const FilingBacklog& b, size_t index, const std::string& file) {
  for (size_t i = 0; i < index; ++i) {
    for (const RecordCopy* c : {&b.records[i].month, &b.records[i].day}) {
      if (c->file == file && !c->landed) return true;
    }
  }
  return false;
}

// Where the latest earlier record of the backlog ends in this file; -1
// when none of them is placed there.
int64_t EndOfEarlier(const FilingBacklog& b, size_t index, const std::string& file) {
  for (size_t i = index; i-- > 0;) {
    const PendingRecord& r = b.records[i];
    for (const RecordCopy* c : {&r.month, &r.day}) {
      if (c->file == file && c->at >= 0) return c->at + static_cast<int64_t>(r.bytes.size());
    }
  }
  return -1;
}

// A data file's length before a record goes on its end, with a partial last
// record put aside first; note gets the report's text for a file that was
// not a whole number of records.
int64_t RecordBoundary(Program& p, const std::string& path, int64_t recordLength,
                       std::string& note) {
  int64_t length = 0;
  if (!p.station.FileLength(path, length).ok()) length = 0;
  if (length % recordLength == 0) return length;
  note = kNotMultiple;
  return MoveTailAside(p.station, path, length, recordLength);
}

// Where a record tried before stands at the end of its file, having got
// there (whole, or its first part) at a try the program did not live to
// note; -1 when the file does not end with it.
int64_t EndsWith(Program& p, const std::string& path, const std::string& bytes) {
  const auto size = static_cast<int64_t>(bytes.size());
  int64_t length = 0;
  if (!p.station.FileLength(path, length).ok() || length == 0) return -1;
  const int64_t from = length % size == 0 ? length - size : length - length % size;
  std::string tail;
  if (from < 0 || !p.station.ReadFileRange(path, from, length - from, tail).ok()) return -1;
  return std::string_view(bytes).substr(0, tail.size()) == tail ? from : -1;
}

// Decides where a record goes in one file: after the earlier records of the
// backlog placed there, or at the file's end; not yet while an earlier one
// still waits for the file. A record tried before (again is true) that the
// file ends with, whole or in part, is placed where it stands.
void Place(Program& p, FilingBacklog& b, size_t index, RecordCopy& c, std::string& note,
           bool again) {
  if (c.landed || c.at >= 0) return;
  if (HeldBehind(b, index, c.file)) {
    c.error = kHeldBehindEarlier;
    return;
  }
  const std::string& bytes = b.records[index].bytes;
  const int64_t after = EndOfEarlier(b, index, c.file);
  if (after >= 0) {
    c.at = after;
    return;
  }
  const std::string path = WorkFile(p, c.file);
  const int64_t there = again ? EndsWith(p, path, bytes) : -1;
  c.at = there >= 0 ? there : RecordBoundary(p, path, static_cast<int64_t>(bytes.size()), note);
}

// A file's bytes from `base` on, as read to check what stands at and after
// the place an append was to go.
struct Window {
  int64_t base = 0;
  std::string bytes;
  int64_t End() const { return base + static_cast<int64_t>(bytes.size()); }
  std::string_view From(int64_t at) const {
    return std::string_view(bytes).substr(static_cast<size_t>(at - base));
  }
};

enum class Holding { All, Part, Other };

// What the file holds at `at` (its window starting there) against the bytes
// it is to hold there.
Holding HoldingAt(const Window& w, std::string_view bytes) {
  const std::string_view there = w.From(w.base).substr(0, bytes.size());
  if (there.size() == bytes.size()) return there == bytes ? Holding::All : Holding::Other;
  return bytes.substr(0, there.size()) == there ? Holding::Part : Holding::Other;
}

// Where the bytes stand whole in the window: at its start plus whole
// records, or at a record boundary, for a data file; at the start of a line
// for the run log. -1 when nowhere.
int64_t Find(const Window& w, std::string_view bytes, bool dataFile) {
  const auto size = static_cast<int64_t>(bytes.size());
  if (!dataFile) {
    const std::string_view text = w.bytes;
    for (size_t at = text.find(bytes); at != std::string_view::npos;
         at = text.find(bytes, at + 1)) {
      if (at == 0 || text[at - 1] == '\n') return w.base + static_cast<int64_t>(at);
    }
    return -1;
  }
  const int64_t aligned = (w.base + size - 1) / size * size;
  for (const int64_t first : {w.base, aligned}) {
    for (int64_t at = first; at + size <= w.End(); at += size) {
      if (w.From(at).substr(0, bytes.size()) == bytes) return at;
    }
  }
  return -1;
}

// Where a part of the bytes that an append cut short ends the file (after
// the last whole record of a data file, after the last line of the run
// log); -1 when the file does not end so.
int64_t TornTail(const Window& w, std::string_view bytes, bool dataFile) {
  const auto size = static_cast<int64_t>(bytes.size());
  int64_t start = std::max(w.base, w.End() / size * size);
  if (!dataFile) {
    const size_t lf = w.bytes.rfind('\n');
    start = lf == std::string::npos ? w.base : w.base + static_cast<int64_t>(lf) + 1;
  }
  const std::string_view tail = w.From(start);
  if (tail.empty() || tail.size() >= bytes.size() || bytes.substr(0, tail.size()) != tail)
    return -1;
  return start;
}

// Makes the file hold bytes at `at`: nothing to do when it does, the rest
// appended after a part that got there before, all of them when the file
// ends at `at`. A file that holds something else there (changed by another
// hand, or the program died before it noted a new place) takes them at its
// end (at a record boundary for a data file) unless they stand further on
// already, whole or cut short. True once the file holds them; error says
// why not.
bool CompleteAt(Program& p, const std::string& path, int64_t& at, const std::string& bytes,
                bool dataFile, std::string& error, AppendFailure* failure = nullptr) {
  int64_t length = 0;
  const FileResult measured = p.station.FileLength(path, length);
  if (!measured.ok() && !measured.missing) {
    error = measured.error;
    return false;
  }
  if (!measured.ok()) length = 0;
  std::string_view rest = bytes;
  if (length != at) {
    Window w;
    w.base = std::min(std::max<int64_t>(at, 0), length);
    if (const FileResult read = p.station.ReadFileRange(path, w.base, length - w.base, w.bytes);
        !read.ok()) {
      error = read.error;
      return false;
    }
    const Holding holding = w.base == at ? HoldingAt(w, bytes) : Holding::Other;
    int64_t found = -1, torn = -1;
    if (holding == Holding::All) return true;
    if (holding == Holding::Part) {
      rest = rest.substr(static_cast<size_t>(w.End() - at));
    } else if ((found = Find(w, bytes, dataFile)) >= 0) {
      at = found;
      return true;
    } else if ((torn = TornTail(w, bytes, dataFile)) >= 0) {
      at = torn;
      rest = rest.substr(static_cast<size_t>(w.End() - torn));
    } else {
      std::string note;
      at = dataFile ? RecordBoundary(p, path, static_cast<int64_t>(bytes.size()), note) : length;
    }
  }
  // A line torn by another hand at the log's end stays a line of its own.
  std::string text(rest);
  if (!dataFile && rest.size() == bytes.size() && LogEndsTorn(p.station, path)) {
    text.insert(0, "\r\n");
    at += 2;
  }
  AppendFailure how;
  AppendWhole(p.station, path, text, error, how);
  if (failure != nullptr) {
    // A part that stood there before this append stays as well.
    *failure = how;
    failure->partLeft = how.partLeft || rest.size() < bytes.size();
  }
  return error.empty();
}

// A copy that failed and has nothing of itself in the file is placed anew
// at the next try, at the file's end as it then stands; one whose first part
// stands there is completed from it.
bool LandCopy(Program& p, const std::string& bytes, RecordCopy& c, bool& noRoom) {
  std::string error;
  AppendFailure how;
  c.landed = CompleteAt(p, WorkFile(p, c.file), c.at, bytes, true, error, &how);
  c.error = error;
  noRoom = how.noRoom;
  if (!c.landed && !how.partLeft) c.at = -1;
  return c.landed;
}

// Lands a copy; when the disk has no room for it and the journal written
// for this very filing holds record bytes, the journal gives their room up
// and the copy is tried once more. The journal keeps its head, where each
// record goes and its hash, so that a restart finds the bytes in the data
// file that took them: filing needs no more room than its records, its line
// and a few hundred bytes of journal.
bool LandWithRoom(Program& p, const std::string& bytes, RecordCopy& c, bool& journalBytes) {
  FilingBacklog& b = p.filing;
  bool noRoom = false;
  if (LandCopy(p, bytes, c, noRoom)) return true;
  if (!noRoom || !journalBytes || b.journalHeadSize < 0) return false;
  journalBytes = false;
  if (!GiveUpJournalBytes(p, b.journalHeadSize).ok()) return false;
  b.journalHeadSize = -1;
  b.journalCurrent = false;
  return LandCopy(p, bytes, c, noRoom);
}

// Places and lands both copies of a record as far as they can go now;
// true once both are in their files.
bool LandRecord(Program& p, size_t index, bool& journalBytes, bool& changed) {
  FilingBacklog& b = p.filing;
  for (RecordCopy* c : {&b.records[index].month, &b.records[index].day}) {
    std::string note;
    Place(p, b, index, *c, note, true);
    if (c->landed || c->at < 0) continue;
    if (LandWithRoom(p, b.records[index].bytes, *c, journalBytes)) changed = true;
  }
  return b.records[index].month.landed && b.records[index].day.landed;
}

std::string MonthNameOf(const PendingRecord& r) {
  const std::string& file = r.month.file;
  return file.size() > 4 ? file.substr(0, file.size() - 4) : file;
}

// The filed report line: the record number is the month file's length
// after the record over the record length, to the nearest (ties to even).
std::string FiledLine(const PendingRecord& r) {
  const auto length = static_cast<double>(r.bytes.size());
  const auto number =
      static_cast<int32_t>(std::nearbyint((static_cast<double>(r.month.at) + length) / length));
  return r.lineStart + " " + Format(number, "00000");
}

// The last line of a run log text (its header may stand before it).
std::string LastLine(const std::string& text) {
  const std::string_view body =
      std::string_view(text).substr(0, text.size() >= 2 ? text.size() - 2 : 0);
  const size_t start = body.rfind("\r\n");
  return std::string(start == std::string_view::npos ? body : body.substr(start + 2));
}

// The filed line of a record in both files.
std::string LineOf(const PendingRecord& r) {
  return r.logAt >= 0 ? LastLine(r.logText) : FiledLine(r);
}

// The line of a record now in both files, into its month's run log; true
// once it is there. A record stays in the backlog until its line is in.
bool LogCompleted(Program& p, PendingRecord& r, FilingPass& pass) {
  const std::string path = WorkFile(p, MonthNameOf(r) + ".LOG");
  std::string error;
  if (r.logAt >= 0) {
    CompleteAt(p, path, r.logAt, r.logText, false, error);
  } else {
    // The log may have the line already, whole or cut short: a record found
    // in both files after a restart may have been logged before the program
    // died. Every filed line names its centre's second and its record, so it
    // is looked for in the whole log.
    int64_t from = 0;
    CompleteAt(p, path, from, LogText(FiledLine(r), r.headerDue), false, error);
  }
  if (!error.empty()) pass.logError = error;
  return error.empty();
}

// Writes the backlog's journal; true when it is on disk. When the disk has
// no room for the copies of the records no data file holds, the journal is
// its head alone: it still tells a restart where every record goes, and a
// record a data file took is completed from there.
bool WriteBacklogJournal(Program& p) {
  FilingBacklog& b = p.filing;
  bool held = false;
  for (const PendingRecord& r : b.records) held = held || (!r.month.landed && !r.day.landed);
  b.journalHeadSize = -1;
  b.journalCurrent = WriteJournal(p, b.records).empty();
  if (b.journalCurrent && held) {
    b.journalHeadSize = static_cast<int64_t>(JournalHead(b.records).size());
  } else if (!b.journalCurrent && held) {
    b.journalCurrent = WriteJournal(p, b.records, true).empty();
  }
  return b.journalCurrent;
}

// The journal brought in line with the backlog: removed once nothing waits,
// rewritten when something changed. An unread journal is never written
// over.
void SettleJournal(Program& p, bool changed) {
  FilingBacklog& b = p.filing;
  if (!b.journalRead || (!changed && b.journalCurrent)) return;
  if (b.records.empty()) {
    const std::string path = WorkFile(p, kFilingJournal);
    b.journalCurrent = !p.station.FileExists(path) || RemoveJournal(p).ok();
    b.journalHeadSize = -1;
    return;
  }
  WriteBacklogJournal(p);
}

// The journal a killed program left, once per program run, before the
// records measured since.
void TakeUpJournal(Program& p, FilingPass& pass) {
  FilingBacklog& b = p.filing;
  if (b.journalRead) return;
  JournalReading reading = ReadJournal(p);
  // A record the journal lists whose bytes are nowhere any more is gone;
  // the journal is written anew without it.
  if (!reading.notes.empty()) b.journalCurrent = false;
  pass.notes = std::move(reading.notes);
  if (!reading.done) {
    b.journalCurrent = false;
    return;
  }
  b.journalRead = true;
  b.records.insert(b.records.begin(), std::make_move_iterator(reading.records.begin()),
                   std::make_move_iterator(reading.records.end()));
}

std::string CopyText(const RecordCopy& c, const std::string& note) {
  return (c.landed ? std::string() : c.error) + note;
}

}  // namespace

std::string FilingErrorText(const std::string& monthError, const std::string& dayError) {
  return std::string(": Filing Error:") + " Month File = " + monthError +
         " \\ Day File = " + dayError;
}

FilingPass TryPendingRecords(Program& p) {
  FilingPass pass;
  TakeUpJournal(p, pass);
  FilingBacklog& b = p.filing;
  bool journalBytes = false;
  // Records done stay in the backlog to the end of the pass: the records
  // after them are placed after them.
  std::vector<bool> done(b.records.size(), false);
  for (size_t i = 0; i < b.records.size(); ++i) {
    PendingRecord& r = b.records[i];
    const bool inBoth = r.month.landed && r.day.landed;
    if (!inBoth && !LandRecord(p, i, journalBytes, pass.changed)) continue;
    if (!inBoth) {
      pass.completed.push_back(LineOf(r));
      if (r.measuredHere) pass.completedHere.push_back(pass.completed.back());
    }
    done[i] = LogCompleted(p, r, pass);
    pass.changed = pass.changed || done[i];
  }
  size_t kept = 0;
  for (size_t i = 0; i < b.records.size(); ++i) {
    if (done[i]) continue;
    if (kept != i) b.records[kept] = std::move(b.records[i]);
    ++kept;
  }
  b.records.resize(kept);
  SettleJournal(p, pass.changed);
  return pass;
}

NewRecordFiled FileNewRecord(Program& p, const NewRecord& n) {
  NewRecordFiled out;
  out.pass = TryPendingRecords(p);
  FilingBacklog& b = p.filing;
  PendingRecord added;
  added.bytes = n.bytes;
  added.month.file = n.monthName + ".FPN";
  added.day.file = n.dayName + ".FPN";
  added.lineStart = n.lineStart;
  added.headerDue = n.newDay;
  added.measuredHere = true;
  b.records.push_back(std::move(added));
  const size_t index = b.records.size() - 1;
  PendingRecord& r = b.records[index];
  std::string monthNote, dayNote;
  Place(p, b, index, r.month, monthNote, false);
  Place(p, b, index, r.day, dayNote, false);

  // The line the run gets when both files take the record now; while it is
  // appended, the journal knows it, so a restart can finish it.
  const std::string logPath = WorkFile(p, n.monthName + ".LOG");
  const bool noted = !monthNote.empty() || !dayNote.empty();
  const std::string whole =
      noted ? n.errorLineStart + FilingErrorText(monthNote, dayNote) : FiledLine(r);
  int64_t logLength = 0;
  const FileResult measured = p.station.FileLength(logPath, logLength);
  if (r.month.at >= 0 && r.day.at >= 0 && (measured.ok() || measured.missing)) {
    r.logAt = measured.ok() ? logLength : 0;
    r.logText = LogText(whole, n.newDay);
  }
  // The journal written now may give the room of its record bytes up.
  bool journalBytes = b.journalRead && WriteBacklogJournal(p) && b.journalHeadSize >= 0;

  bool changed = true;
  if (LandRecord(p, index, journalBytes, changed)) {
    out.whole = true;
    out.line = whole;
    // Its line, once the log takes it; until then it waits with the backlog.
    if (LogCompleted(p, r, out.pass))
      b.records.erase(b.records.begin() + static_cast<std::ptrdiff_t>(index));
  } else {
    out.line =
        n.errorLineStart + FilingErrorText(CopyText(r.month, monthNote), CopyText(r.day, dayNote));
    r.logAt = -1;
    r.logText.clear();
    std::string error = AppendLogText(p.station, logPath, LogText(out.line, r.headerDue));
    if (error.empty()) {
      r.headerDue = false;
    } else {
      out.pass.logError = error;
    }
  }
  SettleJournal(p, changed);
  return out;
}

BacklogSummary SummariseBacklog(const FilingBacklog& b) {
  BacklogSummary summary;
  summary.records = static_cast<int>(b.records.size());
  summary.inJournal = b.journalCurrent;  // held ones only with their copies, below
  for (const PendingRecord& r : b.records) {
    if (!r.month.landed && !r.day.landed) {
      ++summary.held;
      summary.inJournal = summary.inJournal && b.journalHeadSize >= 0;
    }
    if (r.month.landed && r.day.landed) ++summary.linesWaiting;
    for (const RecordCopy* c : {&r.month, &r.day}) {
      if (c->landed) continue;
      BacklogSummary::Lack* lack = nullptr;
      for (BacklogSummary::Lack& l : summary.lacks) lack = l.file == c->file ? &l : lack;
      if (lack == nullptr) {
        summary.lacks.push_back({c->file, 0, r.lineStart.substr(0, 20), c->error});
        lack = &summary.lacks.back();
      }
      ++lack->records;
    }
  }
  return summary;
}

std::string PendingFilingLine(const FilingBacklog& b) {
  if (b.records.empty()) return "";
  const BacklogSummary summary = SummariseBacklog(b);
  // A record in both files whose line waits is the run log's note's.
  if (summary.lacks.empty()) return "";
  std::string line = "FILING PENDING, TO BE RETRIED: ";
  if (summary.held > 0) {
    line += std::to_string(summary.held) + (summary.held == 1 ? " RECORD" : " RECORDS") +
            " HELD IN MEMORY" +
            (summary.inJournal ? " AND IN " + std::string(kFilingJournal) : " ONLY") + "; ";
  }
  for (size_t i = 0; i < summary.lacks.size(); ++i) {
    const BacklogSummary::Lack& l = summary.lacks[i];
    line += (i > 0 ? "; " : "") + l.file + " LACKS " +
            (l.records == 1 ? "THE RECORD OF " + l.first
                            : std::to_string(l.records) + " RECORDS FROM " + l.first);
    if (!l.error.empty()) line += " (" + l.error + ")";
  }
  return line;
}

}  // namespace uv
