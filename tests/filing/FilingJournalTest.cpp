// The filing journal: its bytes, and a program killed at every change a
// filing makes (with the disk in good order, with a day file that refuses the
// record, with barely room for the records), whose next start, itself killed
// at every change, finishes the filing, so that the month file and its day
// file hold the same records and a measured record is never lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filing/FilingJournal.h"
#include "filing/RunReport.h"
#include "run/RunRecord.h"
#include "support/TempDir.h"
#include "support/TestProgram.h"

namespace uv {
namespace {

PendingRecord Pending(const std::string& bytes, int64_t monthAt, bool monthLanded, int64_t dayAt,
                      bool dayLanded) {
  PendingRecord r;
  r.bytes = bytes;
  r.month = {"UVx26DEC.FPN", monthAt, monthLanded, ""};
  r.day = {"UVx26355.FPN", dayAt, dayLanded, ""};
  r.lineStart = "2026 12 21  10 05 07  030.5  2 1  UVx26DEC.FPN";
  return r;
}

TEST(FilingJournal, ReadsBackWhatItWroteAndRefusesEveryTornCopy) {
  std::vector<PendingRecord> records = {Pending(std::string(40, '\x01'), 21000, false, 0, false),
                                        Pending(std::string("\0\r\n\t", 4), 21040, true, 40, false),
                                        Pending("third", -1, false, -1, false)};
  records[0].headerDue = true;
  records[0].logAt = 77;
  records[0].logText = "line\r\n";
  const std::string bytes = JournalBytes(records);
  std::vector<JournalEntry> read;
  ASSERT_TRUE(ParseJournal(bytes, read));
  ASSERT_EQ(read.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const PendingRecord& r = read[i].record;
    EXPECT_EQ(r.month.file, records[i].month.file);
    EXPECT_EQ(r.month.at, records[i].month.at);
    EXPECT_EQ(r.month.landed, records[i].month.landed);
    EXPECT_EQ(r.day.at, records[i].day.at);
    EXPECT_EQ(r.headerDue, records[i].headerDue);
    EXPECT_EQ(r.logAt, records[i].logAt);
    EXPECT_EQ(r.logText, records[i].logText);
    EXPECT_EQ(r.lineStart, records[i].lineStart);
    EXPECT_EQ(read[i].hash, RecordHash(records[i].bytes));
    // A record a data file holds is not copied into the journal.
    EXPECT_EQ(read[i].hasBytes, i != 1);
    EXPECT_EQ(r.bytes, i != 1 ? records[i].bytes : "");
  }
  // Cut back to its head, the journal still says where everything goes.
  ASSERT_TRUE(ParseJournal(JournalHead(records), read));
  EXPECT_FALSE(read[0].hasBytes);
  EXPECT_EQ(read[0].record.logText, "line\r\n");
  for (size_t n = 0; n < bytes.size(); ++n) {
    if (n == JournalHead(records).size()) continue;
    EXPECT_FALSE(ParseJournal(bytes.substr(0, n), read)) << n;
  }
  EXPECT_FALSE(ParseJournal(bytes + "x", read));
  std::vector<PendingRecord> outside = {Pending("x", 0, false, 0, false)};
  outside[0].day.file = "../up";
  EXPECT_FALSE(ParseJournal(JournalBytes(outside), read));
}

TEST(FilingJournal, TakesUpTheLayoutOfEarlierVersions) {
  const std::string record(30, 'r');
  const std::string old = std::string("UV FILING JOURNAL 1\r\n3\r\n") +
                          "UVx26DEC.FPN\t21000\t30\r\nUVx26355.FPN\t0\t30\r\n" +
                          "UVx26DEC.LOG\t77\t6\r\n\r\n" + record + record + "line\r\n";
  std::vector<JournalEntry> read;
  ASSERT_TRUE(ParseJournal(old, read));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].record.bytes, record);
  EXPECT_EQ(read[0].record.month.at, 21000);
  EXPECT_EQ(read[0].record.day.file, "UVx26355.FPN");
  EXPECT_EQ(read[0].record.logAt, 77);
  EXPECT_EQ(read[0].record.logText, "line\r\n");
}

struct Station {
  explicit Station(const testing::TempDir& dir) {
    program.settings = testing::DefaultSettings();
    program.workDir = dir.str();
    state.CentreDate = {2026, 12, 21};
    state.CentreTime = {10, 5, 7, 0};
    state.CentreSZA = 30.5f;
    state.RunOptionCode = 2;
    state.SourceOptionCode = 1;
  }
  testing::TestProgram t;
  Program& program = t.program;
  InterfaceState state;
};

