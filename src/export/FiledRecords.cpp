/*
 * Reads the binary data files into RunRecords and takes from each record what exports and plots
 * need: header cells, centre time, dark means and wavelengths. A file is a row of equal records
 * whose size depends on SpectSize; SpectSizeCandidates tries the sizes that could fit, and
 * ReadDataFile reads with one given size. Both rest on RecordFromBytes and PassesRecordCheck. The
 * last part parses the run log and finds the line of a centre by its time text, which LogTimeText
 * must write exactly as the log has it.
 */
#include "export/FiledRecords.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include "common/CivilDays.h"

namespace uv {
namespace {

namespace hr = header_row;

// SpectSize is a 16-bit setting.
constexpr int kLargestSpectSize = std::numeric_limits<int16_t>::max();

// The years the station clock can read.
constexpr float kFirstYear = 1901, kLastYear = 9999;

int64_t RecordBytes(int spectSize) { return int64_t{12} * (spectSize + kRecordHeaderRows); }

std::string Name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Gives -1 on failure, so that an empty file, length 0, stays apart from one that cannot be
// reached.
int64_t FileLength(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

bool ReadAt(std::ifstream& in, int64_t offset, std::vector<unsigned char>& bytes) {
  // A short read leaves the stream failed, and seekg would then do nothing; clearing first makes
  // each read independent of the one before.
  in.clear();
  in.seekg(offset);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return in.gcount() == static_cast<std::streamsize>(bytes.size());
}

// The first cell that is not a finite number, as "row r, column c", or "".
std::string FirstNonFinite(const RunRecord& r) {
  for (int col = 1; col <= 3; ++col) {
    for (int row = 1; row <= r.Rows(); ++row) {
      if (!std::isfinite(r(row, col))) {
        return "row " + std::to_string(row) + ", column " + std::to_string(col);
      }
    }
  }
  return "";
}

// The order here is the order of the CSV columns. The names must differ from each other and from
// the other variables of the NetCDF file, which takes a name once.
void AddHeaderCells(std::vector<HeaderCellName>& cells) {
  auto add = [&](std::string name, int row, int col, std::string units, std::string what) {
    cells.push_back({std::move(name), row, col, std::move(units), std::move(what)});
  };
  add("year", hr::kYear, 1, "1", "year of the run centre");
  add("day_of_year", hr::kDayOfYear, 1, "1", "day of the year of the run centre");
  add("hour", hr::kHour, 1, "1", "hour of the run centre, local clock");
  add("minute", hr::kMinute, 1, "1", "minute of the run centre");
  add("second", hr::kSecond, 1, "1", "second of the run centre, whole seconds");
  add("latitude", hr::kLatitude, 1, "degrees_north", "site latitude");
  add("longitude", hr::kLongitude, 1, "degrees_east", "site longitude");
  add("solar_zenith_angle", hr::kZenithAngle, 1, "degree", "solar zenith angle at the centre");
  add("source_code", hr::kSourceCode, 1, "1", "light source code");
  add("forward_start", hr::kScanStarts, 1, "s", "forward scan start minus the centre");
  add("reverse_start", hr::kScanStarts, 2, "s", "reverse scan start minus the centre");
  add("gmt_lead", hr::kScanStarts, 3, "hours", "hours the local clock is ahead of GMT");
  add("wave_start", hr::kWaveStart, 1, "nm", "wavelength of sample 1");
  add("wave_top", hr::kWaveStart, 2, "nm", "wavelength of sample N");
  add("wave_dark", hr::kWaveStart, 3, "nm", "wavelength of the darks");
  add("wave_step", hr::kWaveStep, 1, "nm", "wavelength step");
  add("wrev_shift", hr::kWaveStep, 3, "nm", "reverse drive offset");
  const char* channels[7][3] = {
      {"diode", "mV", "reference diode"},     {"eht", "V", "photomultiplier high voltage"},
      {"temperature", "degC", "temperature"}, {"channel4", "V", "channel 4"},
      {"channel5", "V", "channel 5"},         {"channel6", "V", "channel 6"},
      {"channel7", "V", "channel 7"}};
  // Each channel has two rows, mean then std, with forward in column 1 and reverse in column 2.
  // The temperature, i = 2, is in rows 14 + 4 = 18 and 15 + 4 = 19.
  for (int i = 0; i < 7; ++i) {
    const std::string name = channels[i][0], units = channels[i][1], what = channels[i][2];
    add("forward_" + name + "_mean", 14 + 2 * i, 1, units, "forward scan mean of the " + what);
    add("forward_" + name + "_std", 15 + 2 * i, 1, units, "forward scan std of the " + what);
    add("reverse_" + name + "_mean", 14 + 2 * i, 2, units, "reverse scan mean of the " + what);
    add("reverse_" + name + "_std", 15 + 2 * i, 2, units, "reverse scan std of the " + what);
  }
  add("cal_unit_id", 14, 3, "1", "calibration unit identity");
  add("cal_power_supply_id", 15, 3, "1", "calibration power supply identity");
  add("no_eht_dark_eht_mean", 16, 3, "V", "EHT mean during the no-EHT dark");
  add("no_eht_dark_eht_std", 17, 3, "V", "EHT std during the no-EHT dark");
  add("fwd_only", hr::kFwdOnly, 3, "1", "FwdOnly setting");
  add("cal_lamp_id", 26, 3, "1", "calibration lamp identity");
  add("cal_res_id", 27, 3, "1", "calibration resistor identity");
  add("cal_res_mv", 28, 3, "mV", "calibration resistor millivolts");
  add("cal_lamp_volts", 29, 3, "V", "calibration lamp volts");
  add("cal_diode_volts", 30, 3, "V", "calibration diode volts");
  add("cal_unit_temp", 31, 3, "degC", "calibration unit temperature");
  add("cal_dvm_id", 37, 3, "1", "calibration voltmeter identity");
  add("white_c_int_flag", 38, 3, "1", "1 when the source was White: C.Int");
}

void AddIntervalCells(std::vector<HeaderCellName>& cells) {
  for (int k = 1; k <= 4; ++k) {
    const int base = hr::kIntervalBase + hr::kIntervalRows * (k - 1);
    const std::string n = std::to_string(k);
    auto add = [&](const std::string& name, int row, int col, const char* units,
                   const std::string& what) {
      std::string fullName = name;
      fullName.append("_").append(n);
      std::string description = what;
      description.append(", interval ").append(n);
      cells.push_back({std::move(fullName), row, col, units, std::move(description)});
    };
    add("int_index", base, 1, "1", "last sample of the scan interval");
    add("dark_index", base, 2, "1", "last sample of the dark range");
    add("sample_period", base + 1, 1, "ms", "conversion period");
    add("no_eht_dark_mean", base + 1, 2, "V", "no-EHT dark mean");
    add("int_cycles", base + 2, 1, "1", "conversions per sample");
    add("no_eht_dark_std", base + 2, 2, "V", "no-EHT dark std");
    // Column 1 holds the second dark and column 2 the first; DarkMean's column argument follows
    // this.
    add("second_dark_mean", base + 3, 1, "V", "second dark mean");
    add("first_dark_mean", base + 3, 2, "V", "first dark mean");
    add("second_dark_std", base + 4, 1, "V", "second dark std");
    add("first_dark_std", base + 4, 2, "V", "first dark std");
  }
}

}  // namespace

// The header rows come after the SpectSize sample rows, so with SpectSize 100 header row 3 is row
// 103 of the record.
float HeaderCell(const RunRecord& record, int headerRow, int column) {
  return record(record.SpectSize() + headerRow, column);
}

// Tells whether the record makes sense at its SpectSize. With a wrong size the header is looked
// for in the wrong rows, where equal columns, a date and a fitting top wavelength are unlikely to
// come together. SpectSizeCandidates and ReadDataFile both depend on it.
bool PassesRecordCheck(const RunRecord& r) {
  for (int row = 1; row <= hr::kCommonRows; ++row) {
    const float v = HeaderCell(r, row, 1);
    // Written as a negated equality so that a NaN, which equals nothing, fails too.
    if (!(HeaderCell(r, row, 2) == v && HeaderCell(r, row, 3) == v)) return false;
  }
  // A date, so that a stretch of zeros (the unused header cells) is no header.
  const float year = HeaderCell(r, hr::kYear, 1), day = HeaderCell(r, hr::kDayOfYear, 1);
  if (!(year >= kFirstYear && year <= kLastYear && day >= 1 && day <= 366)) return false;
  const float start = HeaderCell(r, hr::kWaveStart, 1), step = HeaderCell(r, hr::kWaveStep, 1);
  // The wavelength of sample N from start and step: 290 + (101 - 1) * 0.5 = 340 for 101 samples.
  const float top = start + static_cast<float>(r.SpectSize() - 1) * step;
  const float filed = HeaderCell(r, hr::kWaveStart, 2);
  // Float precision: a few units in the last place of the larger value.
  const float tolerance = 4 * std::numeric_limits<float>::epsilon() *
                          std::max({std::fabs(top), std::fabs(filed), 1.0f});
  // At 340 nm the tolerance is about 0.00016 nm, far below a step of 0.5 nm, so the filed value
  // has to fit the size to the very sample.
  return std::fabs(filed - top) <= tolerance;
}

RunRecord RecordFromBytes(const unsigned char* bytes, int spectSize) {
  RunRecord r(spectSize);
  size_t at = 0;
  for (int col = 1; col <= 3; ++col) {
    for (int row = 1; row <= r.Rows(); ++row, at += 4) {
      // Put together lowest byte first, whatever the byte order of the machine: 00 00 80 3F
      // becomes 0x3F800000, which is 1.0.
      const uint32_t bits = uint32_t{bytes[at]} | (uint32_t{bytes[at + 1]} << 8) |
                            (uint32_t{bytes[at + 2]} << 16) | (uint32_t{bytes[at + 3]} << 24);
      r(row, col) = std::bit_cast<float>(bits);
    }
  }
  return r;
}

// Tests only the first record. Sizes that divide the file's length evenly are preferred; without
// one, the other sizes that pass are returned, so a file with a torn end still gets candidates.
// The list ascends, and is empty when the file cannot be read or nothing fits.
std::vector<int> SpectSizeCandidates(const std::string& path) {
  const int64_t length = FileLength(path);
  std::ifstream in(path, std::ios::binary);
  std::vector<int> whole, firstOnly;
  if (length <= 0 || !in) return whole;
  // The largest record there can be, read once; each N looks at its part.
  std::vector<unsigned char> bytes(
      static_cast<size_t>(std::min(length, RecordBytes(kLargestSpectSize))));
  if (!ReadAt(in, 0, bytes)) return whole;
  // Reads one float in place by the layout RecordFromBytes uses; column 2, row 1 is at byte rows *
  // 4. The loop's limits on n keep the position inside the bytes read.
  auto cell = [&](int rows, int row, int col) {
    const size_t at =
        (static_cast<size_t>(col - 1) * static_cast<size_t>(rows) + static_cast<size_t>(row - 1)) *
        4;
    return std::bit_cast<float>(uint32_t{bytes[at]} | (uint32_t{bytes[at + 1]} << 8) |
                                (uint32_t{bytes[at + 2]} << 16) | (uint32_t{bytes[at + 3]} << 24));
  };
  for (int n = 1; n <= kLargestSpectSize && RecordBytes(n) <= length; ++n) {
    // The year row first: most N fail there, without building a record.
    const int rows = n + kRecordHeaderRows;
    const float year = cell(rows, n + hr::kYear, 1);
    if (!(cell(rows, n + hr::kYear, 2) == year && cell(rows, n + hr::kYear, 3) == year)) continue;
    if (!PassesRecordCheck(RecordFromBytes(bytes.data(), n))) continue;
    (length % RecordBytes(n) == 0 ? whole : firstOnly).push_back(n);
  }
  return whole.empty() ? firstOnly : whole;
}

// Stops at the first bad record but keeps those read before it, so a result can have both records
// and an error, and callers must look at both.
DataFileRecords ReadDataFile(const std::string& path, int spectSize) {
  DataFileRecords out;
  out.path = path;
  out.spectSize = spectSize;
  const std::string name = Name(path);
  const int64_t length = FileLength(path);
  std::ifstream in(path, std::ios::binary);
  if (length < 0 || !in) {
    out.error = name + ": cannot be read";
    return out;
  }
  if (length > kLargestDataFile) {
    out.error = name + ": " + std::to_string(length) + " bytes, more than a data file can hold";
    return out;
  }
  const int64_t recordBytes = RecordBytes(spectSize);
  std::vector<unsigned char> bytes(static_cast<size_t>(recordBytes));
  const int64_t whole = length / recordBytes;
  for (int64_t k = 1; k <= whole; ++k) {
    const std::string which = name + ": record " + std::to_string(k);
    if (!ReadAt(in, (k - 1) * recordBytes, bytes)) {
      out.error = which + ": cannot be read";
      return out;
    }
    RunRecord r = RecordFromBytes(bytes.data(), spectSize);
    if (const std::string cell = FirstNonFinite(r); !cell.empty()) {
      out.error = which;
      out.error.append(": ").append(cell).append(" is not a finite number");
      return out;
    }
    if (!PassesRecordCheck(r)) {
      out.error = which + ": fails the record check at SpectSize " + std::to_string(spectSize) +
                  " (header rows 1..10 differ between the columns)";
      return out;
    }
    out.records.push_back(std::move(r));
  }
  if (length % recordBytes != 0) {
    out.error = name + ": record " + std::to_string(whole + 1) + ": torn, " +
                std::to_string(length % recordBytes) + " of " + std::to_string(recordBytes) +
                " bytes (the file is not a whole number of records)";
  }
  return out;
}

const std::vector<HeaderCellName>& HeaderCellNames() {
  static const std::vector<HeaderCellName> cells = [] {
    std::vector<HeaderCellName> c;
    AddHeaderCells(c);
    AddIntervalCells(c);
    return c;
  }();
  return cells;
}

// The date and time cells are floats and are cut to int; the lead stays a float, so a half-hour
// zone keeps its fraction.
RunCentre CentreOf(const RunRecord& r) {
  auto whole = [&](int row) { return static_cast<int>(HeaderCell(r, row, 1)); };
  return {whole(hr::kYear),   whole(hr::kDayOfYear), whole(hr::kHour),
          whole(hr::kMinute), whole(hr::kSecond),    HeaderCell(r, hr::kScanStarts, 3)};
}

namespace {
// Counts on from 1 January, so day 60 is 1 March in 2001 and 29 February in 2000, and day 366 of a
// common year becomes 1 January of the next.
std::chrono::year_month_day DateOf(const RunCentre& c) {
  using namespace std::chrono;
  return year_month_day{sys_days{year{c.year} / January / 1} + days{c.dayOfYear - 1}};
}
}  // namespace

std::string CentreText(const RunCentre& c) {
  const auto date = DateOf(c);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), c.hour,
                c.minute, c.second);
  return text;
}

