// The files the program keeps, as the operating system gives them: whole
// reads, appends and whole writes that are forced to disk before they report
// success, truncation, renames that replace their target, removal. The
// desktop station uses these directly; the virtual station uses them behind
// its scheduled disk faults. Failures carry the system's own description of
// the error (strerror), which the program shows and logs as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace uv {

// What a file operation gave: success, or what went wrong. Every result is
// looked at: a file operation that fails unseen is how records get lost.
struct [[nodiscard]] FileResult {
  std::string error;     // empty on success
  bool missing = false;  // the file or its directory does not exist
  bool noRoom = false;   // the disk (or the user's quota on it) is full
  bool ok() const { return error.empty(); }
  static FileResult Ok() { return {}; }
  static FileResult Failed(const std::string& error, bool missing = false) {
    return {error.empty() ? "Unknown error" : error, missing, false};
  }
  // "No space left on device", or a full quota's text.
  static FileResult NoRoom(const std::string& error) { return {error, false, true}; }
};

namespace posix {

FileResult ReadFile(const std::string& path, std::string& bytes);
// At most `most` bytes from offset on (fewer where the file ends first).
FileResult ReadFileRange(const std::string& path, int64_t offset, int64_t most, std::string& bytes);
FileResult FileLength(const std::string& path, int64_t& length);
bool FileExists(const std::string& path);
// Appends at the end, creating the file when missing, then fsync. written is
// how many bytes reached the file (all of them on success).
FileResult AppendFile(const std::string& path, std::string_view bytes, int64_t& lengthBefore,
                      int64_t& written);
// Creates or replaces the file with exactly these bytes, then fsync unless
// forced is false.
FileResult WriteFile(const std::string& path, std::string_view bytes, bool forced = true);
FileResult TruncateFile(const std::string& path, int64_t length);
// Replaces an existing target; the directory's entry is forced to disk
// unless forced is false.
FileResult RenameFile(const std::string& from, const std::string& to, bool forced = true);
FileResult RemoveFile(const std::string& path);

}  // namespace posix
}  // namespace uv
