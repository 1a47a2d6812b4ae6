// A fresh directory per test, removed afterwards, and small file helpers.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace uv::testing {

// Each object claims its own path under the system's temporary directory, reads and writes files
// there by bare name, and deletes the whole tree when it goes out of scope.
class TempDir {
 public:
  TempDir() {
    // The process id keeps parallel test processes apart, the counter the objects within one
    // process.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("uvtest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A reused process id could meet a directory left by a killed run.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // With an error code the removal reports failure without throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy's destructor would delete the directory under the original.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // A file that can't be opened reads as "", just like an empty one.
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }
  // The order is unspecified, so sort before comparing.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path path_;
};

// Splits a text at CR LF; a final CR LF ends the last line.
inline std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // Skips both bytes: "a\r\n\r\nb" gives "a", "", "b".
    start = end + 2;
  }
  return lines;
}

}  // namespace uv::testing
