// Filing a run: the month and day records, the report line, the run table
// and the run log.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "filing/FilingJournal.h"
#include "filing/RunLog.h"
#include "filing/RunReport.h"
#include "run/RunRecord.h"
#include "support/TempDir.h"
#include "support/TestProgram.h"

namespace uv {
namespace {

// Each case goes straight through NotFiledMessage. Result 5 is the one whose text carries the
// analog error, padded to four digits, so 7 becomes 0007. The last case pairs result 99 with error
// 4007 to show that an error number alone does not select the analog message; results without a
// text of their own fall to the general one.
TEST(NotFiledMessage, ByResult) {
  struct Case {
    int16_t result, analogError;
    const char* message;
  };
  const Case cases[] = {
      {1, 0, "RUN HALTED: UPS REPORTS POWER FAILURE"},
      {2, 0, "RUN HALTED BECAUSE EHT TRIPPED DURING SCAN"},
      {3, 0, "RAIN DETECTED SO RUN NOT ATTEMPTED"},
      {4, 0, "RUN NOT FILED BECAUSE RUN CENTER TIME INCORRECT"},
      {5, 4007, "RUN NOT FILED BECAUSE OF HARD ANALOG ERROR 4007"},
      {5, 7, "RUN NOT FILED BECAUSE OF HARD ANALOG ERROR 0007"},
      {-1, 0, "LOGGING HALTED AT OPERATORS REQUEST - NO DATA FILED"},
      {6, 0, "UNEXPECTED ERROR REPORTED - NO DATA FILED"},
      {-2, 0, "UNEXPECTED ERROR REPORTED - NO DATA FILED"},
      {99, 4007, "UNEXPECTED ERROR REPORTED - NO DATA FILED"},
  };
  for (const Case& c : cases) EXPECT_EQ(NotFiledMessage(c.result, c.analogError), c.message);
}

// RunTableText rebuilds the whole table from its old text: what follows the first line feed is
// kept, then the header and the new line go in front. From "header, one" the header is cut off,
// "one" stays, and the result is "header, two, one".
TEST(RunTableText, NewestLineUnderTheHeader) {
  const std::string header = kRunTableHeader;
  EXPECT_EQ(RunTableText("", "one"), header + "\r\none\r\n");
  EXPECT_EQ(RunTableText(header + "\r\none\r\n", "two"), header + "\r\ntwo\r\none\r\n");
  // Text without a line feed has no header to drop.
  EXPECT_EQ(RunTableText("stray", "one"), header + "\r\none\r\nstray");
}

// Members are built in the order declared, so t_ must stay ahead of p_, which refers into it. dir_
// comes first and is therefore destroyed last, after the program whose work directory it is.
class FileRunTest : public ::testing::Test {
 protected:
  FileRunTest() {
    p_.settings = testing::DefaultSettings();
    // The identity begins every file name checked below. For 19 September 2002 the month file is
    // UVx02SEP.FPN and the day file UVx02262.FPN, since 243 days precede September and 243 + 19 =
    // 262.
    p_.settings.Identity = "UVx";
    p_.workDir = dir_.str();
    state_.CentreDate = {2002, 9, 19};
    // The fourth figure, 30, does not show in the report line, which stops at 12 05 07.
    state_.CentreTime = {12, 5, 7, 30};
    state_.CentreSZA = 45.3f;
    state_.RunOptionCode = 1;
    state_.SourceOptionCode = 3;
    // Two values other than zero, far apart, let the byte comparisons notice a shifted or blank
    // record. A filed record takes 10500 bytes, which is 875 x 3 values of four bytes, although
    // the run itself has 825 samples.
    record_(1, 1) = 0.5f;
    record_(875, 3) = -1.0f;
  }
  std::string Table() const { return p_.console.Text_RunReport.Text(); }
  // Dividing the size by 10500 gives the number of records in a data file. file_size throws when
  // the file does not exist, so a missing file fails the test instead of counting as empty.
  uintmax_t Size(const std::string& name) const { return std::filesystem::file_size(dir_ / name); }

