/*
 * Turns the filed records into two CSV files or one NetCDF-4 file. ExportRuns flattens the records
 * of the files into one list of runs, each pointing to its record and, when found, its log line;
 * both writers walk that list, so the files and the log must outlive it. The CSV writer streams
 * its rows and tests the streams after closing. The NetCDF writer checks that the runs share one
 * grid, defines dimensions, variables and attributes, and fills in the values last. Its helpers
 * throw on a netCDF error, and WriteNetcdf turns that into false and an error text.
 */
#include "export/Exports.h"

#include <netcdf.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <utility>

namespace uv {
namespace {

namespace hr = header_row;

// Nine significant digits give every float back exactly.
std::string FloatText(double v) {
  // A value that is not a number becomes an empty cell, so a reader of the CSV sees it as missing.
  if (std::isnan(v)) return "";
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

std::string IsoUtc(double seconds) {
  const auto whole = static_cast<int64_t>(std::floor(seconds));
  // Integer division rounds towards zero, so a time before 1970 is first moved down to get the
  // floor. For -1 this gives (-1 - 86399) / 86400 = -1, and rest is 86399: 23:59:59 on the last
  // day of 1969. Without it rest would be negative.
  const int64_t days = (whole >= 0 ? whole : whole - 86399) / 86400;
  const int64_t rest = whole - days * 86400;
  using namespace std::chrono;
  const year_month_day date{sys_days{std::chrono::days{days}}};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return text;
}

// The fields must stay in the order of the heading WriteCsv writes, so a column added here needs
// its name there. The header cells come from HeaderCellNames on both sides and keep in step by
// themselves.
void WriteRunsRow(std::ostream& out, size_t index, const ExportRun& run) {
  const RunRecord& r = *run.record;
  const RunCentre centre = CentreOf(r);
  const double seconds = CentreSecondsUtc(centre);
  out << index + 1 << ',' << run.file << ',' << run.recordNumber << ',' << IsoUtc(seconds) << ','
      << CentreText(centre) << ',' << static_cast<int64_t>(seconds);
  for (const HeaderCellName& cell : HeaderCellNames()) {
    out << ',' << FloatText(HeaderCell(r, cell.row, cell.column));
  }
  const RunQc& qc = run.qc;
  // Column 2 of the dark rows is the first dark and column 1 the second, so the calls look swapped
  // but match the heading.
  out << ',' << FloatText(DarkMean(r, 2)) << ',' << FloatText(DarkMean(r, 1)) << ','
      << FloatText(qc.forwardReverseRatio) << ',' << qc.ratioSamples << ','
      << FloatText(qc.darkDrift) << ',' << FloatText(qc.darkNoise) << ',' << qc.saturatedSamples
      << ',' << (qc.noEHTDarkMade ? 1 : 0) << ',' << qc.flags << ',' << QcFlagNames(qc.flags) << ','
      << (qc.Passes() ? 1 : 0) << ',';
  // Without a log line the row still needs its three log fields: the comma that ended the QC part
  // opens the first, and two more commas make all three empty.
  if (run.logLine != nullptr) {
    out << run.logLine->runOption << ',' << run.logLine->monthFile << ','
        << run.logLine->recordNumber;
  } else {
    out << ",,";
  }
  out << "\r\n";
}

// netCDF calls: any status but NC_NOERR ends the writing with its text.
void Nc(int status, const std::string& what) {
  // The exception is caught in WriteNetcdf, which closes and removes the file, so this may be
  // called only below its try block.
  if (status != NC_NOERR) throw std::runtime_error(what + ": " + nc_strerror(status));
}

void TextAttribute(int ncid, int var, const char* name, const std::string& value) {
  Nc(nc_put_att_text(ncid, var, name, value.size(), value.c_str()), name);
}

int DefineVariable(int ncid, const std::string& name, nc_type type, std::vector<int> dims,
                   const std::string& units, const std::string& longName) {
  int var = 0;
  Nc(nc_def_var(ncid, name.c_str(), type, static_cast<int>(dims.size()), dims.data(), &var), name);
  if (!units.empty()) TextAttribute(ncid, var, "units", units);
  TextAttribute(ncid, var, "long_name", longName);
  return var;
}

// The settings are those of the first run. WriteNetcdf has compared SpectSize, WaveStart and
// WaveStep over the runs, but the other values may differ in later runs, whose own values are in
// the run variables.
void GlobalAttributes(int ncid, const RunRecord& first) {
  TextAttribute(ncid, NC_GLOBAL, "Conventions", "CF-1.8");
  TextAttribute(ncid, NC_GLOBAL, "title", "Filed runs of the scanning UV spectroradiometer");
  TextAttribute(ncid, NC_GLOBAL, "source",
                "uvexport: the records of the data files (.FPN), one run each");
  auto number = [&](const char* name, double value) {
    Nc(nc_put_att_double(ncid, NC_GLOBAL, name, NC_DOUBLE, 1, &value), name);
  };
  auto cell = [&](int row, int col) { return static_cast<double>(HeaderCell(first, row, col)); };
  number("site_latitude", cell(hr::kLatitude, 1));
  number("site_longitude", cell(hr::kLongitude, 1));
  number("SpectSize", first.SpectSize());
  number("GMTLead", cell(hr::kScanStarts, 3));
  number("WaveStart", cell(hr::kWaveStart, 1));
  number("WaveStep", cell(hr::kWaveStep, 1));
  number("WaveDark", cell(hr::kWaveStart, 3));
  number("WRevShift", cell(hr::kWaveStep, 3));
  number("FwdOnly", cell(hr::kFwdOnly, 3));
  for (int k = 1; k <= 4; ++k) {
    const int base = hr::kIntervalBase + hr::kIntervalRows * (k - 1);
    const std::string n = std::to_string(k);
    number(("IntIndex" + n).c_str(), cell(base, 1));
    number(("IntCycles" + n).c_str(), cell(base + 2, 1));
    number(("DarkIndex" + n).c_str(), cell(base, 2));
  }
  TextAttribute(
      ncid, NC_GLOBAL, "qc_thresholds",
      "fwd/rev median ratio outside [" + FloatText(kQcRatioLow) + ", " + FloatText(kQcRatioHigh) +
          "] over samples " + FloatText(kQcSignalAboveDarkVolts) + " V above the dark (at least " +
          std::to_string(kQcFewestRatioSamples) + "); |dark drift| > " +
          FloatText(kQcDarkDriftVolts) + " V; dark std > " + FloatText(kQcDarkNoiseVolts) +
          " V; flat top of " + std::to_string(kQcFlatTopRun) +
          " samples at >= " + FloatText(kQcSaturationVolts) + " V");
}

// The run variables: a float per run each, as ExportRuns gives them.
struct RunVariable {
  int var;
  std::function<double(const ExportRun&)> value;
};

// Defines the variables and hands back each id with the function that gets its value, so
// WriteNetcdfFile can fill them after nc_enddef in one loop. A new run variable needs just an
// entry here.
std::vector<RunVariable> DefineRunVariables(int ncid, int runDim) {
  std::vector<RunVariable> vars;
  for (const HeaderCellName& cell : HeaderCellNames()) {
    const int var =
        DefineVariable(ncid, cell.name, NC_FLOAT, {runDim}, cell.units, cell.description);
    vars.push_back({var, [row = cell.row, col = cell.column](const ExportRun& run) {
                      return static_cast<double>(HeaderCell(*run.record, row, col));
                    }});
  }
  auto add = [&](const char* name, const char* units, const char* what,
                 std::function<double(const ExportRun&)> value) {
    vars.push_back({DefineVariable(ncid, name, NC_FLOAT, {runDim}, units, what), std::move(value)});
  };
  add("first_dark", "V", "first dark mean over its ranges",
      [](const ExportRun& run) { return DarkMean(*run.record, 2); });
  add("second_dark", "V", "second dark mean over its ranges",
      [](const ExportRun& run) { return DarkMean(*run.record, 1); });
  add("qc_fwd_rev_ratio", "1", "median forward/reverse ratio well above the dark",
      [](const ExportRun& run) { return run.qc.forwardReverseRatio; });
  add("qc_dark_drift", "V", "second dark mean minus first dark mean",
      [](const ExportRun& run) { return run.qc.darkDrift; });
  add("qc_dark_noise", "V", "largest dark std of the ranges in use",
      [](const ExportRun& run) { return run.qc.darkNoise; });
  add("qc_saturated_samples", "1", "forward and reverse samples on a flat top",
      [](const ExportRun& run) { return run.qc.saturatedSamples; });
  return vars;
}

// Throws on the first netCDF error and leaves closing to the caller. The list must not be empty
// and its runs must share one grid, which WriteNetcdf checks before.
void WriteNetcdfFile(int ncid, const std::vector<ExportRun>& runs) {
  const RunRecord& first = *runs.front().record;
  const int n = first.SpectSize();
  int runDim = 0, sampleDim = 0;
  // The size is fixed at the number of runs. A size of 0 would mean an unlimited dimension to
  // netCDF, one more reason for refusing an empty list.
  Nc(nc_def_dim(ncid, "run", runs.size(), &runDim), "run");
  Nc(nc_def_dim(ncid, "sample", static_cast<size_t>(n), &sampleDim), "sample");
  const int timeVar =
      DefineVariable(ncid, "time", NC_DOUBLE, {runDim}, "seconds since 1970-01-01 00:00:00",
                     "scheduled run centre, UTC (local clock time less GMTLead)");
  TextAttribute(ncid, timeVar, "standard_name", "time");
  TextAttribute(ncid, timeVar, "calendar", "standard");
  TextAttribute(ncid, timeVar, "axis", "T");
  const int waveVar =
      DefineVariable(ncid, "wavelength", NC_DOUBLE, {sampleDim}, "nm", "nominal wavelength");
  TextAttribute(ncid, waveVar, "standard_name", "radiation_wavelength");
  const int fwdVar = DefineVariable(ncid, "forward", NC_FLOAT, {runDim, sampleDim}, "V",
                                    "forward scan: mean photomultiplier signal");
  const int revVar = DefineVariable(ncid, "reverse", NC_FLOAT, {runDim, sampleDim}, "V",
                                    "reverse scan: mean photomultiplier signal");
  const int diodeVar = DefineVariable(ncid, "reference_diode", NC_FLOAT, {runDim, sampleDim}, "mV",
                                      "reference diode, odd samples forward, even reverse");
  const int flagsVar = DefineVariable(ncid, "qc_flags", NC_INT, {runDim}, "", "quality flags");
  // CF pairs flag_masks with the words of flag_meanings by position, so this order has to agree
  // with QcFlagMeanings.
  const int masks[5] = {kQcForwardReverseDisagree, kQcDarkDrift, kQcDarkNoisy, kQcSaturated,
                        kQcNoEHTDarkNotMade};
  Nc(nc_put_att_int(ncid, flagsVar, "flag_masks", NC_INT, 5, masks), "flag_masks");
  TextAttribute(ncid, flagsVar, "flag_meanings", QcFlagMeanings());
  const std::vector<RunVariable> runVars = DefineRunVariables(ncid, runDim);
  GlobalAttributes(ncid, first);
  Nc(nc_enddef(ncid), "enddef");

  std::vector<double> wavelength;
  for (int i = 1; i <= n; ++i) wavelength.push_back(WavelengthOf(first, i));
  Nc(nc_put_var_double(ncid, waveVar, wavelength.data()), "wavelength");
  std::vector<float> row(static_cast<size_t>(n));
  for (size_t k = 0; k < runs.size(); ++k) {
    const RunRecord& r = *runs[k].record;
    const double t = CentreSecondsUtc(CentreOf(r));
    Nc(nc_put_var1_double(ncid, timeVar, &k, &t), "time");
    const int flags = runs[k].qc.flags;
    Nc(nc_put_var1_int(ncid, flagsVar, &k, &flags), "qc_flags");
    for (const auto& [var, col] : {std::pair{fwdVar, 1}, {revVar, 2}, {diodeVar, 3}}) {
      for (int i = 1; i <= n; ++i) row[static_cast<size_t>(i - 1)] = r(i, col);
      // One run is one row of the run by sample array. With k = 2 and n = 500, start {2, 0} and
      // count {1, 500} write the 500 samples of the third run.
      const size_t start[2] = {k, 0}, count[2] = {1, static_cast<size_t>(n)};
      Nc(nc_put_vara_float(ncid, var, start, count, row.data()), "spectra");
    }
    for (const RunVariable& v : runVars) {
      const double value = v.value(runs[k]);
      Nc(nc_put_var1_double(ncid, v.var, &k, &value), "run variable");
    }
  }
}

}  // namespace

// The runs hold pointers into files and log, so neither may be changed or destroyed while the list
// is in use.
std::vector<ExportRun> ExportRuns(const std::vector<DataFileRecords>& files,
                                  const std::vector<RunLogLine>* log) {
  std::vector<ExportRun> runs;
  for (const DataFileRecords& file : files) {
    const std::string name = std::filesystem::path(file.path).filename().string();
    for (size_t k = 0; k < file.records.size(); ++k) {
      ExportRun run;
      run.record = &file.records[k];
      run.file = name;
      run.recordNumber = static_cast<int>(k + 1);
      run.qc = QualityOf(file.records[k]);
      if (log != nullptr) run.logLine = LogLineOfCentre(*log, CentreOf(file.records[k]));
      runs.push_back(run);
    }
  }
  return runs;
}

std::string RunsCsvPath(const std::string& csvPath) {
  const std::string ext = ".csv";
  // The name must be longer than the ending, so a bare .csv is appended to and gives
  // .csv.runs.csv. The test minds case: a.csv gives a.runs.csv, A.CSV gives A.CSV.runs.csv.
  if (csvPath.size() > ext.size() && csvPath.ends_with(ext)) {
    return csvPath.substr(0, csvPath.size() - ext.size()) + ".runs.csv";
  }
  return csvPath + ".runs.csv";
}

bool WriteCsv(const std::string& path, const std::vector<ExportRun>& runs, std::string& error) {
  std::ofstream samples(path, std::ios::binary | std::ios::trunc);
  const std::string runsPath = RunsCsvPath(path);
  std::ofstream perRun(runsPath, std::ios::binary | std::ios::trunc);
  if (!samples || !perRun) {
    error = (!samples ? path : runsPath) + ": cannot be written";
    return false;
  }
  samples << "run,file,record,time_utc,sample,wavelength,forward,reverse,reference_diode\r\n";
  perRun << "run,file,record,time_utc,centre_local,time";
  for (const HeaderCellName& cell : HeaderCellNames()) perRun << ',' << cell.name;
  perRun << ",first_dark,second_dark,qc_fwd_rev_ratio,qc_ratio_samples,qc_dark_drift,"
            "qc_dark_noise,qc_saturated_samples,qc_no_eht_dark_made,qc_flags,qc_flag_names,"
            "qc_pass,log_run_option,log_month_file,log_record_number\r\n";
  for (size_t k = 0; k < runs.size(); ++k) {
    const RunRecord& r = *runs[k].record;
    // These fields are the same for each sample of a run. The run number counts over the whole
    // list and joins the rows of the two files.
    const std::string prefix = std::to_string(k + 1) + ',' + runs[k].file + ',' +
                               std::to_string(runs[k].recordNumber) + ',' +
                               IsoUtc(CentreSecondsUtc(CentreOf(r))) + ',';
    for (int i = 1; i <= r.SpectSize(); ++i) {
      samples << prefix << i << ',' << FloatText(WavelengthOf(r, i)) << ',' << FloatText(r(i, 1))
              << ',' << FloatText(r(i, 2)) << ',' << FloatText(r(i, 3)) << "\r\n";
    }
    WriteRunsRow(perRun, k, runs[k]);
  }
  // Closing flushes what is still buffered, so a full disk may show only now; that is why the
  // streams are tested after it.
  samples.close();
  perRun.close();
  if (!samples || !perRun) {
    error = (!samples ? path : runsPath) + ": writing failed";
    return false;
  }
  return true;
}

// The list is checked before the file is created, so a refusal leaves an existing file at the path
// as it was.
bool WriteNetcdf(const std::string& path, const std::vector<ExportRun>& runs, std::string& error) {
  if (runs.empty()) {
    error = path + ": no records to write";
    return false;
  }
  const RunRecord& first = *runs.front().record;
  for (const ExportRun& run : runs) {
    const RunRecord& r = *run.record;
    // The comparison is exact: the file has a single wavelength variable, and a run with even a
    // slightly different grid would get wrong wavelengths.
    if (r.SpectSize() != first.SpectSize() ||
        HeaderCell(r, hr::kWaveStart, 1) != HeaderCell(first, hr::kWaveStart, 1) ||
        HeaderCell(r, hr::kWaveStep, 1) != HeaderCell(first, hr::kWaveStep, 1)) {
      error = run.file + ": record " + std::to_string(run.recordNumber) +
              ": another wavelength grid than the first record's; NetCDF takes one grid";
      return false;
    }
  }
  int ncid = 0;
  const int status = nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &ncid);
  if (status != NC_NOERR) {
    error = path + ": " + nc_strerror(status);
    return false;
  }
  try {
    WriteNetcdfFile(ncid, runs);
  } catch (const std::runtime_error& e) {
    // A half-written file is no export: it goes.
    nc_close(ncid);
    // With an error code the removal does not throw, so the netCDF error stays the one reported.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    error = path + ": " + e.what();
    return false;
  }
  // Buffered data may be written only at closing, so its status counts as much as that of a write.
  const int closed = nc_close(ncid);
  if (closed != NC_NOERR) {
    error = path + ": " + nc_strerror(closed);
    return false;
  }
  return true;
}

}  // namespace uv