RunRecord RecordOf(float value) {
  RunRecord record(825);
  for (int row = 1; row <= record.Rows(); ++row) record(row, 1) = value;
  return record;
}

std::string Bytes(const RunRecord& record) {
  const std::vector<unsigned char> raw = LittleEndianBytes(record.FiledValues());
  return std::string(raw.begin(), raw.end());
}

size_t Count(const std::vector<std::string>& lines, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// What a second filing meets: the disk in good order, a day file that will
// not take the record, or room for the journal and one record more.
struct Fault {
  const char* name;
  void (*set)(VirtualStation&);
  // Whether a kill at change n after `bytes` of it leaves the record where
  // nothing can lose it: in the journal (whose rename is change 2), or in
  // the month file (change 3) when the journal has no room for its copy.
  bool (*safe)(int64_t n, int64_t bytes);
};
bool JournalHoldsIt(int64_t n, int64_t bytes) { return n > 2 || (n == 2 && bytes > 0); }
const Fault kFaults[] = {
    {"no fault", [](VirtualStation&) {}, JournalHoldsIt},
    {"a read-only day file", [](VirtualStation& s) { s.SetReadOnly("UVx26355.FPN", true); },
     JournalHoldsIt},
    {"room for the journal and one record",
     [](VirtualStation& s) { s.SetFreeSpace(10500 + 10500 + 600); }, JournalHoldsIt},
    // The journal takes the room first (changes 1 and 2); the month file's
    // append fails part way (3) and is cut back (4); the journal gives the
    // room of its copy up (5), and the month file takes the record (6).
    {"room for one record and the journal's head",
     [](VirtualStation& s) { s.SetFreeSpace(10500 + 600); },
     [](int64_t n, int64_t bytes) { return n > 6 || (n == 6 && bytes >= 10500); }},
};

// How many changes of files the second filing and a start after a kill at
// its change n make.
int64_t ChangesOfSecondFiling(const Fault& fault) {
  testing::TempDir dir;
  Station s(dir);
  FileRun(s.program, s.state, RecordOf(1), 0, 0);
  s.state.CentreTime = {10, 15, 7, 0};
  fault.set(s.t.station);
  const int64_t before = s.t.station.FileChanges();
  FileRun(s.program, s.state, RecordOf(2), 0, 0);
  return s.t.station.FileChanges() - before;
}

// The month file, its day file and the run log after the second filing was
// killed and a start (killed, then one more) took the filing up.
void ExpectWholeAndPaired(const testing::TempDir& dir, bool mustBeFiled) {
  std::string month = dir.Read("UVx26DEC.FPN");
  std::string day = dir.Read("UVx26355.FPN");
  const std::vector<std::string> log = testing::CrLfLines(dir.Read("UVx26DEC.LOG"));
  // A record lost to a kill as its one copy moved from the journal into a
  // data file may leave its first part there, for the next filing to put
  // aside; a record kept has nothing of it left over.
  for (std::string* file : {&month, &day}) {
    if (file->size() % 10500 == 0) continue;
    EXPECT_FALSE(mustBeFiled) << file->size();
    file->resize(file->size() - file->size() % 10500);
  }
  EXPECT_EQ(month, day);
  ASSERT_TRUE(month.size() == 10500 || month.size() == 21000) << month.size();
  EXPECT_EQ(month.substr(0, 10500), Bytes(RecordOf(1)));
  const bool filed = month.size() == 21000;
  if (filed) {
    EXPECT_EQ(month.substr(10500), Bytes(RecordOf(2)));
  }
  if (mustBeFiled) {
    EXPECT_TRUE(filed);
  }
  // A record in the files has its filed line, once; one that is not, none.
  EXPECT_EQ(Count(log, "UVx26DEC.FPN 00001"), 1u) << dir.Read("UVx26DEC.LOG");
  EXPECT_EQ(Count(log, "UVx26DEC.FPN 00002"), filed ? 1u : 0u) << dir.Read("UVx26DEC.LOG");
  for (const std::string& line : log) {
    EXPECT_EQ(line.find('\0'), std::string::npos);
    EXPECT_TRUE(line.rfind("2026 12 21  10 ", 0) == 0 || line.rfind("'Yr", 0) == 0) << line;
  }
  EXPECT_FALSE(dir.Exists(kFilingJournal));
  EXPECT_FALSE(dir.Exists(std::string(kFilingJournal) + ".new"));
  // A part of a record cut short was completed, never put aside; only one
  // that is lost may lie beside its file.
  if (filed) {
    for (const std::string& name : dir.Files()) EXPECT_EQ(name.find(".tail-"), std::string::npos);
  }
}

TEST(FilingJournal, AKillAtAnyChangeOfAFilingOrOfItsRecoveryIsFinishedAtTheNextStart) {
  for (const Fault& fault : kFaults) {
    const int64_t changes = ChangesOfSecondFiling(fault);
    ASSERT_GE(changes, 4) << fault.name;
    for (int64_t n = 1; n <= changes; ++n) {
      for (int64_t bytes : {0, 1, 5000, 20000}) {
        // The start after the kill is killed in turn at each of its changes
        // (0: not), and then a last start runs through.
        for (int64_t again = 0; again <= 8; ++again) {
          SCOPED_TRACE(std::string(fault.name) + ": killed at change " + std::to_string(n) +
                       " after " + std::to_string(bytes) + " bytes, the start at change " +
                       std::to_string(again));
          testing::TempDir dir;
          {
            Station s(dir);
            FileRun(s.program, s.state, RecordOf(1), 0, 0);
            s.state.CentreTime = {10, 15, 7, 0};
            fault.set(s.t.station);
            s.t.station.KillAtChange(n, bytes);
            EXPECT_THROW(FileRun(s.program, s.state, RecordOf(2), 0, 0), SimulatedKill);
          }
          bool killedAgain = false;
          if (again > 0) {
            Station s(dir);
            s.t.station.KillAtChange(again, bytes);
            try {
              CompletePendingFiling(s.program);
            } catch (const SimulatedKill&) {
              killedAgain = true;
            }
          }
          if (again > 0 && !killedAgain) break;  // the start made fewer changes
          // The last start finds the disk full or short of room at first.
          const int64_t room = again % 3 == 0 ? -1 : (again % 3 == 1 ? 0 : 3000);
          Station s(dir);
          s.t.station.SetFreeSpace(room);
          CompletePendingFiling(s.program);
          s.t.station.SetFreeSpace(-1);
          CompletePendingFiling(s.program);
          // Once the record was where a kill cannot take it, nothing of the
          // run is lost.
          ExpectWholeAndPaired(dir, fault.safe(n, bytes));
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

TEST(FilingJournal, AJournalWhoseRecordsAreFiledAlreadyDoublesNothing) {
  testing::TempDir dir;
  Station s(dir);
  FileRun(s.program, s.state, RecordOf(1), 0, 0);
  s.state.CentreTime = {10, 15, 7, 0};
  FileRun(s.program, s.state, RecordOf(2), 0, 0);
  const std::string month = dir.Read("UVx26DEC.FPN");
  const std::string log = dir.Read("UVx26DEC.LOG");
  // The journal of both filings, left behind as if its removal had failed.
  std::vector<PendingRecord> records = {
      Pending(Bytes(RecordOf(1)), 0, false, 0, false),
      Pending(Bytes(RecordOf(2)), -1, false, -1, false),
  };
  records[1].lineStart = "2026 12 21  10 15 07  030.5  2 1  UVx26DEC.FPN";
  dir.Write(kFilingJournal, JournalBytes(records));
  Station restarted(dir);
  CompletePendingFiling(restarted.program);
  EXPECT_EQ(dir.Read("UVx26DEC.FPN"), month);
  EXPECT_EQ(dir.Read("UVx26355.FPN"), month);
  EXPECT_FALSE(dir.Exists(kFilingJournal));
  // Their lines stand in the log already, once.
  EXPECT_EQ(dir.Read("UVx26DEC.LOG"), log);
}

TEST(FilingJournal, AJournalThatIsNotOneIsPutAsideNotRemoved) {
  testing::TempDir dir;
  dir.Write(kFilingJournal, "UV FILING JOURNAL 2\r\nnot a count\r\n");
  Station s(dir);
  CompletePendingFiling(s.program);
  EXPECT_FALSE(dir.Exists(kFilingJournal));
  EXPECT_EQ(dir.Read(std::string(kFilingJournal) + ".bad-1"),
            "UV FILING JOURNAL 2\r\nnot a count\r\n");
  EXPECT_NE(s.program.console.Text_Info.Text().find("FILING JOURNAL NOT UNDERSTOOD"),
            std::string::npos);
}

}  // namespace
}  // namespace uv
