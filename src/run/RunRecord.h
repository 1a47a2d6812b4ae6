// The binary record of one measurement run: rows 1..N hold the spectra and
// the reference diode, rows N+1..N+50 the header; three columns of 32-bit
// floats, N = SpectSize when the record is made.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "config/InterfaceState.h"
#include "hardware/Statistics.h"

namespace uv {

struct Program;

constexpr int kRecordHeaderRows = 50;

class RunRecord {
 public:
  // All zero; rows 1..spectSize + 50, columns 1..3.
  explicit RunRecord(int spectSize);

  int SpectSize() const { return spectSize_; }
  int Rows() const { return spectSize_ + kRecordHeaderRows; }
  // Bytes of the record as filed: Rows() x 3 x 4.
  int32_t Length() const { return Rows() * 3 * 4; }

  float& operator()(int row, int col);
  float operator()(int row, int col) const;

  // Column 1 rows 1..R, then column 2, then column 3.
  std::vector<float> FiledValues() const;

 private:
  size_t CellIndex(int row, int col) const;  // throws std::out_of_range outside the record
  int spectSize_;
  std::vector<float> cells_;  // column-major, as filed
};

// The values as 4-byte little-endian IEEE singles, whatever the host's order.
std::vector<unsigned char> LittleEndianBytes(std::span<const float> values);

// Everything the header takes from the run besides the settings and the
// state. The no-EHT dark holds -999 throughout until a no-EHT dark is made;
// its EHT statistics stay 0 then. Start times are the clock's serial seconds;
// a reverse start stays 0 on a forward-only run.
struct RunStatistics {
  RunStatistics();
  DarkStatistics firstDark;
  DarkStatistics secondDark;
  DarkStatistics noEHTDark;
  SeriesStat noEHTDarkEHT;
  ChannelStatistics forward;
  ChannelStatistics reverse;
  double forwardStart = 0.0;
  double reverseStart = 0.0;
};

// Writes rows N+1..N+50. A FwdOnly other than 0 counts as a forward-only run
// for the reverse start time (row N+11, column 2, is then 0).
void PackRecordHeader(RunRecord& record, const Program& p, const InterfaceState& state,
                      const RunStatistics& stats);

}  // namespace uv