// Must match the log character for character, with two spaces between date and time: 2001 03 01
// 09 05 00, the 20 characters FiledRunLines cuts off.
std::string LogTimeText(const RunCentre& c) {
  const auto date = DateOf(c);
  char text[64];
  std::snprintf(text, sizeof text, "%04d %02u %02u  %02d %02d %02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), c.hour,
                c.minute, c.second);
  return text;
}

double CentreSecondsUtc(const RunCentre& c) {
  const auto date = DateOf(c);
  return UtcSecondsOfLocal(static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                           static_cast<unsigned>(date.day()),
                           c.hour * 3600.0 + c.minute * 60.0 + c.second,
                           static_cast<double>(c.gmtLead));
}

// Mean over the dark ranges, each weighted by its number of samples. The index is a range's last
// sample, so with indexes 10 and 30 and means 1 and 2 the result is (1 * 10 + 2 * 20) / 30 = 1.67.
// Column 2 gives the first dark, column 1 the second.
double DarkMean(const RunRecord& r, int column) {
  double sum = 0;
  int samples = 0, previous = 0;
  for (int k = 1; k <= 4; ++k) {
    const int base = hr::kIntervalBase + hr::kIntervalRows * (k - 1);
    const int index = static_cast<int>(HeaderCell(r, base, 2));
    // An index of 0, or one that does not rise, adds no samples and is passed over, which also
    // keeps the weights positive.
    if (index <= previous) continue;
    sum += static_cast<double>(HeaderCell(r, base + 3, column)) * (index - previous);
    samples += index - previous;
    previous = index;
  }
  // With no range in use the result is 0, not a division by zero; it looks the same as a true mean
  // of 0.
  return samples > 0 ? sum / samples : 0.0;
}

