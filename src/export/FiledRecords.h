// Reading the data files (.FPN) back: the records of a file at a given or
// detected SpectSize, each checked, the named header cells, what a plot of a
// record needs, and the run log's line of a filed record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/RunRecord.h"

namespace uv {

// Files larger than this are refused rather than read whole: a month of
// runs every two minutes at the default SpectSize is about 230 MB.
constexpr int64_t kLargestDataFile = int64_t{1} << 31;

// A file's records up to the first fault; error names the file and the
// record ("UVx26DEC.FPN: record 2: row 17, column 1 is not a finite number")
// and is empty when the whole file was read.
struct DataFileRecords {
  std::string path;
  int spectSize = 0;
  std::vector<RunRecord> records;
  std::string error;
};

// Rows N+1..N+10 are the same in all three columns, rows N+1 and N+2 a year
// (1901..9999) and a day of the year (1..366), and the top wavelength
// (row N+12, column 2) is WaveStart + (N - 1) * WaveStep to float precision.
bool PassesRecordCheck(const RunRecord& record);

// The record of spectSize samples from its filed bytes, of which there must
// be 12 * (spectSize + 50).
RunRecord RecordFromBytes(const unsigned char* bytes, int spectSize);

// The SpectSize values that fit a file: its length a whole number of
// records and its first record passing the record check. When none fits a
// whole length, those whose first record passes alone (a torn tail is then
// reported by ReadDataFile). Empty for an empty or unreadable file.
std::vector<int> SpectSizeCandidates(const std::string& path);

// Reads every record of the file at spectSize; stops at the first record
// that is not whole, holds a value that is not a finite number, or fails the
// record check.
DataFileRecords ReadDataFile(const std::string& path, int spectSize);

// A cell of the header by its row from N+1 (header_row) and column.
float HeaderCell(const RunRecord& record, int headerRow, int column);

// One named header cell as the exports give it.
struct HeaderCellName {
  std::string name;
  int row;     // from N+1
  int column;  // 1..3
  std::string units;
  std::string description;
};

// Every header cell that holds a value, in row order, column by column.
const std::vector<HeaderCellName>& HeaderCellNames();

// The run centre as the header gives it, local clock time.
struct RunCentre {
  int year = 0;
  int dayOfYear = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  float gmtLead = 0;  // hours the local clock is ahead of GMT
};
RunCentre CentreOf(const RunRecord& record);
// "2026-12-21 10:03:16", local clock time.
std::string CentreText(const RunCentre& centre);
// "2026 12 21  10 03 16", the run log's time text of the record.
std::string LogTimeText(const RunCentre& centre);
// Seconds since 1970-01-01 00:00:00 UTC of the centre (local time less
// GMTLead hours).
double CentreSecondsUtc(const RunCentre& centre);

// The mean of a dark over its ranges in use (DarkIndex above the one
// before), each weighted by its samples: column 2 for the first dark,
// column 1 for the second.
double DarkMean(const RunRecord& record, int column);

// What a plot of one record needs.
struct RecordPlot {
  std::vector<double> wavelength;     // nm, WaveStart + (i - 1) * WaveStep
  std::vector<float> forward;         // V
  std::vector<float> reverse;         // V, 0 on a forward-only run
  std::vector<float> referenceDiode;  // mV
  double firstDarkMean = 0;           // V
  double secondDarkMean = 0;          // V
  std::string centreText;             // "2026-12-21 10:03:16", local clock time
};
RecordPlot PlotOf(const RunRecord& record);

// The nominal wavelength of sample i (1..N), nm.
double WavelengthOf(const RunRecord& record, int sample);

// A filed run's line of the run log: "2002 09 19  12 05 07  045.3  1 3
// UVx02SEP.FPN 00012".
struct RunLogLine {
  std::string timeText;  // "2002 09 19  12 05 07"
  int runOption = 0;
  int source = 0;
  std::string monthFile;
  int recordNumber = 0;
};
// The line of a record's centre: the last whose time text is the centre's
// (LogTimeText), else the last a second later, since the log rounds the
// centre's hundredths to the tenth before it cuts the tenths (a centre at
// 07.96 is logged as 08) and the record keeps the whole second (07). Null
// when no line has either.
const RunLogLine* LogLineOfCentre(const std::vector<RunLogLine>& lines, const RunCentre& centre);
// The filed runs' lines of a run log's text (other lines are passed by).
std::vector<RunLogLine> FiledRunLines(const std::string& logText);
// Reads the run log file (at most kLargestDataFile bytes); error names it.
std::vector<RunLogLine> ReadRunLog(const std::string& path, std::string& error);

}  // namespace uv
