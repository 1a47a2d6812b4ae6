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

// Header rows, counted from N+1 (so the cell is record(N + row, column)):
// those that readers of a filed record look up by name.
namespace header_row {
constexpr int kYear = 1;  // rows 1..10: the same value in all three columns
constexpr int kDayOfYear = 2;
constexpr int kHour = 3;
constexpr int kMinute = 4;
constexpr int kSecond = 5;
constexpr int kLatitude = 6;
constexpr int kLongitude = 7;
constexpr int kZenithAngle = 8;
constexpr int kSourceCode = 10;
constexpr int kCommonRows = 10;
constexpr int kScanStarts = 11;  // column 3: GMTLead
constexpr int kWaveStart = 12;   // column 2: the top wavelength, column 3: WaveDark
constexpr int kWaveStep = 13;    // column 2: -WaveStep, column 3: WRevShift
constexpr int kFwdOnly = 19;     // column 3
// Interval k = 1..4 takes the five rows from kIntervalBase + 5 (k - 1):
// IntIndex | DarkIndex, period | no-EHT dark mean, IntCycles | no-EHT dark
// std, second dark mean | first dark mean, second dark std | first dark std.
constexpr int kIntervalBase = 31;
constexpr int kIntervalRows = 5;
// The no-EHT dark's cells hold this while no such dark was made.
constexpr float kNoEHTDarkNotMade = -999.0f;
}  // namespace header_row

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