  testing::TempDir dir_;
  testing::TestProgram t_;
  Program& p_ = t_.program;
  InterfaceState state_;
  RunRecord record_{825};
  const std::string header_ = kRunTableHeader;
  const std::string logHeader_ = kRunLogHeader;
};

TEST_F(FileRunTest, FiledRunReportLineMatchesTheExample) {
  // The run number comes from the length of the month file: 11 x 10500 bytes are eleven whole
  // records, so the new one is reported as 00012. The content of the old records plays no part,
  // hence the zero bytes.
  dir_.Write("UVx02SEP.FPN", std::string(11 * 10500, '\0'));
  FileRun(p_, state_, record_, 0, 0);
  const std::string line = "2002 09 19  12 05 07  045.3  1 3  UVx02SEP.FPN 00012";
  EXPECT_EQ(Table(), header_ + "\r\n" + line + "\r\n");
  EXPECT_TRUE(p_.console.Text_RunReport.Visible());
  EXPECT_EQ(dir_.Read("UVx02SEP.LOG"), logHeader_ + "\r\n" + line + "\r\n");
  EXPECT_EQ(Size("UVx02SEP.FPN"), 12u * 10500);
  // The day file did not exist before, so it holds this record alone and must equal the last 10500
  // bytes of the month file.
  EXPECT_EQ(dir_.Read("UVx02SEP.FPN").substr(11 * 10500), dir_.Read("UVx02262.FPN"));
  const std::vector<unsigned char> bytes = LittleEndianBytes(record_.FiledValues());
  EXPECT_EQ(dir_.Read("UVx02262.FPN"), std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(p_.scheduler.LastFiledDay, 19);
  EXPECT_EQ(state_.LastResultCode, 0);
}

// Two runs on one day and a third just after midnight separate what belongs to the month from what
// belongs to the day: the run number and the log go on, while the table and the day file start
// afresh.
TEST_F(FileRunTest, NewMonthNumbersFromOneAndANewDayClearsTheTable) {
  FileRun(p_, state_, record_, 0, 0);
  state_.CentreTime = {12, 35, 0, 0};
  state_.RunOptionCode = 5;
  state_.SourceOptionCode = 9;
  FileRun(p_, state_, record_, 0, 0);
  const std::string first = "2002 09 19  12 05 07  045.3  1 3  UVx02SEP.FPN 00001";
  const std::string second = "2002 09 19  12 35 00  045.3  5 9  UVx02SEP.FPN 00002";
  // The table lists the newest run first; the log checked further down keeps them in the order
  // they were filed.
  EXPECT_EQ(Table(), header_ + "\r\n" + second + "\r\n" + first + "\r\n");
  EXPECT_EQ(Size("UVx02262.FPN"), 2u * 10500);

  // The new date gives day file 263, but the month file already holds two records, so this run is
  // number 00003.
  state_.CentreDate = {2002, 9, 20};
  state_.CentreTime = {0, 0, 1, 0};
  FileRun(p_, state_, record_, 0, 0);
  const std::string third = "2002 09 20  00 00 01  045.3  5 9  UVx02SEP.FPN 00003";
  EXPECT_EQ(Table(), header_ + "\r\n" + third + "\r\n");
  // The log is not cleared with the table. The change of day only puts a second header in front of
  // the new day's first line.
  EXPECT_EQ(dir_.Read("UVx02SEP.LOG"), logHeader_ + "\r\n" + first + "\r\n" + second + "\r\n" +
                                           logHeader_ + "\r\n" + third + "\r\n");
  EXPECT_EQ(Size("UVx02263.FPN"), 10500u);
  EXPECT_EQ(p_.scheduler.LastFiledDay, 20);
}

// With a result other than 0 the message takes the place of the zenith angle, option codes and
// file name. The line still reaches the table and the log, but no data file is created.
TEST_F(FileRunTest, RunNotFiledIsReportedAndLeavesTheDataFilesAlone) {
  FileRun(p_, state_, record_, 5, 4007);
  const std::string line = "2002 09 19  12 05 07 RUN NOT FILED BECAUSE OF HARD ANALOG ERROR 4007";
  EXPECT_EQ(p_.console.Text_LogReport.Text(), line);
  EXPECT_EQ(Table(), header_ + "\r\n" + line + "\r\n");
  EXPECT_EQ(dir_.Read("UVx02SEP.LOG"), logHeader_ + "\r\n" + line + "\r\n");
  EXPECT_FALSE(dir_.Exists("UVx02SEP.FPN"));
  EXPECT_FALSE(dir_.Exists("UVx02262.FPN"));
  EXPECT_EQ(state_.LastResultCode, 5);
  // The day is noted even though no data was filed.
  EXPECT_EQ(p_.scheduler.LastFiledDay, 19);
}

TEST_F(FileRunTest, APartialRecordAtTheEndOfAFileIsPutAsideAndTheRecordGoesOnABoundary) {
  // A month file torn by a power cut (its second record cut short) and a
  // foreign day file of a few bytes.
  dir_.Write("UVx02SEP.FPN", std::string(10500, 'm') + std::string(100, 'x'));
  // Four bytes hold no whole record, so all of them must move aside and the new record starts at
  // offset 0. In the month file 10600 bytes are one whole record and 100 left over, so only those
  // 100 move.
  dir_.Write("UVx02262.FPN", "junk");
  FileRun(p_, state_, record_, 0, 0);
  // The report keeps saying what was found.
  EXPECT_EQ(Table(), header_ + "\r\n" +
                         "2002 09 19  12 05 07  045.3: Filing Error: Month File =  :Not Multiple "
                         "of Record Length \\ Day File =  :Not Multiple of Record Length\r\n");
  const std::vector<unsigned char> raw = LittleEndianBytes(record_.FiledValues());
  const std::string bytes(raw.begin(), raw.end());
  // The error text in the report does not mean the record was lost: it stands right behind the
  // last whole record, at offset 10500.
  EXPECT_EQ(dir_.Read("UVx02SEP.FPN"), std::string(10500, 'm') + bytes);
  EXPECT_EQ(dir_.Read("UVx02262.FPN"), bytes);
  // Nothing is lost: the tails lie beside the files, under names no reader
  // of data files takes for one.
  EXPECT_EQ(dir_.Read("UVx02SEP.FPN.tail-1"), std::string(100, 'x'));
  EXPECT_EQ(dir_.Read("UVx02262.FPN.tail-1"), "junk");
  // The next run files normally, as the month's third record.
  state_.CentreTime = {12, 35, 0, 0};
  FileRun(p_, state_, record_, 0, 0);
  // The month file now has 2 x 10500 bytes, so the next number is 3; the bytes set aside no longer
  // count.
  EXPECT_NE(Table().find("UVx02SEP.FPN 00003"), std::string::npos) << Table();
}

// Each case files one run normally, switches a fault on, files a second run, then clears the fault
// and lets CompletePendingFiling finish the work.
TEST(FileRunFaults, AFileThatTookTheRecordKeepsItAndTheOtherIsCompletedOnceItCan) {
  struct Case {
    const char* fault;
    // Called with true to bring the fault on and with false to take it away again.
    std::function<void(testing::TestProgram&, const testing::TempDir&, bool)> set;
    // The error expected for each file in the report line. An empty text means that file took the
    // record, and the checks below use it to decide which file to read while the fault lasts.
    std::string monthText, dayText;
    const char* pending;  // the information box's note while it lasts
  };
  const Case cases[] = {
      {"a directory in place of the month file",
       [](testing::TestProgram&, const testing::TempDir& d, bool on) {
         // The real file is kept under another name, because its first record must still be there
         // when the fault ends.
         if (on) {
           std::filesystem::rename(d / "UVx02SEP.FPN", d / "month.keep");
           std::filesystem::create_directory(d / "UVx02SEP.FPN");
         } else {
           // The directory has to go first, or the file could not get its name back. remove takes
           // only an empty directory.
           std::filesystem::remove(d / "UVx02SEP.FPN");
           std::filesystem::rename(d / "month.keep", d / "UVx02SEP.FPN");
         }
       },
       std::strerror(EISDIR), "",
       "FILING PENDING, TO BE RETRIED: UVx02SEP.FPN LACKS THE RECORD OF 2002 09 19  12 35 00 "
       "(Is a directory)"},
      {"a read-only month file",
       [](testing::TestProgram& t, const testing::TempDir&, bool on) {
         t.station.SetReadOnly("UVx02SEP.FPN", on);
       },
       "Permission denied", "",
       "FILING PENDING, TO BE RETRIED: UVx02SEP.FPN LACKS THE RECORD OF 2002 09 19  12 35 00 "
       "(Permission denied)"},
      {"a read-only day file",
       [](testing::TestProgram& t, const testing::TempDir&, bool on) {
         t.station.SetReadOnly("UVx02262.FPN", on);
       },
       "", "Permission denied",
       "FILING PENDING, TO BE RETRIED: UVx02262.FPN LACKS THE RECORD OF 2002 09 19  12 35 00 "
       "(Permission denied)"},
      {"a full disk",
       [](testing::TestProgram& t, const testing::TempDir&, bool on) { t.station.SetDiskFull(on); },
       "No space left on device", "No space left on device",
       "FILING PENDING, TO BE RETRIED: 1 RECORD HELD IN MEMORY ONLY; UVx02SEP.FPN LACKS THE RECORD "
       "OF 2002 09 19  12 35 00 (No space left on device); UVx02262.FPN LACKS THE RECORD OF 2002 "
       "09 "
       "19  12 35 00 (No space left on device)"},
  };
  // A fresh directory and program for each case keep a fault or a pending record from reaching the
  // next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    testing::TempDir dir;
    testing::TestProgram t;
    Program& p = t.program;
    p.settings = testing::DefaultSettings();
    p.workDir = dir.str();
    InterfaceState state;
    state.CentreDate = {2002, 9, 19};
    state.CentreTime = {12, 5, 7, 30};
    state.CentreSZA = 45.3f;
    RunRecord first(825), second(825);
    // One differing value tells the second record from the first, so a retry that wrote the wrong
    // one would show.
    second(1, 1) = 2.0f;
    // This run must succeed: it creates both data files with one record each, which puts the
    // second record at offset 10500.
    FileRun(p, state, first, 0, 0);
    c.set(t, dir, true);
    state.CentreTime = {12, 35, 0, 0};
    FileRun(p, state, second, 0, 0);
    const std::string table = p.console.Text_RunReport.Text();
    EXPECT_NE(table.find("2002 09 19  12 35 00  045.3: Filing Error: Month File = " + c.monthText +
                         " \\ Day File = " + c.dayText + "\r\n"),
              std::string::npos)
        << table;
    EXPECT_NE(p.console.Text_Info.Text().find(c.pending), std::string::npos)
        << p.console.Text_Info.Text();
    // Whatever took the record keeps it: nothing is taken back.
    const std::vector<unsigned char> raw = LittleEndianBytes(second.FiledValues());
    const std::string bytes(raw.begin(), raw.end());
    if (c.monthText.empty()) {
      EXPECT_EQ(dir.Read("UVx02SEP.FPN").substr(10500), bytes);
    }
    if (c.dayText.empty()) {
      EXPECT_EQ(dir.Read("UVx02262.FPN").substr(10500), bytes);
    }

    // Once the file can take it, the next try completes the record, and the
    // run log gets its filed line.
    c.set(t, dir, false);
    // The call gets neither the state nor the record, so it must work from what the failed FileRun
    // kept.
    CompletePendingFiling(p);
    const std::string month = dir.Read("UVx02SEP.FPN");
    // Exactly two records: the file that already had the second one must not receive it again.
    EXPECT_EQ(month.size(), 21000u);
    EXPECT_EQ(month.substr(10500), bytes);
    // Both runs fall on the same day of a new month, so the two files end up identical.
    EXPECT_EQ(dir.Read("UVx02262.FPN"), month);
    const std::string log = dir.Read("UVx02SEP.LOG");
    EXPECT_NE(log.find("2002 09 19  12 35 00  045.3  0 0  UVx02SEP.FPN 00002\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(p.console.Text_Info.Text().find("FILING PENDING"), std::string::npos);
    EXPECT_NE(p.console.Text_Info.Text().find(
                  "FILING COMPLETED: 2002 09 19  12 35 00  045.3  0 0  UVx02SEP.FPN 00002"),
              std::string::npos)
        << p.console.Text_Info.Text();
    // With nothing left pending, the journal file must be gone.
    EXPECT_FALSE(dir.Exists(kFilingJournal));
  }
}

TEST_F(FileRunTest, AFailedLogAppendLeavesTheLogWholeAndStaysInSight) {
  // Result 5 touches no data file, so the shortened append below falls on the log.
  FileRun(p_, state_, record_, 5, 4007);
  const std::string logBefore = dir_.Read("UVx02SEP.LOG");
  // A short write: the run log would get only part of the line.
  t_.station.ShortenNextAppend(5);
  state_.CentreTime = {12, 35, 0, 0};
  FileRun(p_, state_, record_, 5, 4007);
  EXPECT_EQ(dir_.Read("UVx02SEP.LOG"), logBefore);
  EXPECT_EQ(p_.console.Text_Info.Text(), "RUN LOG NOT WRITTEN: Write Length Incorrect");
  // A read-only log, twice: the note stays one line.
  t_.station.SetReadOnly("UVx02SEP.LOG", true);
  FileRun(p_, state_, record_, 5, 4007);
  // This run has result 0, so its data are filed while the log is still read-only.
  FileRun(p_, state_, record_, 0, 0);
  EXPECT_EQ(dir_.Read("UVx02SEP.LOG"), logBefore);
  EXPECT_EQ(p_.console.Text_Info.Text(), "RUN LOG NOT WRITTEN: Permission denied");
  // The filed run's record is there even though its line could not be logged.
  EXPECT_EQ(Size("UVx02SEP.FPN"), 10500u);
}

}  // namespace
}  // namespace uv
