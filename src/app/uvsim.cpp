// uvsim: the logging program in virtual time, headless. It runs the real
// supervisor against the virtual station from a given local date and time,
// in a working directory of its own, optionally plays a scenario (the
// operator's actions, message-box answers, mains and box faults), and prints
// what the console shows as it changes: the status line, the power-wait line,
// the information box, new run-table lines, the Start button's caption and
// every message box with its answer. It ends with a tally of the runs and the
// files written. Exit status: 2 for anything refused before the start, 3 when
// the station killed the program in the middle of a file change (a scenario's
// "kill"), else 0.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/CommandLineAnswers.h"
#include "console/ConsoleModel.h"
#include "console/ConsoleTranscript.h"
#include "console/RunTally.h"
#include "console/qt/ChartApplication.h"
#include "console/qt/StatusService.h"
#include "run/RunScans.h"
#include "service/StopSignals.h"
#include "sim/Scenario.h"
#include "sim/SelectWhenShown.h"
#include "sim/Simulation.h"
#include "status/StatusKeeper.h"

namespace {

struct Options {
  uv::LocalStart start{2026, 12, 21, 6, 0, 0};
  double hours = 24;
  std::string dir;
  std::string modeFile;
  int runOption = 0;
  int source = 0;
  std::string scenarioFile;
  uint64_t seed = 1;
  uv::StatusServiceOptions status;
};

bool ParseStart(const std::string& text, uv::LocalStart& start) {
  int y, mo, d, h, mi, s = 0;
  char sep = 0;
  const int n = std::sscanf(text.c_str(), "%d-%d-%d%c%d:%d:%d", &y, &mo, &d, &sep, &h, &mi, &s);
  if (n < 6 || (sep != 'T' && sep != ' ')) return false;
  if (y < 1901 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
      mi > 59 || s < 0 || s > 59) {
    return false;
  }
  start = {y, mo, d, h, mi, s};
  return true;
}

// --hours: a number of hours above 0, at most a leap year's.
bool ParseHours(const std::string& v, double& hours, std::string& error) {
  char* end = nullptr;
  hours = std::strtod(v.c_str(), &end);
  if (end == v.c_str() || *end != '\0' || !(hours > 0) || hours > 24 * 366) {
    error = "--hours: not a number of hours between 0 and 8784: " + v;
    return false;
  }
  return true;
}

// --seed: a whole number of 64 bits, no sign.
bool ParseSeed(const std::string& v, uint64_t& seed, std::string& error) {
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seed);
  if (v.empty() || v[0] < '0' || v[0] > '9' || ec != std::errc() || end != v.data() + v.size()) {
    error = "--seed: not a whole number from 0 to 18446744073709551615: " + v;
    return false;
  }
  return true;
}

// --select: RUN,SOURCE with a run option 1..6 and a source 1..10.
bool ParseSelect(const std::string& v, Options& o, std::string& error) {
  char rest = 0;
  if (std::sscanf(v.c_str(), "%d,%d%c", &o.runOption, &o.source, &rest) != 2 || o.runOption < 1 ||
      o.runOption > 6 || o.source < 1 || o.source > 10) {
    error = "--select: expected RUN,SOURCE with RUN 1..6 and SOURCE 1..10: " + v;
    return false;
  }
  return true;
}

