// Whole-or-nothing file changes built on the station's file operations, for
// every file the program keeps: an append that leaves the file at its former
// length when any part of it fails, and a replacement that leaves either the
// old file or the whole new one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Station.h"

namespace uv {

// A file of a folder by its plain name; "" and "." mean the current folder.
std::string PathIn(const std::string& folder, const std::string& name);

// Appends bytes to the file (created when missing). On success returns the
// new length with error empty. On any failure, a short write included
// ("Write Length Incorrect"), the file is cut back to the length it had, the
// result is 0 and error says what went wrong (and, should the cut fail too,
// that the part written stays).
int64_t AppendWhole(Station& station, const std::string& path, std::string_view bytes,
                    std::string& error);
// How an append failed, beyond its text.
struct AppendFailure {
  bool partLeft = false;  // part of the bytes stays in the file all the same
  bool noRoom = false;    // the disk had no room for them
};
// The same, saying how it failed.
int64_t AppendWhole(Station& station, const std::string& path, std::string_view bytes,
                    std::string& error, AppendFailure& how);

// Writes the bytes to path + ".new", forced to disk, and renames that over
// path. Returns an empty text on success, else what went wrong; the old file
// is then untouched and the new name removed.
[[nodiscard]] std::string ReplaceWhole(Station& station, const std::string& path,
                                       std::string_view bytes);

}  // namespace uv