double WavelengthOf(const RunRecord& r, int sample) {
  return static_cast<double>(HeaderCell(r, hr::kWaveStart, 1)) +
         static_cast<double>(HeaderCell(r, hr::kWaveStep, 1)) * (sample - 1);
}

RecordPlot PlotOf(const RunRecord& r) {
  RecordPlot plot;
  const int n = r.SpectSize();
  for (int i = 1; i <= n; ++i) {
    plot.wavelength.push_back(WavelengthOf(r, i));
    plot.forward.push_back(r(i, 1));
    plot.reverse.push_back(r(i, 2));
    plot.referenceDiode.push_back(r(i, 3));
  }
  plot.firstDarkMean = DarkMean(r, 2);
  plot.secondDarkMean = DarkMean(r, 1);
  plot.centreText = CentreText(CentreOf(r));
  return plot;
}

namespace {
// The centre a second later, carried into the minute, hour and day (the day
// of the year past the year's end is the next year's, as DateOf counts).
RunCentre SecondLater(RunCentre c) {
  if (++c.second < 60) return c;
  c.second = 0;
  if (++c.minute < 60) return c;
  c.minute = 0;
  if (++c.hour < 24) return c;
  c.hour = 0;
  // The year is left alone: day 366 of 2001 comes out of LogTimeText as 1 January 2002.
  ++c.dayOfYear;
  return c;
}
}  // namespace

