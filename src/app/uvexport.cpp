// uvexport: the records of data files (.FPN) to CSV and NetCDF, with quality
// flags per run. SpectSize is not in the files: it comes from --spect-size,
// from a Mode.Dat as the program derives it, or from the files themselves.
// A damaged file is reported (file and record, exit status 1) and its good
// records before the damage are still written.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/CommandLineAnswers.h"
#include "config/ModeFile.h"
#include "console/ConsoleModel.h"
#include "console/qt/ChartApplication.h"
#include "console/qt/ScanChart.h"
#include "export/Exports.h"
#include "export/FiledRecords.h"
#include "hardware/SampleTables.h"
#include "supervisor/SettingsCheck.h"

namespace {

// A settings file is a few kilobytes; anything far larger is not one.
constexpr std::streamsize kLargestModeFile = 1 << 20;

struct Options {
  std::vector<std::string> files;
  std::string logFile;
  int spectSize = 0;  // 0: from --mode or detected
  std::string modeFile;
  std::string csv;
  std::string netcdf;
  std::string png;
  int run = 0;  // the run --png draws, from 1 over all files; 0: the last
};

// The run's spectra as the console's Last run window shows them.
uv::RunScans ScansOf(const uv::ExportRun& run) {
  const uv::RecordPlot plot = uv::PlotOf(*run.record);
  uv::RunScans spectra;
  spectra.title = plot.centreText + "  " + run.file + " record " + std::to_string(run.recordNumber);
  spectra.wavelength = plot.wavelength;
  spectra.forward.assign(plot.forward.begin(), plot.forward.end());
  spectra.reverse.assign(plot.reverse.begin(), plot.reverse.end());
  spectra.firstDark = plot.firstDarkMean;
  spectra.secondDark = plot.secondDarkMean;
  return spectra;
}

bool WritePng(const Options& o, const std::vector<uv::ExportRun>& runs, std::string& error) {
  if (runs.empty()) {
    error = "--png: no record to draw";
    return false;
  }
  const int count = static_cast<int>(runs.size());
  if (o.run > count) {
    error =
        "--run " + std::to_string(o.run) + ": the files hold " + std::to_string(count) + " runs";
    return false;
  }
  const uv::ExportRun& run = runs[static_cast<size_t>(o.run == 0 ? count - 1 : o.run - 1)];
  return uv::WriteScanChartPng(ScansOf(run), o.png, error);
}

bool ParseSpectSize(const std::string& v, int& n, std::string& error) {
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || n < 1 || n > 32767) {
    error = "--spect-size: not a number of samples from 1 to 32767: " + v;
    return false;
  }
  return true;
}

bool ParseOptions(QCommandLineParser& parser, const QStringList& arguments, Options& o,
                  std::string& error) {
  parser.setApplicationDescription(
      "Writes every record of the data files (.FPN) as CSV or NetCDF, with quality flags.");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument("FILE.FPN", "Data files, read in the order given.", "FILE.FPN...");
  const QCommandLineOption log("log", "The run log (.LOG) whose lines the runs get.", "FILE.LOG");
  const QCommandLineOption spect("spect-size", "SpectSize of the records.", "N");
  const QCommandLineOption mode("mode", "Mode.Dat giving SpectSize as the program derives it.",
                                "Mode.Dat");
  const QCommandLineOption csv("csv", "Write OUT.csv and the per-run OUT.runs.csv.", "OUT.csv");
  const QCommandLineOption netcdf("netcdf", "Write a NetCDF-4 file.", "OUT.nc");
  const QCommandLineOption png("png", "Draw a run's spectra as a chart into a PNG file.",
                               "OUT.png");
  const QCommandLineOption run("run",
                               "The run --png draws, counted from 1 over the files in order "
                               "(default: the last).",
                               "N");
  parser.addOptions({log, spect, mode, csv, netcdf, png, run});
  if (!parser.parse(arguments)) {
    error = parser.errorText().toStdString();
    return false;
  }
  for (const QString& file : parser.positionalArguments()) o.files.push_back(file.toStdString());
  o.logFile = parser.value(log).toStdString();
  o.modeFile = parser.value(mode).toStdString();
  o.csv = parser.value(csv).toStdString();
  o.netcdf = parser.value(netcdf).toStdString();
  o.png = parser.value(png).toStdString();
  if (parser.isSet("help") || parser.isSet("version")) return true;
  if (parser.isSet(spect) && !ParseSpectSize(parser.value(spect).toStdString(), o.spectSize, error))
    return false;
  if (parser.isSet(spect) && parser.isSet(mode)) {
    error = "--spect-size and --mode both give SpectSize: give one";
    return false;
  }
  if (parser.isSet(run)) {
    const std::string v = parser.value(run).toStdString();
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.run);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || o.run < 1) {
      error = "--run: not a run number from 1: " + v;
      return false;
    }
    if (o.png.empty()) {
      error = "--run says which run --png draws: give --png OUT.png";
      return false;
    }
  }
  if (o.files.empty()) {
    error = "no data file given";
    return false;
  }
  if (o.csv.empty() && o.netcdf.empty() && o.png.empty()) {
    error = "nothing to write: give --csv OUT.csv, --netcdf OUT.nc or --png OUT.png";
    return false;
  }
  return true;
}

