// The filing journal: its bytes, and a program killed at every change a
// filing makes, whose next start finishes the filing so that the month file
// and its day file hold the same records and a logged record is never lost.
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

TEST(FilingJournal, ReadsBackWhatItWroteAndRefusesEveryTornCopy) {
  const std::vector<JournalEntry> entries = {{"UVx26DEC.FPN", 21000, std::string(40, '\x01')},
                                             {"UVx26355.FPN", 0, std::string("\0\r\n\t", 4)},
                                             {"UVx26DEC.LOG", 77, "line\r\n"}};
  const std::string bytes = JournalBytes(entries);
  std::vector<JournalEntry> read;
  ASSERT_TRUE(ParseJournal(bytes, read));
  EXPECT_EQ(read, entries);
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(ParseJournal(bytes.substr(0, n), read)) << n;
  }
  EXPECT_FALSE(ParseJournal(bytes + "x", read));
  EXPECT_FALSE(ParseJournal(JournalBytes({{"../up", 0, "x"}}), read));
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

TEST(FilingJournal, AKillAtAnyChangeOfAFilingIsFinishedAtTheNextStart) {
  // How many changes of files a filing makes, on a fresh directory.
  int64_t changes = 0;
  {
    testing::TempDir dir;
    Station s(dir);
    const int64_t before = s.t.station.FileChanges();
    FileRun(s.program, s.state, RecordOf(1), 0, 0);
    changes = s.t.station.FileChanges() - before;
  }
  ASSERT_GE(changes, 4);

  const RunRecord first = RecordOf(1), second = RecordOf(2);
  for (int64_t n = 1; n <= changes; ++n) {
    for (int64_t bytes : {0, 1, 5000, 20000}) {
      SCOPED_TRACE("killed at change " + std::to_string(n) + " after " + std::to_string(bytes) +
                   " bytes");
      testing::TempDir dir;
      {
        Station s(dir);
        FileRun(s.program, s.state, first, 0, 0);
        s.state.CentreTime = {10, 15, 7, 0};
        s.t.station.KillAtChange(n, bytes);
        EXPECT_THROW(FileRun(s.program, s.state, second, 0, 0), SimulatedKill);
      }
      // The next start.
      Station s(dir);
      RecoverInterruptedFiling(s.program);

      const std::string month = dir.Read("UVx26DEC.FPN");
      const std::string day = dir.Read("UVx26355.FPN");
      const std::vector<std::string> log = testing::CrLfLines(dir.Read("UVx26DEC.LOG"));
      EXPECT_EQ(month, day);
      ASSERT_TRUE(month.size() == 10500 || month.size() == 21000) << month.size();
      EXPECT_EQ(month.substr(0, 10500), Bytes(first));
      const bool filed = month.size() == 21000;
      if (filed) {
        EXPECT_EQ(month.substr(10500), Bytes(second));
      }
      // A logged record is always there; the run in flight may lack its line.
      ASSERT_FALSE(log.empty());
      const bool logged = log.back().find("UVx26DEC.FPN 00002") != std::string::npos;
      if (logged) {
        EXPECT_TRUE(filed);
      }
      // Once the journal was in place nothing of the run is lost: record and line.
      if (filed) {
        EXPECT_TRUE(logged);
      }
      for (const std::string& line : log) EXPECT_EQ(line.find('\0'), std::string::npos);
      EXPECT_FALSE(dir.Exists(kFilingJournal));
      EXPECT_FALSE(dir.Exists(std::string(kFilingJournal) + ".new"));
    }
  }
}

TEST(FilingJournal, AStaleJournalIsOnlyRemoved) {
  testing::TempDir dir;
  Station s(dir);
  FileRun(s.program, s.state, RecordOf(1), 0, 0);
  FileRun(s.program, s.state, RecordOf(2), 0, 0);
  const std::string month = dir.Read("UVx26DEC.FPN");
  // A journal of the first filing, left behind: the files have moved on.
  dir.Write(kFilingJournal, JournalBytes({{"UVx26DEC.FPN", 0, Bytes(RecordOf(1))},
                                          {"UVx26355.FPN", 0, Bytes(RecordOf(1))}}));
  EXPECT_EQ(RecoverInterruptedFiling(s.program), "");
  EXPECT_EQ(dir.Read("UVx26DEC.FPN"), month);
  EXPECT_FALSE(dir.Exists(kFilingJournal));
}

}  // namespace
}  // namespace uv
