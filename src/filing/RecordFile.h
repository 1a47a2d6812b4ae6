// Appending one run record to a data file, whole or not at all, and putting a
// torn or foreign tail of a data file aside so records start on a boundary.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/Station.h"

namespace uv {

// Appends the values as 4-byte little-endian IEEE singles to the file at
// path, creating it when missing, and forces them to disk. Returns the new
// file length in bytes, errorText empty. On any failure errorText receives
// what went wrong ("Write Length Incorrect" for a short write), the result
// is 0, and the file is brought back to the length it had, so no part of a
// record is ever left behind.
[[nodiscard]] int32_t AppendRecord(Station& station, const std::string& path,
                                   std::span<const float> values, std::string& errorText);

// The most tails put aside beside one data file.
constexpr int kMostTails = 999;

// A data file of `length` bytes that is not a whole number of records of
// recordLength bytes: its last, partial record is copied to a new file
// beside it, path + ".tail-K" (the first K from 1 to kMostTails not taken;
// the name does not end in ".FPN"), forced to disk, and only then cut from
// the file. Returns
// the length the file has afterwards: the record boundary, or `length`
// unchanged when the tail could not be put aside.
int64_t MoveTailAside(Station& station, const std::string& path, int64_t length,
                      int64_t recordLength);

}  // namespace uv
