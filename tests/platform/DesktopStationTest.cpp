// The desktop station on the real disk and the real clock: what the program
// relies on of its files (whole appends with their lengths, whole writes,
// missing files told apart from failures) and of its clocks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/DesktopStation.h"
#include "platform/StationFiles.h"
#include "support/TempDir.h"

namespace uv {
namespace {

// Stands in for the windows a desktop station needs, so that no display is involved: events are
// never waited for, and a message box is answered Ok at once instead of blocking the test.
class NoWindows : public WindowSystem {
 public:
  void PumpEvents() override {}
  void AwaitEvents(double) override {}
  MessageAnswer MessageBox(const std::string&, const std::string&, MessageButtons) override {
    return MessageAnswer::Ok;
  }
};

// The station is built from windows, so windows must stay declared before it. Path() puts each
// name inside the temporary directory, which keeps the tests off other files.
struct DesktopStationTest : ::testing::Test {
  NoWindows windows;
  DesktopStation station{windows, nullptr};
  testing::TempDir dir;
  std::string Path(const std::string& name) const { return (dir / name).string(); }
};

TEST_F(DesktopStationTest, FilesAreAppendedWrittenCutRenamedAndRemovedAsAsked) {
  // Starting at -1 shows that the call sets both values, as neither 0 nor 5 could be left over.
  int64_t before = -1, written = -1;
  ASSERT_TRUE(station.AppendFile(Path("a.LOG"), "one\r\n", before, written).ok());
  EXPECT_EQ(before, 0);
  EXPECT_EQ(written, 5);
  // The length before the append is where the new bytes begin: 5 here, after the five bytes of
  // "one\r\n", giving 10 in all.
  ASSERT_TRUE(station.AppendFile(Path("a.LOG"), "two\r\n", before, written).ok());
  EXPECT_EQ(before, 5);
  int64_t length = 0;
  ASSERT_TRUE(station.FileLength(Path("a.LOG"), length).ok());
  EXPECT_EQ(length, 10);

  ASSERT_TRUE(station.TruncateFile(Path("a.LOG"), 5).ok());
  std::string bytes;
  ASSERT_TRUE(station.ReadFile(Path("a.LOG"), bytes).ok());
  EXPECT_EQ(bytes, "one\r\n");

  // The explicit length 3 is needed because the bytes start with a NUL, at which a plain literal
  // would end as an empty string. The rename then goes onto an existing a.LOG, whose old contents
  // must be replaced.
  ASSERT_TRUE(station.WriteFile(Path("b.DAT"), std::string("\0\1\2", 3)).ok());
  ASSERT_TRUE(station.RenameFile(Path("b.DAT"), Path("a.LOG")).ok());
  ASSERT_TRUE(station.ReadFile(Path("a.LOG"), bytes).ok());
  EXPECT_EQ(bytes, std::string("\0\1\2", 3));
  EXPECT_FALSE(station.FileExists(Path("b.DAT")));

  ASSERT_TRUE(station.RemoveFile(Path("a.LOG")).ok());
  EXPECT_FALSE(station.FileExists(Path("a.LOG")));
}

TEST_F(DesktopStationTest, AMissingFileIsToldApartFromOneThatCannotBeRead) {
  std::string bytes;
  const FileResult missing = station.ReadFile(Path("none"), bytes);
  EXPECT_FALSE(missing.ok());
  EXPECT_TRUE(missing.missing);
  // A directory exists but cannot be read as a file, so the result must carry an error text and
  // leave missing false.
  std::filesystem::create_directory(dir / "folder");
  const FileResult folder = station.ReadFile(Path("folder"), bytes);
  EXPECT_FALSE(folder.ok());
  EXPECT_FALSE(folder.missing);
  EXPECT_FALSE(folder.error.empty());
  int64_t before = 0, written = 0;
  EXPECT_FALSE(station.AppendFile(Path("folder"), "x", before, written).ok());
  EXPECT_FALSE(station.WriteFile(Path("no/such/dir"), "x").ok());
}

TEST_F(DesktopStationTest, AWholeReplacementLeavesTheOldFileWhenItCannotBeMade) {
  ASSERT_TRUE(station.WriteFile(Path("Mode.Dat"), "old").ok());
  // A directory under the ".new" name blocks the replacement before the old file is touched.
  // ReplaceWhole reports this by a non-empty text.
  std::filesystem::create_directory(dir / "Mode.Dat.new");  // the new name is taken
  EXPECT_NE(ReplaceWhole(station, Path("Mode.Dat"), "new"), "");
  std::string bytes;
  ASSERT_TRUE(station.ReadFile(Path("Mode.Dat"), bytes).ok());
  EXPECT_EQ(bytes, "old");
}

TEST_F(DesktopStationTest, TheClocksAgreeWithThemselves) {
  const ClockReading r = station.ReadClock();
  EXPECT_GE(r.month, 1);
  EXPECT_LE(r.month, 12);
  EXPECT_LE(r.hour, 23);
  EXPECT_LE(r.second, 59);
  // The seconds since midnight carry a fraction the fields lack, so both must come from one
  // instant: 12:00:05 allows 43205 up to, but not including, 43206.
  const double fields = r.hour * 3600.0 + r.minute * 60.0 + r.second;
  EXPECT_GE(r.secondsSinceMidnight, fields);
  EXPECT_LT(r.secondsSinceMidnight, fields + 1.0);
  const double a = station.MonotonicSeconds();
  station.Sleep(20);
  // One millisecond less than the 20 ms asked for is accepted, to allow for clock granularity.
  EXPECT_GE(station.MonotonicSeconds() - a, 0.019);
}

}  // namespace
}  // namespace uv
