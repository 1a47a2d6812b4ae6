// Every Mode.Dat the whole-program fuzzer was seeded with or found, and every
// kept input of the Mode.Dat reader, run through the whole program: none may
// crash it, hang it or leave a data file torn or unpaired.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/ProgramTrial.h"

namespace uv {
namespace {

namespace fs = std::filesystem;

TEST(ProgramTrial, EveryKeptModeFileRunsThroughTheWholeProgram) {
  int inputs = 0;
  for (const char* folder : {"program", "modefile"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(UV_TEST_DATA) / folder)) {
      SCOPED_TRACE(entry.path().string());
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      EXPECT_EQ(testing::RunProgramTrial(bytes.str()), "");
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 10);
}

}  // namespace
}  // namespace uv
