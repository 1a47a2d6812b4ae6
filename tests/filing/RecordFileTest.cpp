// Appending records to a data file, and what a failed append leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <vector>

#include "filing/RecordFile.h"
#include "support/TempDir.h"

namespace uv {
namespace {

TEST(AppendRecord, CreatesThenAppendsLittleEndianValues) {
  testing::TempDir dir;
  const std::string path = (dir / "UVx02SEP.FPN").string();
  std::string error = "stale";
  EXPECT_EQ(AppendRecord(path, std::vector<float>{1.0f, -2.5f}, error), 8);
  EXPECT_EQ(error, "");
  EXPECT_EQ(AppendRecord(path, std::vector<float>{826.0f}, error), 12);
  EXPECT_EQ(error, "");
  EXPECT_EQ(dir.Read("UVx02SEP.FPN"),
            std::string("\x00\x00\x80\x3F\x00\x00\x20\xC0\x00\x80\x4E\x44", 12));
}

TEST(AppendRecord, AFileThatCannotBeOpenedIsReported) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "UVx02SEP.FPN");  // a directory in the way
  std::string error;
  EXPECT_EQ(AppendRecord((dir / "UVx02SEP.FPN").string(), std::vector<float>{1.0f}, error), 0);
  EXPECT_NE(error, "");
  error.clear();
  EXPECT_EQ(AppendRecord((dir / "missing" / "x.FPN").string(), std::vector<float>{1.0f}, error), 0);
  EXPECT_NE(error, "");
}

TEST(AppendRecord, AWriteCutShortLeavesNoTornRecord) {
  testing::TempDir dir;
  const std::string path = (dir / "UVx02SEP.FPN").string();
  std::string error;
  ASSERT_EQ(AppendRecord(path, std::vector<float>(25, 1.0f), error), 100);

  // A file size limit 10 bytes past the current end: the next record of 400
  // bytes gets only its first part written before the write fails.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 110;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int32_t length = AppendRecord(path, std::vector<float>(100, 2.0f), error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(length, 0);
  EXPECT_NE(error, "");
  EXPECT_EQ(std::filesystem::file_size(path), 100u);
  // The file goes on taking whole records afterwards.
  EXPECT_EQ(AppendRecord(path, std::vector<float>(25, 3.0f), error), 200);
  EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace uv