// The options, read by Qt's parser; false with error set for a bad one.
bool ParseOptions(QCommandLineParser& parser, const QStringList& arguments, Options& o,
                  std::string& error) {
  parser.setApplicationDescription(
      "The logging program in virtual time, headless, on the simulated interface box.");
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption start("start",
                                 "Local date and time the station clock starts at "
                                 "(2026-12-21T06:00).",
                                 "YYYY-MM-DDTHH:MM[:SS]");
  const QCommandLineOption hours("hours", "How long to run, in virtual hours (24).", "H");
  const QCommandLineOption dir("dir",
                               "Working directory, created when missing (default: a new folder "
                               "uvsim-N here).",
                               "DIR");
  const QCommandLineOption mode("mode", "A Mode.Dat to copy into the working directory first.",
                                "FILE");
  const QCommandLineOption select("select",
                                  "Press Command_RunOption(RUN) and Command_Source(SOURCE) "
                                  "whenever the option panels show.",
                                  "RUN,SOURCE");
  const QCommandLineOption scenario("scenario",
                                    "A scenario file: operator actions, message-box answers, "
                                    "mains, box and disk faults, one a line.",
                                    "FILE");
  const QCommandLineOption seed(
      "seed", "Seed of the simulated box's starting positions and noise (1).", "N");
  const QCommandLineOption status(
      "status",
      "Serves the status over HTTP on ADDR:PORT (PORT alone: the loopback address): "
      "/status.json, /metrics and a status page. After the virtual time is up it goes on "
      "serving the last status until interrupted.",
      "ADDR:PORT");
  const QCommandLineOption token("status-token-file",
                                 "A file whose first line is the bearer token every status "
                                 "request must carry.",
                                 "FILE");
  parser.addOptions({start, hours, dir, mode, select, scenario, seed, status, token});
  if (!parser.parse(arguments)) {
    error = parser.errorText().toStdString();
    return false;
  }
  if (!parser.positionalArguments().isEmpty()) {
    error = "unexpected argument: " + parser.positionalArguments().first().toStdString();
    return false;
  }
  if (parser.isSet(start) && !ParseStart(parser.value(start).toStdString(), o.start)) {
    error = "--start: not a date and time: " + parser.value(start).toStdString();
    return false;
  }
  if (parser.isSet(hours) && !ParseHours(parser.value(hours).toStdString(), o.hours, error)) {
    return false;
  }
  o.dir = parser.value(dir).toStdString();
  o.modeFile = parser.value(mode).toStdString();
  o.scenarioFile = parser.value(scenario).toStdString();
  o.status.listen = parser.value(status).toStdString();
  o.status.tokenFile = parser.value(token).toStdString();
  if (!o.status.tokenFile.empty() && o.status.listen.empty()) {
    error = "--status-token-file needs --status";
    return false;
  }
  if (parser.isSet(seed) && !ParseSeed(parser.value(seed).toStdString(), o.seed, error)) {
    return false;
  }
  return !parser.isSet(select) || ParseSelect(parser.value(select).toStdString(), o, error);
}

// Creates a folder uvsim-N that did not exist before, so a run never mixes
// its files with those of another; "" when none could be made.
std::string NewFolder(std::string& error) {
  for (int n = 1; n < 100000; ++n) {
    std::string name = "uvsim-" + std::to_string(n);
    std::error_code ec;
    if (std::filesystem::create_directory(name, ec)) return name;
    if (ec) {
      error = name + ": " + ec.message();
      return "";
    }
  }
  error = "every name from uvsim-1 to uvsim-99999 is taken";
  return "";
}

// Reads the scenario file whole, refusing one larger than a scenario may be.
bool ReadScenarioFile(const std::string& name, std::string& text, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec)) {
    error = "is a directory";
    return false;
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    error = "cannot be read";
    return false;
  }
  text.assign(uv::kScenarioMaxBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) {
    error = "cannot be read";
    return false;
  }
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > uv::kScenarioMaxBytes) {
    error = "is larger than " + std::to_string(uv::kScenarioMaxBytes) + " bytes";
    return false;
  }
  return true;
}

void PrintSummary(const uv::RunTally& tally, float ptime, int messageBoxes,
                  const std::string& dir) {
  std::cout << "  runs started " << tally.Started() << ", filed " << tally.Filed() << ", not filed "
            << tally.NotFiled() << "\n";
  for (const auto& [reason, count] : tally.NotFiledByReason()) {
    std::cout << "    " << count << "  " << (reason.empty() ? "(no reason given)" : reason) << "\n";
  }
  if (tally.CentreMisses() > 0) {
    // Scheduled centre minus the measured turning point: positive when the
    // runs turn early. PTime less the mean would centre them.
    char text[200];
    std::snprintf(
        text, sizeof text,
        "  centre misses of %d runs: mean %+.1f s, spread %.1f s (PTime %.1f would centre "
        "them)\n",
        tally.CentreMisses(), tally.MeanCentreMissSeconds(), tally.CentreMissSpreadSeconds(),
        static_cast<double>(ptime) - tally.MeanCentreMissSeconds());
    std::cout << text;
  }
  const int reported = tally.Filed() + tally.NotFiled();
  if (tally.Started() > reported) {
    std::cout << "  runs without a report line at the end: " << tally.Started() - reported << "\n";
  }
  std::cout << "  message boxes " << messageBoxes << "\n";
  std::cout << "  files in " << dir << ":\n";
  std::vector<std::pair<std::string, uintmax_t>> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.is_regular_file(ec)) {
      files.emplace_back(entry.path().filename().string(), entry.file_size(ec));
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& [name, size] : files) std::cout << "    " << name << "  " << size << " bytes\n";
}

