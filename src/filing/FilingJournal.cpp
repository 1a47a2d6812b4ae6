#include "filing/FilingJournal.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "filing/RecordFile.h"
#include "platform/StationFiles.h"
#include "program/Program.h"

namespace uv {
namespace {

constexpr std::string_view kMagic = "UV FILING JOURNAL 2\r\n";
// The layout of the earlier versions: one filing's three appends.
constexpr std::string_view kMagicOne = "UV FILING JOURNAL 1\r\n";
// A backlog of this many records is months of a full disk.
constexpr int64_t kMaxEntries = 100000;
constexpr int kFields = 13;

bool ReadNumber(std::string_view text, int64_t& value, int base = 10) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ReadFlag(std::string_view text, bool& flag) {
  if (text != "0" && text != "1") return false;
  flag = text == "1";
  return true;
}

// The next CR LF line of text from pos; false at the end.
bool NextLine(const std::string& text, size_t& pos, std::string_view& line) {
  const size_t end = text.find("\r\n", pos);
  if (end == std::string::npos) return false;
  line = std::string_view(text).substr(pos, end - pos);
  pos = end + 2;
  return true;
}

std::vector<std::string_view> Split(std::string_view line, size_t most) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  while (fields.size() + 1 < most) {
    const size_t tab = line.find('\t', pos);
    if (tab == std::string_view::npos) break;
    fields.push_back(line.substr(pos, tab - pos));
    pos = tab + 1;
  }
  fields.push_back(line.substr(pos));
  return fields;
}

// A file name of the working directory, as the filing makes them.
bool PlainName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

std::string Hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

bool HoldsBytes(const PendingRecord& r) { return !r.month.landed && !r.day.landed; }

std::string EntryLine(const PendingRecord& r) {
  const auto copy = [](const RecordCopy& c) {
    return c.file + "\t" + std::to_string(c.at) + "\t" + (c.landed ? "1" : "0");
  };
  return copy(r.month) + "\t" + copy(r.day) + "\t" + std::to_string(r.bytes.size()) + "\t" +
         Hex(RecordHash(r.bytes)) + "\t" + (HoldsBytes(r) ? "1" : "0") + "\t" +
         (r.headerDue ? "1" : "0") + "\t" + std::to_string(r.logAt) + "\t" +
         std::to_string(r.logAt >= 0 ? r.logText.size() : 0) + "\t" + r.lineStart + "\r\n";
}

bool ReadCopy(const std::vector<std::string_view>& f, size_t i, RecordCopy& c) {
  c.file = std::string(f[i]);
  return PlainName(f[i]) && ReadNumber(f[i + 1], c.at) && c.at >= -1 &&
         ReadFlag(f[i + 2], c.landed);
}

// One entry line; logSize receives the size of its log text.
bool ReadEntry(std::string_view line, JournalEntry& e, int64_t& logSize) {
  const std::vector<std::string_view> f = Split(line, kFields);
  if (f.size() != kFields) return false;
  PendingRecord& r = e.record;
  const bool ok = ReadCopy(f, 0, r.month) && ReadCopy(f, 3, r.day) && ReadNumber(f[6], e.size) &&
                  e.size > 0 && f[7].size() == 16 &&
                  std::from_chars(f[7].data(), f[7].data() + 16, e.hash, 16).ec == std::errc() &&
                  ReadFlag(f[8], e.hasBytes) && ReadFlag(f[9], r.headerDue) &&
                  ReadNumber(f[10], r.logAt) && r.logAt >= -1 && ReadNumber(f[11], logSize) &&
                  logSize >= 0;
  r.lineStart = std::string(f[12]);
  // A record no file holds is in the journal; one a file holds is not.
  return ok && e.hasBytes == (!r.month.landed && !r.day.landed) && (r.logAt >= 0 || logSize == 0) &&
         (!r.month.landed || r.month.at >= 0) && (!r.day.landed || r.day.at >= 0);
}

bool ParseCurrent(const std::string& bytes, std::vector<JournalEntry>& entries) {
  size_t pos = kMagic.size();
  std::string_view line;
  int64_t count = 0;
  if (!NextLine(bytes, pos, line) || !ReadNumber(line, count) || count < 1 || count > kMaxEntries) {
    return false;
  }
  std::vector<int64_t> logSizes;
  for (int64_t i = 0; i < count; ++i) {
    JournalEntry e;
    int64_t logSize = 0;
    if (!NextLine(bytes, pos, line) || !ReadEntry(line, e, logSize)) return false;
    entries.push_back(std::move(e));
    logSizes.push_back(logSize);
  }
  if (!NextLine(bytes, pos, line) || !line.empty()) return false;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto size = static_cast<size_t>(logSizes[i]);
    if (bytes.size() - pos < size) return false;
    entries[i].record.logText = bytes.substr(pos, size);
    pos += size;
  }
  // The records' own bytes follow, all of them; or none, when the journal
  // gave their room to the data files (they are looked for there).
  if (pos == bytes.size()) {
    for (JournalEntry& e : entries) e.hasBytes = false;
    return true;
  }
  for (JournalEntry& e : entries) {
    if (!e.hasBytes) continue;
    const auto size = static_cast<size_t>(e.size);
    if (bytes.size() - pos < size) return false;
    e.record.bytes = bytes.substr(pos, size);
    if (RecordHash(e.record.bytes) != e.hash) return false;
    pos += size;
  }
  return pos == bytes.size();
}

