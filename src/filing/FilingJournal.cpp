/*
 * Keeps a filing's pending appends as one text and finishes them at a later start if they were cut
 * short. ParseJournal reverses JournalBytes and accepts nothing but a complete text.
 * RecoverInterruptedFiling first classifies each file through StateOf and appends only after all
 * entries have been judged, so one stale or unreadable file stops the recovery before any data
 * file has changed. The journal outlives the last append, so a recovery that is itself interrupted
 * can start again from the same entries.
 */
#include "filing/FilingJournal.h"

#include <charconv>
#include <string_view>

#include "platform/StationFiles.h"
#include "program/Program.h"

namespace uv {
namespace {

constexpr std::string_view kMagic = "UV FILING JOURNAL 1\r\n";
constexpr size_t kMaxEntries = 8;

// The whole text must be consumed, so "12x" fails although from_chars would read 12 from it;
// negative and overflowing numbers fail too.
bool ReadNumber(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

// The next CR LF line of text from pos; false at the end.
bool NextLine(const std::string& text, size_t& pos, std::string_view& line) {
  const size_t end = text.find("\r\n", pos);
  if (end == std::string::npos) return false;
  line = std::string_view(text).substr(pos, end - pos);
  pos = end + 2;
  return true;
}

enum class EntryState { Done, Missing, Stale, Unreadable };

// Where a file stands against its entry: holding the bytes already, still
// wanting them (some of them may be there), moved on, or not readable now.
EntryState StateOf(Program& p, const JournalEntry& e, int64_t& length) {
  const std::string path = WorkFile(p, e.name);
  const FileResult r = p.station.FileLength(path, length);
  if (!r.ok()) {
    // A file that does not exist counts as empty, so an entry with lengthBefore 0 comes out
    // Missing and its file is created by the append.
    if (!r.missing) return EntryState::Unreadable;
    length = 0;
  }
  const int64_t end = e.lengthBefore + static_cast<int64_t>(e.bytes.size());
  // With lengthBefore 100 and 40 bytes to add, end is 140: a length of 120 is Missing, 141 is
  // Stale, and exactly 140 is decided by comparing the content from offset 100.
  if (length < end) return EntryState::Missing;
  if (length > end) return EntryState::Stale;
  std::string bytes;
  if (!p.station.ReadFile(path, bytes).ok()) return EntryState::Unreadable;
  return std::string_view(bytes).substr(static_cast<size_t>(e.lengthBefore)) == e.bytes
             ? EntryState::Done
             : EntryState::Stale;
}

}  // namespace

std::string JournalBytes(const std::vector<JournalEntry>& entries) {
  std::string text(kMagic);
  text += std::to_string(entries.size()) + "\r\n";
  for (const JournalEntry& e : entries) {
    // The sizes stand ahead of the raw bytes, so the bytes themselves may hold tabs or line ends
    // without confusing the parser.
    text += e.name + "\t" + std::to_string(e.lengthBefore) + "\t" + std::to_string(e.bytes.size()) +
            "\r\n";
  }
  text += "\r\n";
  for (const JournalEntry& e : entries) text += e.bytes;
  return text;
}

bool ParseJournal(const std::string& bytes, std::vector<JournalEntry>& entries) {
  entries.clear();
  if (bytes.compare(0, kMagic.size(), kMagic) != 0) return false;
  size_t pos = kMagic.size();
  std::string_view line;
  int64_t count = 0;
  if (!NextLine(bytes, pos, line) || !ReadNumber(line, count) || count < 1 ||
      count > static_cast<int64_t>(kMaxEntries)) {
    return false;
  }
  std::vector<int64_t> sizes;
  for (int64_t i = 0; i < count; ++i) {
    if (!NextLine(bytes, pos, line)) return false;
    const size_t tab1 = line.find('\t');
    // A missing first tab carries npos into tab2, so the single test below covers both tabs.
    const size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) return false;
    JournalEntry e;
    e.name = std::string(line.substr(0, tab1));
    int64_t size = 0;
    if (e.name.empty() || e.name.find('/') != std::string::npos ||
        !ReadNumber(line.substr(tab1 + 1, tab2 - tab1 - 1), e.lengthBefore) ||
        !ReadNumber(line.substr(tab2 + 1), size)) {
      return false;
    }
    entries.push_back(std::move(e));
    sizes.push_back(size);
  }
  if (!NextLine(bytes, pos, line) || !line.empty()) return false;
  size_t total = 0;
  for (int64_t size : sizes) total += static_cast<size_t>(size);
  // The remainder must match exactly: sizes 40, 40 and 60 need 140 bytes after the empty line.
  // This catches a text cut off after its header lines were complete.
  if (bytes.size() - pos != total) return false;
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].bytes = bytes.substr(pos, static_cast<size_t>(sizes[i]));
    pos += static_cast<size_t>(sizes[i]);
  }
  return true;
}

std::string WriteJournal(Program& p, const std::vector<JournalEntry>& entries) {
  return ReplaceWhole(p.station, WorkFile(p, kFilingJournal), JournalBytes(entries));
}

void RemoveJournal(Program& p) { p.station.RemoveFile(WorkFile(p, kFilingJournal)); }

std::string RecoverInterruptedFiling(Program& p) {
  const std::string path = WorkFile(p, kFilingJournal);
  // A journal that never got its final name was never acted on.
  if (p.station.FileExists(path + ".new")) p.station.RemoveFile(path + ".new");
  if (!p.station.FileExists(path)) return "";
  std::string bytes;
  std::vector<JournalEntry> entries;
  // An unreadable journal stays in place, whereas one that reads but does not parse is removed.
  if (!p.station.ReadFile(path, bytes).ok()) return "";
  if (!ParseJournal(bytes, entries)) {
    RemoveJournal(p);
    return "";
  }
  std::vector<EntryState> states;
  for (const JournalEntry& e : entries) {
    int64_t length = 0;
    const EntryState state = StateOf(p, e, length);
    if (state == EntryState::Unreadable) return "";  // try again at the next start
    if (state == EntryState::Stale) {
      RemoveJournal(p);
      return "";
    }
    states.push_back(state);
  }
  std::string completed;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Files already holding their bytes are skipped, so a record is not appended twice.
    if (states[i] != EntryState::Missing) continue;
    const JournalEntry& e = entries[i];
    const std::string file = WorkFile(p, e.name);
    int64_t length = 0;
    const FileResult r = p.station.FileLength(file, length);
    // A partial append is cut off first: 120 bytes found with lengthBefore 100 go back to 100
    // before the full 40 are added.
    if (r.ok() && length > e.lengthBefore && !p.station.TruncateFile(file, e.lengthBefore).ok()) {
      return "";
    }
    std::string error;
    AppendWhole(p.station, file, e.bytes, error);
    // Files completed earlier in this loop will be classed Done at the next start, which then
    // resumes with the rest.
    if (!error.empty()) return "";  // the journal stays for the next start
    completed += (completed.empty() ? "" : ", ") + e.name;
  }
  RemoveJournal(p);
  return completed.empty() ? "" : "FILING COMPLETED AFTER A RESTART: " + completed;
}

}  // namespace uv
