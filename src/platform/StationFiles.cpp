/*
 * Builds all-or-nothing appends and replacements from a Station's file operations. An append is
 * undone by cutting the file back, a replacement is prepared under a second name and renamed into
 * place.
 */
#include "platform/StationFiles.h"

namespace uv {

std::string PathIn(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  return folder + "/" + name;
}

int64_t AppendWhole(Station& station, const std::string& path, std::string_view bytes,
                    std::string& error) {
  AppendFailure how;
  return AppendWhole(station, path, bytes, error, how);
}

int64_t AppendWhole(Station& station, const std::string& path, std::string_view bytes,
                    std::string& error, AppendFailure& how) {
  error.clear();
  how = AppendFailure{};
  int64_t before = 0, written = 0;
  const FileResult result = station.AppendFile(path, bytes, before, written);
  // Success needs the full count too, as a station may report a short write without an error.
  // Appending nothing to an empty file also returns 0, so callers must tell failure by error.
  if (result.ok() && written == static_cast<int64_t>(bytes.size())) return before + written;
  error = result.ok() ? "Write Length Incorrect" : result.error;
  how.noRoom = result.noRoom;
  // Take back whatever part reached the file, so no torn entry stays.
  if (written > 0) {
    // If 25 of 40 bytes reached a 100-byte file, this cuts it back to 100.
    if (const FileResult cut = station.TruncateFile(path, before); !cut.ok()) {
      error += "; the part written stays: " + cut.error;
      how.partLeft = true;
    }
  }
  return 0;
}

std::string ReplaceWhole(Station& station, const std::string& path, std::string_view bytes) {
  const std::string fresh = path + ".new";
  FileResult result = station.WriteFile(fresh, bytes);
  if (result.ok()) result = station.RenameFile(fresh, path);
  if (!result.ok()) (void)station.RemoveFile(fresh);  // a scratch name, written over next time
  return result.error;
}

}  // namespace uv
