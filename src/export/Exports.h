// Writing filed records as CSV (one row per sample and run, and one per run)
// and as a CF NetCDF-4 file.
#pragma once

#include <string>
#include <vector>

#include "export/FiledRecords.h"
#include "export/RecordQc.h"

namespace uv {

// One run to export: its record, where it came from, and the run log's line
// when a log was given and has one for it.
struct ExportRun {
  const RunRecord* record = nullptr;
  std::string file;      // the data file's name
  int recordNumber = 0;  // within that file, from 1
  const RunLogLine* logLine = nullptr;
  RunQc qc;
};

// The runs of the files in order, each with its QC and its log line (matched
// on the time text of the centre; lines of another month file are passed by).
std::vector<ExportRun> ExportRuns(const std::vector<DataFileRecords>& files,
                                  const std::vector<RunLogLine>* log);

// The per-run CSV beside OUT.csv: OUT.runs.csv (".csv" replaced; appended
// when the name does not end in it).
std::string RunsCsvPath(const std::string& csvPath);

// Writes both CSV files; false and error set when one cannot be written.
bool WriteCsv(const std::string& path, const std::vector<ExportRun>& runs, std::string& error);

// Writes the NetCDF-4 file (all runs of one SpectSize and wavelength grid);
// false and error set otherwise.
bool WriteNetcdf(const std::string& path, const std::vector<ExportRun>& runs, std::string& error);

}  // namespace uv