// Returns a pointer into lines, or null, so the log must stay alive and unchanged while it is
// used.
const RunLogLine* LogLineOfCentre(const std::vector<RunLogLine>& lines, const RunCentre& centre) {
  const RunLogLine* found = nullptr;
  // The exact time is tried over the whole log first, and a second later only when that finds
  // nothing: a centre of 09:04:59 then takes the line at 09 05 00.
  for (const std::string& text : {LogTimeText(centre), LogTimeText(SecondLater(centre))}) {
    for (const RunLogLine& line : lines) {
      // No break here: of several lines with the same time the last one wins.
      if (line.timeText == text) found = &line;
    }
    if (found != nullptr) return found;
  }
  return nullptr;
}

std::vector<RunLogLine> FiledRunLines(const std::string& logText) {
  std::vector<RunLogLine> lines;
  std::istringstream in(logText);
  std::string line;
  while (std::getline(in, line)) {
    // The log is read in binary, so a CR LF line end leaves its CR here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The time text, the zenith angle, R S, the month file and its record.
    if (line.size() < 35 || line.find(": Filing Error") != std::string::npos) continue;
    // The length test above keeps this cut at 20 inside the line. The zenith angle is read just to
    // get past it.
    std::istringstream fields(line.substr(20));
    std::string sza, file;
    RunLogLine l;
    if (!(fields >> sza >> l.runOption >> l.source >> file >> l.recordNumber)) continue;
    if (file.size() < 4 || file.substr(file.size() - 4) != ".FPN") continue;
    l.timeText = line.substr(0, 20);
    l.monthFile = file;
    lines.push_back(l);
  }
  return lines;
}

// On success error is left as it was, so pass it in empty to tell an unreadable log from one
// without filed runs; both give an empty list.
std::vector<RunLogLine> ReadRunLog(const std::string& path, std::string& error) {
  const int64_t length = FileLength(path);
  std::ifstream in(path, std::ios::binary);
  if (length < 0 || !in) {
    error = Name(path) + ": cannot be read";
    return {};
  }
  if (length > kLargestDataFile) {
    error = Name(path) + ": too large for a run log";
    return {};
  }
  std::ostringstream text;
  text << in.rdbuf();
  return FiledRunLines(text.str());
}

}  // namespace uv
