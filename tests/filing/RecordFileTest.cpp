// Appending records to a data file, what a failed append leaves, and a
// partial last record put aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "filing/RecordFile.h"
#include "platform/StationFiles.h"
#include "sim/VirtualStation.h"
#include "support/TempDir.h"

namespace uv {
namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own empty directory
// and a station with no fault set.
struct RecordFileTest : ::testing::Test {
  testing::TempDir dir;
  VirtualStation station{LocalStart{}};
  // The append functions take a full path, whereas dir.Read and dir.Write take the bare file name.
  std::string Path(const std::string& name) const { return (dir / name).string(); }
};

TEST_F(RecordFileTest, CreatesThenAppendsLittleEndianValues) {
  const std::string path = Path("UVx02SEP.FPN");
  // Starts non-empty so that the check below proves a successful append clears the message.
  std::string error = "stale";
  EXPECT_EQ(AppendRecord(station, path, std::vector<float>{1.0f, -2.5f}, error), 8);
  EXPECT_EQ(error, "");
  // The result is the file's length after the append, not the bytes added: 8 + 4 = 12.
  EXPECT_EQ(AppendRecord(station, path, std::vector<float>{826.0f}, error), 12);
  EXPECT_EQ(error, "");
  // The length 12 must be given, because the first byte is zero and a plain literal would end
  // there. 826.0f is 0x444E8000, stored as 00 80 4E 44.
  EXPECT_EQ(dir.Read("UVx02SEP.FPN"),
            std::string("\x00\x00\x80\x3F\x00\x00\x20\xC0\x00\x80\x4E\x44", 12));
}

TEST_F(RecordFileTest, AFileThatCannotBeOpenedIsReported) {
  std::filesystem::create_directory(dir / "UVx02SEP.FPN");  // a directory in the way
  std::string error;
  EXPECT_EQ(AppendRecord(station, Path("UVx02SEP.FPN"), std::vector<float>{1.0f}, error), 0);
  EXPECT_NE(error, "");
  // Emptied so that the first failure's message cannot satisfy the second check.
  error.clear();
  EXPECT_EQ(AppendRecord(station, Path("missing/x.FPN"), std::vector<float>{1.0f}, error), 0);
  EXPECT_NE(error, "");
}

TEST_F(RecordFileTest, AnyFailedAppendLeavesTheFileAsItWas) {
  struct Case {
    const char* fault;
    std::function<void(VirtualStation&)> set;
    const char* error;
  };
  const Case cases[] = {
      {"disk full", [](VirtualStation& s) { s.SetDiskFull(true); }, "No space left on device"},
      {"fails after 10 bytes", [](VirtualStation& s) { s.FailNextWriteAfter(10); },
       "Input/output error"},
      {"short write of 10 bytes", [](VirtualStation& s) { s.ShortenNextAppend(10); },
       "Write Length Incorrect"},
      {"read-only file", [](VirtualStation& s) { s.SetReadOnly("UVx02SEP.FPN", true); },
       "Permission denied"},
      {"directory gone", [](VirtualStation& s) { s.SetDirectoryGone(true); },
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // A station and directory for each case, in place of the fixture's, keep one fault from
    // reaching the next.
    VirtualStation s{LocalStart{}};
    testing::TempDir d;
    const std::string path = (d / "UVx02SEP.FPN").string();
    std::string error;
    ASSERT_EQ(AppendRecord(s, path, std::vector<float>(25, 1.0f), error), 100);
    c.set(s);
    // 100 floats are 400 bytes, so a fault after 10 bytes strikes inside the record, and those 10
    // must be cut off again to get back to 100.
    EXPECT_EQ(AppendRecord(s, path, std::vector<float>(100, 2.0f), error), 0);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(std::filesystem::file_size(path), 100u);
    // Once the fault is over the file goes on taking whole records.
    s.SetDiskFull(false);
    s.SetReadOnly("UVx02SEP.FPN", false);
    s.SetDirectoryGone(false);
    // 100 + 100 = 200: the new record starts right where the first one ended.
    EXPECT_EQ(AppendRecord(s, path, std::vector<float>(25, 3.0f), error), 200);
    EXPECT_EQ(error, "");
  }
}

TEST_F(RecordFileTest, AFailedAppendWhosePartCannotBeCutBackSaysSo) {
  const std::string path = Path("UVx02SEP.FPN");
  std::string error;
  ASSERT_EQ(AppendRecord(station, path, std::vector<float>(25, 1.0f), error), 100);
  station.ShortenNextAppend(10);
  // With the cut refused as well, the 10 bytes written stay (100 + 10 = 110) and the message joins
  // both errors.
  station.FailNextTruncate();
  AppendFailure how;
  EXPECT_EQ(AppendWhole(station, path, std::string(100, 'x'), error, how), 0);
  EXPECT_EQ(error, "Write Length Incorrect; the part written stays: Input/output error");
  EXPECT_TRUE(how.partLeft);
  EXPECT_FALSE(how.noRoom);
  EXPECT_EQ(std::filesystem::file_size(path), 110u);
  station.SetDiskFull(true);
  EXPECT_EQ(AppendWhole(station, path, "y", error, how), 0);
  EXPECT_TRUE(how.noRoom);
  // The flags describe the latest append only: the 10 older bytes are still in the file, yet
  // partLeft is false again.
  EXPECT_FALSE(how.partLeft);
}

TEST_F(RecordFileTest, APartialLastRecordIsPutAsideBesideTheFile) {
  dir.Write("UVx02SEP.FPN", std::string(250, 'a') + "torn");
  dir.Write("UVx02SEP.FPN.tail-1", "an older tail");
  // With records of 50 bytes, 254 % 50 = 4 bytes are torn, so the file is cut to 250. The name
  // tail-1 is taken, and the next free number is used rather than overwriting it.
  EXPECT_EQ(MoveTailAside(station, Path("UVx02SEP.FPN"), 254, 50), 250);
  EXPECT_EQ(dir.Read("UVx02SEP.FPN"), std::string(250, 'a'));
  EXPECT_EQ(dir.Read("UVx02SEP.FPN.tail-1"), "an older tail");
  EXPECT_EQ(dir.Read("UVx02SEP.FPN.tail-2"), "torn");
  // A whole file is left alone; a tail that cannot be written stays in place.
  EXPECT_EQ(MoveTailAside(station, Path("UVx02SEP.FPN"), 250, 50), 250);
  dir.Write("UVx02SEP.FPN", std::string(260, 'b'));
  station.SetDiskFull(true);
  // The 10 extra bytes may be cut only once their copy is written; otherwise they would be lost.
  // The unchanged size 260 tells the caller that the tail is still there.
  EXPECT_EQ(MoveTailAside(station, Path("UVx02SEP.FPN"), 260, 50), 260);
  EXPECT_EQ(dir.Read("UVx02SEP.FPN").size(), 260u);
  EXPECT_FALSE(dir.Exists("UVx02SEP.FPN.tail-3"));
}

}  // namespace
}  // namespace uv
