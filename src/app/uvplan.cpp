// uvplan: the runs the settings would start on any days, without hardware.
// It runs the program's own scheduler on a clock of its own, with the times
// a start-up, a run and a restart take measured on the simulated box with
// the same settings, and lists every run: its start, centre, the sun's
// angles at the centre, the criterion that started it and the midnight flag.
// The settings report the console would show comes first.
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>

#include "app/CommandLineAnswers.h"
#include "console/ConsoleModel.h"
#include "sim/Plan.h"

namespace {

// What the command line chose. ParseOptions fills it except for the request's modeText and
// scratchDir, which main sets before MeasureStation gets the request.
struct Options {
  uv::PlanRequest request;
  std::string modeFile;
  bool csv = false;
};

// --from: a date, optionally with a time; the time defaults to 00:00.
bool ParseFrom(const std::string& text, uv::LocalStart& start) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char sep = 0;
  // The count of converted fields tells the forms apart: "2026-12-21" gives 3, "2026-12-21T06:00"
  // gives 6 and leaves the seconds at 0, and with seconds it is 7. An hour without minutes, as in
  // "2026-12-21T06", gives 5 and is refused, as is empty text.
  const int n = std::sscanf(text.c_str(), "%d-%d-%d%c%d:%d:%d", &y, &mo, &d, &sep, &h, &mi, &s);
  if (n != 3 && n < 6) return false;
  // With a date alone nothing was read into sep, so the separator is checked only when a time
  // follows.
  if (n >= 6 && sep != 'T' && sep != ' ') return false;
  if (y < 1901 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
      mi > 59 || s < 0 || s > 59) {
    return false;
  }
  // Reached only when every field passed, so a refused text leaves the caller's start as it was.
  start = {y, mo, d, h, mi, s};
  return true;
}

// A whole number from low to high, both included. The trailing %c catches leftovers: "30" converts
// one field and passes, while "30x" and "3.5" convert two and are refused. A refused text may
// still have changed value, so the caller must not go on with it.
bool ParseWhole(const std::string& text, int low, int high, int& value) {
  char rest = 0;
  return std::sscanf(text.c_str(), "%d%c", &value, &rest) == 1 && value >= low && value <= high;
}

// RUN,SOURCE, with the same check for leftovers: "3,7" converts two fields, "3,7x" three. Both
// numbers go straight into the request, even when the ranges then refuse them.
bool ParseSelect(const std::string& v, uv::PlanRequest& r) {
  char rest = 0;
  return std::sscanf(v.c_str(), "%d,%d%c", &r.selectRun, &r.selectSource, &rest) == 2 &&
         r.selectRun >= 1 && r.selectRun <= 6 && r.selectSource >= 1 && r.selectSource <= 10;
}

bool ParseOptions(QCommandLineParser& parser, Options& o, std::string& error) {
  parser.setApplicationDescription(
      "The runs the settings would start, found by the program's scheduler without hardware.");
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption mode("mode", "The Mode.Dat to plan with (required).", "FILE");
  const QCommandLineOption from("from",
                                "Local date (and time) the program starts at; the time "
                                "defaults to 00:00 (required).",
                                "YYYY-MM-DD[THH:MM[:SS]]");
  const QCommandLineOption days("days", "How many days to plan (1, at most 3660).", "N");
  const QCommandLineOption select("select",
                                  "Press Command_RunOption(RUN) and Command_Source(SOURCE) "
                                  "whenever the option panels show, as uvsim does.",
                                  "RUN,SOURCE");
  const QCommandLineOption sep("sep", "Minutes typed into a timed series' interval box.", "MIN");
  const QCommandLineOption csv("csv", "Print CSV: start,centre,sza,azimuth,criterion,midnight.");
  parser.addOptions({mode, from, days, select, sep, csv});
  // parse() only reports a bad option, where process() would print and exit by itself; the error
  // goes back to main, which hands it to AnswerCommandLine. The arguments come from the
  // application object, so main must have made it by now.
  if (!parser.parse(QCoreApplication::arguments())) {
    error = parser.errorText().toStdString();
    return false;
  }
  // Must stay ahead of the check for required options, or --help alone would be refused for want
  // of --mode. The Options are still at their defaults on this return.
  if (parser.isSet("help") || parser.isSet("version")) return true;
  if (!parser.positionalArguments().isEmpty()) {
    error = "unexpected argument: " + parser.positionalArguments().first().toStdString();
    return false;
  }
  if (!parser.isSet(mode) || !parser.isSet(from)) {
    error = "--mode and --from are required";
    return false;
  }
  o.modeFile = parser.value(mode).toStdString();
  if (!ParseFrom(parser.value(from).toStdString(), o.request.start)) {
    error = "--from: not a date (and time): " + parser.value(from).toStdString();
    return false;
  }
  // Without --days the request keeps its own default.
  if (parser.isSet(days) &&
      !ParseWhole(parser.value(days).toStdString(), 1, 3660, o.request.days)) {
    error = "--days: not a number of days from 1 to 3660: " + parser.value(days).toStdString();
    return false;
  }
  if (parser.isSet(select) && !ParseSelect(parser.value(select).toStdString(), o.request)) {
    error = "--select: expected RUN,SOURCE with RUN 1..6 and SOURCE 1..10: " +
            parser.value(select).toStdString();
    return false;
  }
  // Passed on as typed, with no check here; empty when --sep was not given.
  o.request.sepMinutes = parser.value(sep).toStdString();
  o.csv = parser.isSet(csv);
  return true;
}

