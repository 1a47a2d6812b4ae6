/*
 * Stores a run as one block of floats, column after column, and fills the 50 header rows below the
 * spectra. Access goes through a checked (row, column) index counted from 1, while filing takes
 * the block as it lies and can turn it into bytes of a fixed order. PackRecordHeader gathers
 * settings, interface state and run statistics, so it belongs after the darks and scans that
 * supply them; it leaves the spectra rows alone.
 */
#include "run/RunRecord.h"

#include <bit>
#include <limits>
#include <stdexcept>

#include "program/Program.h"
#include "schedule/Clock.h"

namespace uv {

// A negative size counts as 0, which leaves a record of header rows only. Rows() reads spectSize_,
// so that member must stay declared before cells_.
RunRecord::RunRecord(int spectSize)
    : spectSize_(spectSize < 0 ? 0 : spectSize), cells_(static_cast<size_t>(Rows()) * 3, 0.0f) {}

// Columns lie one after another. With SpectSize 100 there are 150 rows, so cell (2, 3) is at 2 *
// 150 + 1 = 301.
size_t RunRecord::CellIndex(int row, int col) const {
  if (row < 1 || row > Rows() || col < 1 || col > 3) throw std::out_of_range("RunRecord cell");
  return static_cast<size_t>(col - 1) * static_cast<size_t>(Rows()) + static_cast<size_t>(row - 1);
}

float& RunRecord::operator()(int row, int col) { return cells_[CellIndex(row, col)]; }

float RunRecord::operator()(int row, int col) const { return cells_[CellIndex(row, col)]; }

std::vector<float> RunRecord::FiledValues() const { return cells_; }

std::vector<unsigned char> LittleEndianBytes(std::span<const float> values) {
  static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);
  std::vector<unsigned char> bytes;
  bytes.reserve(values.size() * 4);
  for (float v : values) {
    const auto bits = std::bit_cast<uint32_t>(v);
    // Shifting the bit pattern takes the lowest byte first on every host: 1.0f, 0x3F800000,
    // becomes 00 00 80 3F.
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<unsigned char>((bits >> shift) & 0xFFu));
    }
  }
  return bytes;
}

RunStatistics::RunStatistics() {
  // Only the four ranges get the mark; readers can then tell a dark that was not made from one
  // that measured 0.
  for (int k = 1; k <= 4; ++k) {
    noEHTDark.range(k) = {header_row::kNoEHTDarkNotMade, header_row::kNoEHTDarkNotMade};
  }
}

void PackRecordHeader(RunRecord& r, const Program& p, const InterfaceState& state,
                      const RunStatistics& stats) {
  const ModeSettings& s = p.settings;
  const int n = r.SpectSize();
  auto cell = [&](int headerRow, int col) -> float& { return r(n + headerRow, col); };
  auto f = [](auto v) { return static_cast<float>(v); };

  // Rows 1..10: the same in all three columns.
  const float common[header_row::kCommonRows] = {f(state.CentreDate.year),
                                                 f(DayOfYear(state.CentreDate)),
                                                 f(state.CentreTime.hour),
                                                 f(state.CentreTime.minute),
                                                 f(state.CentreTime.second),
                                                 s.Lat,
                                                 s.Longt,
                                                 state.CentreSZA,
                                                 0.0f,
                                                 f(state.SourceOptionCode)};
  for (int row = 1; row <= header_row::kCommonRows; ++row) {
    for (int col = 1; col <= 3; ++col) cell(row, col) = common[row - 1];
  }

  // The difference is taken in double and only then narrowed. Serial seconds of present years are
  // above 6e10, where neighbouring floats lie 4096 s apart, so narrowing first would lose the
  // offset.
  cell(11, 1) = f(stats.forwardStart - state.CentreSerial);
  cell(11, 2) = s.FwdOnly != 0 ? 0.0f : f(stats.reverseStart - state.CentreSerial);
  cell(11, 3) = s.GMTLead;
  cell(12, 1) = s.WaveStart;
  // n samples span n - 1 steps: 201 samples from 290.0 at 0.5 end at 390.0.
  cell(12, 2) = s.WaveStart + f(n - 1) * s.WaveStep;
  cell(12, 3) = s.WaveDark;
  cell(13, 1) = s.WaveStep;
  cell(13, 2) = -s.WaveStep;
  cell(13, 3) = s.WRevShift;

  // Rows 14..27: diode, EHT, temperature, channels 4..7, mean then std.
  const int channelOrder[7] = {2, 1, 3, 4, 5, 6, 7};
  for (int i = 0; i < 7; ++i) {
    // The order swaps the first two channels: i = 0 puts channel 2 in rows 14 and 15, i = 1 puts
    // channel 1 in rows 16 and 17.
    const int ch = channelOrder[i];
    cell(14 + 2 * i, 1) = stats.forward.channel(ch).mean;
    cell(15 + 2 * i, 1) = stats.forward.channel(ch).std;
    cell(14 + 2 * i, 2) = stats.reverse.channel(ch).mean;
    cell(15 + 2 * i, 2) = stats.reverse.channel(ch).std;
  }
  // Column 3 is free beside the scan statistics and intervals. Its cells not set here keep what
  // the record held, zero in a new one.
  cell(14, 3) = f(state.CalUnitID);
  cell(15, 3) = f(state.CalPowerSupplyID);
  cell(16, 3) = stats.noEHTDarkEHT.mean;
  cell(17, 3) = stats.noEHTDarkEHT.std;
  cell(19, 3) = f(s.FwdOnly);
  cell(26, 3) = f(state.CalLampID);
  cell(27, 3) = f(state.CalResID);
  cell(28, 3) = state.CalResMv;
  cell(29, 3) = state.CalLampVolts;
  cell(30, 3) = state.CalDiodeVolts;
  cell(31, 3) = state.CalUnitTemp;
  cell(37, 3) = f(state.CalDvmID);
  cell(38, 3) = f(state.WhiteCIntFlag);

  // Rows 31..50: five rows per interval.
  const float periods[4] = {state.ConversionPeriod, state.IntervalPeriod2, state.IntervalPeriod3,
                            state.IntervalPeriod4};
  for (int k = 1; k <= 4; ++k) {
    // Interval 3 starts at row 41 and interval 4 ends at row 50, the last of the header. Only
    // columns 1 and 2 are written, so the calibration values in column 3 of rows 31, 37 and 38
    // survive.
    const int base = header_row::kIntervalBase + header_row::kIntervalRows * (k - 1);
    cell(base, 1) = f(s.IntIndex(k));
    cell(base, 2) = f(s.DarkIndex(k));
    cell(base + 1, 1) = periods[k - 1];
    cell(base + 1, 2) = stats.noEHTDark.range(k).mean;
    cell(base + 2, 1) = f(s.IntCycles(k));
    cell(base + 2, 2) = stats.noEHTDark.range(k).std;
    cell(base + 3, 1) = stats.secondDark.range(k).mean;
    cell(base + 3, 2) = stats.firstDark.range(k).mean;
    cell(base + 4, 1) = stats.secondDark.range(k).std;
    cell(base + 4, 2) = stats.firstDark.range(k).std;
  }
}

}  // namespace uv