// The earlier layout: a count, then name, length before and size a line,
// an empty line and the bytes: the month file's, the day file's, the run
// log's.
bool ParseFirstLayout(const std::string& bytes, std::vector<JournalEntry>& entries) {
  size_t pos = kMagicOne.size();
  std::string_view line;
  int64_t count = 0;
  if (!NextLine(bytes, pos, line) || !ReadNumber(line, count) || count < 2 || count > 3) {
    return false;
  }
  struct Part {
    std::string name;
    int64_t at = 0, size = 0;
  };
  std::vector<Part> parts;
  for (int64_t i = 0; i < count; ++i) {
    if (!NextLine(bytes, pos, line)) return false;
    const std::vector<std::string_view> f = Split(line, 3);
    Part part;
    if (f.size() != 3 || !PlainName(f[0]) || !ReadNumber(f[1], part.at) || part.at < 0 ||
        !ReadNumber(f[2], part.size) || part.size < 0) {
      return false;
    }
    part.name = std::string(f[0]);
    parts.push_back(part);
  }
  if (!NextLine(bytes, pos, line) || !line.empty()) return false;
  std::vector<std::string> contents;
  for (const Part& part : parts) {
    if (bytes.size() - pos < static_cast<size_t>(part.size)) return false;
    contents.push_back(bytes.substr(pos, static_cast<size_t>(part.size)));
    pos += static_cast<size_t>(part.size);
  }
  if (pos != bytes.size() || contents[0] != contents[1] || contents[0].empty()) return false;
  JournalEntry e;
  e.hasBytes = true;
  e.size = static_cast<int64_t>(contents[0].size());
  e.record.bytes = contents[0];
  e.hash = RecordHash(e.record.bytes);
  e.record.month = {parts[0].name, parts[0].at, false, ""};
  e.record.day = {parts[1].name, parts[1].at, false, ""};
  if (parts.size() == 3) {
    e.record.logAt = parts[2].at;
    e.record.logText = contents[2];
  }
  entries.push_back(std::move(e));
  return true;
}

// The record's bytes from a data file that holds them, checked: the copy
// marked landed, or one that got there before the program died.
bool FetchBytes(Program& p, JournalEntry& e) {
  for (const RecordCopy* c : {&e.record.month, &e.record.day}) {
    if (c->at < 0) continue;
    std::string& bytes = e.record.bytes;
    if (!p.station.ReadFileRange(WorkFile(p, c->file), c->at, e.size, bytes).ok()) continue;
    if (static_cast<int64_t>(bytes.size()) == e.size && RecordHash(bytes) == e.hash) return true;
  }
  e.record.bytes.clear();
  return false;
}