// Reads the file byte for byte; false when it is missing, not a regular file or cannot be opened.
// An empty file still counts as read, since the copy takes the bytes from the buffer and leaves
// the state of the input stream alone.
bool ReadModeBytes(const std::string& name, std::string& bytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) return false;
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  bytes = text.str();
  return static_cast<bool>(in);
}

// A folder of its own for the measuring simulations' files, removed after.
std::string ScratchFolder() {
  std::error_code ec;
  const auto base = std::filesystem::temp_directory_path(ec);
  for (int n = 1; n < 100000; ++n) {
    const auto dir = base / ("uvplan-" + std::to_string(getpid()) + "-" + std::to_string(n));
    // True only when this call made the folder, so one that already exists is never taken over,
    // and later removed, as ours; the next number is tried instead.
    if (std::filesystem::create_directory(dir, ec)) return dir.string();
  }
  return "";
}

// With csv the header line is printed even when there are no runs.
void PrintRuns(const std::vector<uv::PlannedRun>& runs, bool csv) {
  if (csv) std::cout << "start,centre,sza,azimuth,criterion,midnight\n";
  for (const uv::PlannedRun& r : runs) {
    char angles[64];
    const std::string start = uv::PlanTimestamp(r.date, r.time);
    const std::string centre = uv::PlanTimestamp(r.centreDate, r.centreTime);
    if (csv) {
      std::snprintf(angles, sizeof angles, "%.2f,%.2f", static_cast<double>(r.sza),
                    static_cast<double>(r.azimuth));
      std::cout << start << "," << centre << "," << angles << "," << r.criterion << ","
                << (r.midnight ? 1 : 0) << "\n";
    } else {
      // The fixed width keeps the columns in line: 5.25 is padded to the six places that 123.45
      // fills.
      std::snprintf(angles, sizeof angles, "SZA %6.2f  azimuth %6.2f", static_cast<double>(r.sza),
                    static_cast<double>(r.azimuth));
      std::cout << start << "  centre " << centre << "  " << angles << "  " << r.criterion
                << (r.midnight ? "  midnight" : "") << "\n";
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("uvplan");
  QCoreApplication::setApplicationVersion(uv::kProgramVersion);
  QCommandLineParser parser;
  Options o;
  std::string error;
  const bool parsed = ParseOptions(parser, o, error);
  if (const auto status = uv::AnswerCommandLine("uvplan", parser, parsed, error)) return *status;
  // Read before the scratch folder is made, so a bad --mode leaves nothing behind.
  if (!ReadModeBytes(o.modeFile, o.request.modeText)) {
    std::cerr << "uvplan: --mode: cannot read " << o.modeFile << "\n";
    return 2;
  }
  o.request.scratchDir = ScratchFolder();
  if (o.request.scratchDir.empty()) {
    std::cerr << "uvplan: cannot create a folder for the measuring runs\n";
    return 1;
  }
  const uv::StationTimings timings = uv::MeasureStation(o.request);
  std::error_code ec;
  // The folder serves the measuring only and is gone before PlanRuns gets the request. A failed
  // removal is ignored and does not stop the plan.
  std::filesystem::remove_all(o.request.scratchDir, ec);

  // The report goes where the CSV does not, so the CSV stays a table.
  std::ostream& notes = o.csv ? std::cerr : std::cout;
  for (const std::string& line : timings.report) notes << line << "\n";
  if (!timings.fatal.empty()) {
    // Neither this note nor the next changes the exit status, which stays 0; a script has to read
    // the notes to tell these cases from a plan without runs.
    notes << "uvplan: the start-up failed (" << timings.fatal << "); no runs start\n";
  } else if (!timings.chosen) {
    notes << "uvplan: no run option is chosen; no runs start\n";
  }
  PrintRuns(uv::PlanRuns(o.request, timings), o.csv);
  return 0;
}