// SpectSize as the program has it after start-up: the settings read, brought
// into range, and replaced by the samples the integration settings describe.
bool SpectSizeFromMode(const std::string& path, int& n, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "--mode: cannot read " + path;
    return false;
  }
  std::string bytes(static_cast<size_t>(kLargestModeFile) + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() > kLargestModeFile) {
    error = "--mode: " + path + " is too large for a settings file";
    return false;
  }
  bytes.resize(static_cast<size_t>(in.gcount()));
  std::string text = uv::ModeTextFromBytes(bytes);
  uv::ModeSettings settings;
  uv::ApplyModeText(text, settings);
  uv::CheckSettings(settings);
  n = uv::ScanSampleCount(settings);
  return true;
}

std::string Join(const std::vector<int>& values) {
  std::string text;
  for (const int v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
  return text;
}

// SpectSize of each file when none was given: the one N that fits it.
bool DetectSpectSize(const std::string& path, int& n, std::string& error) {
  const std::vector<int> candidates = uv::SpectSizeCandidates(path);
  const std::string name = std::filesystem::path(path).filename().string();
  if (candidates.size() == 1) {
    n = candidates.front();
    return true;
  }
  if (candidates.empty()) {
    error = name + ": no SpectSize fits the file (give --spect-size or --mode)";
  } else {
    error =
        name + ": SpectSize " + Join(candidates) + " all fit the file; give --spect-size or --mode";
  }
  return false;
}

// The run log against the records: every record has a line with its centre,
// and in its month file the line's record number is the record's. What does
// not agree is said, and the export goes on.
void CrossCheckLog(const std::vector<uv::ExportRun>& runs) {
  for (const uv::ExportRun& run : runs) {
    const std::string which =
        "uvexport: " + run.file + ": record " + std::to_string(run.recordNumber) + ": ";
    if (run.logLine == nullptr) {
      std::cerr << which << "no line of the run log names its centre\n";
    } else if (run.logLine->monthFile == run.file &&
               run.logLine->recordNumber != run.recordNumber) {
      std::cerr << which << "the run log gives it record number " << run.logLine->recordNumber
                << "\n";
    }
  }
}

int Run(const Options& o) {
  bool damaged = false;
  int spectSize = o.spectSize;
  std::string error;
  if (!o.modeFile.empty() && !SpectSizeFromMode(o.modeFile, spectSize, error)) {
    std::cerr << "uvexport: " << error << "\n";
    return 2;
  }
  std::vector<uv::DataFileRecords> files;
  for (const std::string& path : o.files) {
    int n = spectSize;
    if (n == 0 && !DetectSpectSize(path, n, error)) {
      std::cerr << "uvexport: " << error << "\n";
      damaged = true;
      continue;
    }
    files.push_back(uv::ReadDataFile(path, n));
    if (!files.back().error.empty()) {
      std::cerr << "uvexport: " << files.back().error << "\n";
      damaged = true;
    }
  }
  std::vector<uv::RunLogLine> log;
  if (!o.logFile.empty()) {
    log = uv::ReadRunLog(o.logFile, error);
    if (!error.empty()) {
      std::cerr << "uvexport: " << error << "\n";
      return 1;
    }
  }
  const std::vector<uv::ExportRun> runs = uv::ExportRuns(files, o.logFile.empty() ? nullptr : &log);
  if (!o.logFile.empty()) CrossCheckLog(runs);
  if (!o.csv.empty() && !uv::WriteCsv(o.csv, runs, error)) {
    std::cerr << "uvexport: " << error << "\n";
    return 1;
  }
  if (!o.netcdf.empty() && !uv::WriteNetcdf(o.netcdf, runs, error)) {
    std::cerr << "uvexport: " << error << "\n";
    return 1;
  }
  if (!o.png.empty() && !WritePng(o, runs, error)) {
    std::cerr << "uvexport: " << error << "\n";
    return 1;
  }
  return damaged ? 1 : 0;
}

}  // namespace

// Whether the command line asks for a chart (--png), which needs the widgets'
// application.
bool DrawsPng(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--png" || a.rfind("--png=", 0) == 0) return true;
  }
  return false;
}

int main(int argc, char** argv) {
  const auto application = uv::MakeChartApplication(argc, argv, DrawsPng(argc, argv));
  QCoreApplication::setApplicationName("uvexport");
  QCoreApplication::setApplicationVersion(uv::kProgramVersion);
  QCommandLineParser parser;
  Options o;
  std::string error;
  const bool parsed = ParseOptions(parser, QCoreApplication::arguments(), o, error);
  if (const auto status = uv::AnswerCommandLine("uvexport", parser, parsed, error)) return *status;
  return Run(o);
}