// Reads and checks the scenario file, when one is named; false after saying
// why it cannot be played.
bool LoadScenario(const Options& o, uv::Scenario& scenario) {
  if (o.scenarioFile.empty()) return true;
  std::string text;
  std::string error;
  if (!ReadScenarioFile(o.scenarioFile, text, error)) {
    std::cerr << "uvsim: scenario " << o.scenarioFile << " " << error << "\n";
    return false;
  }
  uv::ScenarioParse parsed = uv::ParseScenario(text);
  if (!parsed.ok()) {
    for (const std::string& e : parsed.errors)
      std::cerr << "uvsim: " << o.scenarioFile << ": " << e << "\n";
    return false;
  }
  scenario = std::move(parsed.scenario);
  return true;
}

// Makes the working directory (a new uvsim-N when none is named) and copies
// the settings file into it; false after saying what failed.
bool PrepareWorkingDirectory(const Options& o, std::string& dir) {
  std::error_code ec;
  std::string error;
  dir = o.dir;
  if (dir.empty()) {
    dir = NewFolder(error);
    if (dir.empty()) {
      std::cerr << "uvsim: cannot create a working directory: " << error << "\n";
      return false;
    }
  } else {
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      std::cerr << "uvsim: cannot create the working directory " << dir << ": " << ec.message()
                << "\n";
      return false;
    }
  }
  if (!o.modeFile.empty()) {
    std::filesystem::copy_file(o.modeFile, std::filesystem::path(dir) / "Mode.Dat",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      std::cerr << "uvsim: cannot copy " << o.modeFile << ": " << ec.message() << "\n";
      return false;
    }
  }
  return true;
}

// Prints what the console shows as it changes, each line after the virtual
// time, and every message box with its answer; each new run-table line also
// tells the tally the run's miss of its centre.
class Transcript {
 public:
  Transcript(uv::Simulation& sim, uv::RunTally& tally)
      : lines_(
            sim.console(), [&station = sim.station()] { return station.NowText(); }, std::cout) {
    // Each run's miss once: a later line of the table (a record completed
    // after a filing error) brings no miss of its own.
    lines_.OnRunTableLine([&sim, &tally](const std::string&) {
      auto& miss = sim.program().lastCentreMiss;
      if (miss) tally.CentreMiss(*miss);
      miss.reset();
    });
    sim.station().OnMessageBox([this](const uv::MessageRecord& m) {
      lines_.MessageBox(m.title, m.text, m.answer == uv::MessageAnswer::Ok);
    });
  }
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

 private:
  uv::ConsoleTranscript lines_;
};

// The exit status of a simulation the station killed in the middle of a
// file change, so a script that starts uvsim again on the same files can
// tell a kill from a run that reached its time.
constexpr int kExitKilled = 3;

// Runs the simulation for the hours asked, or until a stop signal, and
// prints how it ended and the virtual and wall time it took. Returns why it
// stopped.
std::string RunFor(uv::Simulation& sim, double hours, uv::StopSignals& stop) {
  uv::VirtualStation& station = sim.station();
  // A stop signal ends the simulated day at the next sleep or event pump.
  stop.OnStop([&station](int) { station.RequestStop(); });
  if (stop.Requested()) station.RequestStop();
  const auto wallStart = std::chrono::steady_clock::now();
  std::string why = sim.Run(hours * 3600.0);
  stop.OnStop(nullptr);
  if (stop.Requested()) why = "interrupted";
  const double wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

  std::cout << "\nuvsim: stopped (" << why << ") at " << station.NowText() << "\n";
  char wallText[32];
  std::snprintf(wallText, sizeof wallText, "%.2f", wallSeconds);
  std::cout << "  virtual time " << station.Now() / 3600.0 << " h (" << station.Now()
            << " s), wall time " << wallText << " s\n";
  return why;
}

}  // namespace

// Whether the command line asks for the status server, which draws the last
// run's chart and so needs a GUI application (on the offscreen platform).
bool AsksForStatus(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind("--status", 0) == 0) return true;
  }
  return false;
}

