/*
 * Encodes run records for appending to a data file, and moves a partial last record into a file of
 * its own, so that later appends start on a record boundary.
 */
#include "filing/RecordFile.h"

#include <string>
#include <vector>

#include "platform/StationFiles.h"
#include "run/RunRecord.h"

namespace uv {

int32_t AppendRecord(Station& station, const std::string& path, std::span<const float> values,
                     std::string& errorText) {
  const std::vector<unsigned char> bytes = LittleEndianBytes(values);
  const int64_t length = AppendWhole(
      station, path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
      errorText);
  return static_cast<int32_t>(length);
}

int64_t MoveTailAside(Station& station, const std::string& path, int64_t length,
                      int64_t recordLength) {
  if (recordLength <= 0 || length % recordLength == 0) return length;
  // With length 1050 and recordLength 400 the remainder is 250, so boundary is 800 and the tail is
  // the last 250 bytes.
  const int64_t boundary = length - length % recordLength;
  std::string bytes;
  // The boundary holds only for the length passed in, so a file of another size is left uncut.
  if (!station.ReadFile(path, bytes).ok() || static_cast<int64_t>(bytes.size()) != length) {
    return length;
  }
  for (int k = 1; k <= kMostTails; ++k) {
    const std::string tail = path + ".tail-" + std::to_string(k);
    if (station.FileExists(tail)) continue;
    if (!station.WriteFile(tail, std::string_view(bytes).substr(static_cast<size_t>(boundary)))
             .ok()) {
      // The copy never became the tail's only one: the data file keeps it.
      (void)station.RemoveFile(tail);
      return length;
    }
    // When the cut fails the copy stays, and the caller gets the old length.
    return station.TruncateFile(path, boundary).ok() ? boundary : length;
  }
  return length;
}

}  // namespace uv
