// Appending one run record to a data file, whole or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace uv {

// Appends the values as 4-byte little-endian IEEE singles to the file at
// path, creating it when missing, and forces them to disk. Returns the new
// file length in bytes, errorText empty. On any failure errorText receives
// what went wrong, the result is 0, and the file is brought back to the
// length it had, so no part of a record is ever left behind.
int32_t AppendRecord(const std::string& path, std::span<const float> values,
                     std::string& errorText);

}  // namespace uv