// The status keeper and its server, for --status.
struct StatusServing {
  StatusServing(uv::Simulation& sim) : keeper(sim.program(), "uvsim") {
    sim.program().runWatcher = &scans;
    keeper.OnSnapshot([this](const uv::StatusSnapshot& s, const std::string& json) {
      service.Publish(s, json, scans.Scans());
    });
    // The last change of a quiet spell is written within a virtual second.
    uv::VirtualStation& station = sim.station();
    station.AddTimeListener([this, next = int64_t{0}](int64_t ns) mutable {
      if (ns < next) return;
      next = ns + 1'000'000'000;
      keeper.Poll();
    });
  }
  uv::RunScansCollector scans;
  uv::StatusKeeper keeper;
  uv::StatusService service;
};

int main(int argc, char** argv) {
  // Before any other thread: SIGINT and SIGTERM end the program cleanly.
  uv::StopSignals stop;
  // A file that reaches the file-size limit must fail its write, which the
  // program takes back, not end the process in the middle of a record.
  std::signal(SIGXFSZ, SIG_IGN);
  // Line by line, so nothing printed is lost when the output goes to a pipe
  // and the program ends abnormally.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto application = uv::MakeChartApplication(argc, argv, AsksForStatus(argc, argv));
  QCoreApplication::setApplicationName("uvsim");
  QCoreApplication::setApplicationVersion(uv::kProgramVersion);
  QCommandLineParser parser;
  Options o;
  std::string error;
  const bool parsed = ParseOptions(parser, QCoreApplication::arguments(), o, error);
  if (const auto status = uv::AnswerCommandLine("uvsim", parser, parsed, error)) return *status;

  // Everything that can be refused is checked before anything is made.
  uv::Scenario scenario;
  if (!LoadScenario(o, scenario)) return 2;
  std::error_code ec;
  if (!o.modeFile.empty() && !std::filesystem::is_regular_file(o.modeFile, ec)) {
    std::cerr << "uvsim: --mode: no such file: " << o.modeFile << "\n";
    return 2;
  }
  std::string dir;
  if (!PrepareWorkingDirectory(o, dir)) return 2;

  uv::RunTally tally;  // before the simulation, whose console it hears
  uv::SimulatedBox::Config config = uv::SimulatedBox::Config::Defaults();
  config.seed = o.seed;
  uv::Simulation sim(o.start, dir, config);
  uv::VirtualStation& station = sim.station();
  std::cout << "uvsim: working directory " << dir << ", start " << station.NowText() << ", "
            << o.hours << " h, seed " << o.seed;
  if (!o.scenarioFile.empty()) {
    std::cout << ", scenario " << o.scenarioFile << " (" << scenario.steps.size() << " steps)";
  }
  std::cout << "\n";

  tally.Attach(sim.console());
  Transcript transcript(sim, tally);
  std::optional<uv::SelectWhenShown> select;
  if (o.runOption > 0) select.emplace(station, o.runOption, o.source);
  error = uv::InstallScenario(scenario, sim, [&](const uv::ScenarioStep& step, bool accepted) {
    std::cout << station.NowText() << "  scenario line " << step.line << ": "
              << uv::OneLine(uv::ScenarioActionText(step)) << (accepted ? "" : " (refused)")
              << "\n";
  });
  if (!error.empty()) {
    std::cerr << "uvsim: " << o.scenarioFile << ": " << error << "\n";
    return 2;
  }

  std::optional<StatusServing> serving;
  if (!o.status.listen.empty()) {
    serving.emplace(sim);
    std::string warning;
    if (!serving->service.Start(o.status, error, warning)) {
      std::cerr << "uvsim: " << error << "\n";
      return 2;
    }
    if (!warning.empty()) std::cerr << "uvsim: warning: " << warning << "\n";
    std::cout << "uvsim: status at " << serving->service.Url() << "\n";
  }

  const std::string why = RunFor(sim, o.hours, stop);
  PrintSummary(tally, sim.program().settings.PTime, static_cast<int>(station.MessageBoxes().size()),
               dir);
  if (serving && !stop.Requested()) {
    serving->keeper.Flush();
    std::cout << "uvsim: serving the last status at " << serving->service.Url()
              << " until interrupted" << std::endl;
    stop.Wait();
  }
  if (stop.Requested()) std::cout << "uvsim: stopped by signal " << stop.Signal() << "\n";
  return why == "killed" ? kExitKilled : 0;
}