// A part of a record that can no longer be completed (the program died as
// its one copy moved from the journal into a data file) is put aside beside
// the file it ends, so the file holds whole records again; nothing is
// removed.
void PutTornPartsAside(Program& p, const JournalEntry& e) {
  for (const RecordCopy* c : {&e.record.month, &e.record.day}) {
    const std::string path = WorkFile(p, c->file);
    int64_t length = 0;
    if (c->at < 0 || !p.station.FileLength(path, length).ok()) continue;
    if (length > c->at && length < c->at + e.size && length % e.size != 0) {
      (void)MoveTailAside(p.station, path, length, e.size);  // failing, it stays as it was
    }
  }
}

// Renames a journal that cannot be used out of the way, under the first
// free name; true when it is gone from its place.
bool PutAside(Program& p, const std::string& path, const std::string& why) {
  const std::string stem = path + "." + why + "-";
  for (int k = 1; k <= 999; ++k) {
    const std::string aside = stem + std::to_string(k);
    if (p.station.FileExists(aside)) continue;
    return p.station.RenameFile(path, aside).ok();
  }
  return false;
}

}  // namespace

uint64_t RecordHash(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const char ch : bytes) {
    hash ^= static_cast<unsigned char>(ch);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string JournalBytes(const std::vector<PendingRecord>& records) {
  std::string text = JournalHead(records);
  for (const PendingRecord& r : records) {
    if (HoldsBytes(r)) text += r.bytes;
  }
  return text;
}

std::string JournalHead(const std::vector<PendingRecord>& records) {
  std::string text(kMagic);
  text += std::to_string(records.size()) + "\r\n";
  for (const PendingRecord& r : records) text += EntryLine(r);
  text += "\r\n";
  for (const PendingRecord& r : records) {
    if (r.logAt >= 0) text += r.logText;
  }
  return text;
}

bool ParseJournal(const std::string& bytes, std::vector<JournalEntry>& entries) {
  entries.clear();
  bool ok = false;
  if (bytes.compare(0, kMagic.size(), kMagic) == 0) {
    ok = ParseCurrent(bytes, entries);
  } else if (bytes.compare(0, kMagicOne.size(), kMagicOne) == 0) {
    ok = ParseFirstLayout(bytes, entries);
  }
  if (!ok) entries.clear();
  return ok;
}

std::string WriteJournal(Program& p, const std::vector<PendingRecord>& records, bool headOnly) {
  return ReplaceWhole(p.station, WorkFile(p, kFilingJournal),
                      headOnly ? JournalHead(records) : JournalBytes(records));
}

FileResult RemoveJournal(Program& p) { return p.station.RemoveFile(WorkFile(p, kFilingJournal)); }

FileResult GiveUpJournalBytes(Program& p, int64_t headSize) {
  return p.station.TruncateFile(WorkFile(p, kFilingJournal), headSize);
}

JournalReading ReadJournal(Program& p) {
  JournalReading reading;
  const std::string path = WorkFile(p, kFilingJournal);
  // A journal that never got its final name was never acted on. Should it
  // stay (it cannot be removed now), it is only ever written over.
  if (p.station.FileExists(path + ".new")) (void)p.station.RemoveFile(path + ".new");
  if (!p.station.FileExists(path)) return reading;
  std::string bytes;
  std::vector<JournalEntry> entries;
  if (!p.station.ReadFile(path, bytes).ok()) {
    reading.done = PutAside(p, path, "unread");
    if (reading.done) reading.notes.push_back("FILING JOURNAL UNREADABLE, PUT ASIDE: " + path);
    return reading;
  }
  if (!ParseJournal(bytes, entries)) {
    reading.done = PutAside(p, path, "bad");
    if (reading.done) reading.notes.push_back("FILING JOURNAL NOT UNDERSTOOD, PUT ASIDE: " + path);
    return reading;
  }
  for (JournalEntry& e : entries) {
    if (!e.hasBytes && !FetchBytes(p, e)) {
      reading.notes.push_back("FILING: THE RECORD OF " + e.record.lineStart.substr(0, 20) +
                              " IS IN NEITHER " + e.record.month.file + " NOR " +
                              e.record.day.file + " AS THE JOURNAL SAYS; NOT COMPLETED");
      PutTornPartsAside(p, e);
      continue;
    }
    reading.records.push_back(std::move(e.record));
  }
  return reading;
}

}  // namespace uv
