// uvsim: the logging program in virtual time, headless. It runs the real
// supervisor against the virtual station from a given local date and time,
// in a working directory of its own, optionally plays a scenario (the
// operator's actions, message-box answers, mains and box faults), and prints
// what the console shows as it changes: the status line, the power-wait line,
// the information box, new run-table lines, the Start button's caption and
// every message box with its answer. It ends with a tally of the runs and the
// files written.
#include <algorithm>
#include <csignal>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "sim/RunTally.h"
#include "sim/Scenario.h"
#include "sim/Simulation.h"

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
};

void Usage() {
  std::cerr << "usage: uvsim [--start YYYY-MM-DDTHH:MM[:SS]] [--hours H] [--dir DIR]\n"
               "             [--mode FILE] [--select RUN,SOURCE] [--scenario FILE] [--seed N]\n"
               "  --start     local date and time the station clock starts at (2026-12-21T06:00)\n"
               "  --hours     how long to run, in virtual hours (24)\n"
               "  --dir       working directory, created when missing (default: a new folder\n"
               "              uvsim-N here)\n"
               "  --mode      a Mode.Dat to copy into the working directory first\n"
               "  --select    press Command_RunOption(RUN) and Command_Source(SOURCE) when the\n"
               "              option panels show\n"
               "  --scenario  a scenario file: operator actions, message-box answers, mains and\n"
               "              box faults, one a line (see the README)\n"
               "  --seed      seed of the simulated box's starting positions and noise (1)\n";
}

bool ParseStart(const std::string& text, uv::LocalStart& start) {
  int y, mo, d, h, mi, s = 0;
  char sep = 0;
  const int n = std::sscanf(text.c_str(), "%d-%d-%d%c%d:%d:%d", &y, &mo, &d, &sep, &h, &mi, &s);
  if (n < 6 || (sep != 'T' && sep != ' ')) return false;
  if (y < 1901 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 ||
      mi < 0 || mi > 59 || s < 0 || s > 59) {
    return false;
  }
  start = {y, mo, d, h, mi, s};
  return true;
}

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      Usage();
      std::exit(0);
    } else if (a == "--start") {
      if (!value(v)) return false;
      if (!ParseStart(v, o.start)) {
        error = "--start: not a date and time: " + v;
        return false;
      }
    } else if (a == "--hours") {
      if (!value(v)) return false;
      char* end = nullptr;
      o.hours = std::strtod(v.c_str(), &end);
      if (end == v.c_str() || *end != '\0' || !(o.hours > 0) || o.hours > 24 * 366) {
        error = "--hours: not a number of hours between 0 and 8784: " + v;
        return false;
      }
    } else if (a == "--dir") {
      if (!value(o.dir)) return false;
    } else if (a == "--mode") {
      if (!value(o.modeFile)) return false;
    } else if (a == "--scenario") {
      if (!value(o.scenarioFile)) return false;
    } else if (a == "--seed") {
      if (!value(v)) return false;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.seed);
      if (v.empty() || v[0] < '0' || v[0] > '9' || ec != std::errc() ||
          end != v.data() + v.size()) {
        error = "--seed: not a whole number from 0 to 18446744073709551615: " + v;
        return false;
      }
    } else if (a == "--select") {
      if (!value(v)) return false;
      if (std::sscanf(v.c_str(), "%d,%d", &o.runOption, &o.source) != 2 || o.runOption < 1 ||
          o.runOption > 6 || o.source < 1 || o.source > 10) {
        error = "--select: expected RUN,SOURCE with RUN 1..6 and SOURCE 1..10: " + v;
        return false;
      }
    } else {
      error = "unknown option: " + a;
      return false;
    }
  }
  return true;
}

// Creates a folder uvsim-N that did not exist before, so a run never mixes
// its files with those of another; "" when none could be made.
std::string NewFolder(std::string& error) {
  for (int n = 1; n < 100000; ++n) {
    const std::string name = "uvsim-" + std::to_string(n);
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

// Shows CR LF as a visible separator on one output line.
std::string OneLine(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += " | ";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void PrintSummary(const uv::RunTally& tally, int messageBoxes, const std::string& dir) {
  std::cout << "  runs started " << tally.Started() << ", filed " << tally.Filed()
            << ", not filed " << tally.NotFiled() << "\n";
  for (const auto& [reason, count] : tally.NotFiledByReason()) {
    std::cout << "    " << count << "  " << (reason.empty() ? "(no reason given)" : reason)
              << "\n";
  }
  const int reported = tally.Filed() + tally.NotFiled();
  if (tally.Started() > reported) {
    std::cout << "  runs without a report line at the end: " << tally.Started() - reported
              << "\n";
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

}  // namespace

int main(int argc, char** argv) {
  // A file that reaches the file-size limit must fail its write, which the
  // program takes back, not end the process in the middle of a record.
  std::signal(SIGXFSZ, SIG_IGN);
  Options o;
  std::string error;
  if (!ParseOptions(argc, argv, o, error)) {
    std::cerr << "uvsim: " << error << "\n";
    Usage();
    return 2;
  }

  // Everything that can be refused is checked before anything is made.
  uv::Scenario scenario;
  if (!o.scenarioFile.empty()) {
    std::string text;
    if (!ReadScenarioFile(o.scenarioFile, text, error)) {
      std::cerr << "uvsim: scenario " << o.scenarioFile << " " << error << "\n";
      return 2;
    }
    uv::ScenarioParse parsed = uv::ParseScenario(text);
    if (!parsed.ok()) {
      for (const std::string& e : parsed.errors) std::cerr << "uvsim: " << o.scenarioFile << ": " << e << "\n";
      return 2;
    }
    scenario = std::move(parsed.scenario);
  }
  std::error_code ec;
  if (!o.modeFile.empty() && !std::filesystem::is_regular_file(o.modeFile, ec)) {
    std::cerr << "uvsim: --mode: no such file: " << o.modeFile << "\n";
    return 2;
  }

  std::string dir = o.dir;
  if (dir.empty()) {
    dir = NewFolder(error);
    if (dir.empty()) {
      std::cerr << "uvsim: cannot create a working directory: " << error << "\n";
      return 2;
    }
  } else {
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      std::cerr << "uvsim: cannot create the working directory " << dir << ": " << ec.message()
                << "\n";
      return 2;
    }
  }
  if (!o.modeFile.empty()) {
    std::filesystem::copy_file(o.modeFile, std::filesystem::path(dir) / "Mode.Dat",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      std::cerr << "uvsim: cannot copy " << o.modeFile << ": " << ec.message() << "\n";
      return 2;
    }
  }

  uv::RunTally tally;  // before the simulation, whose console it hears
  uv::SimulatedBox::Config config = uv::SimulatedBox::Config::Defaults();
  config.seed = o.seed;
  uv::Simulation sim(o.start, dir, config);
  uv::VirtualStation& station = sim.station();
  uv::ConsoleModel& console = sim.console();
  std::cout << "uvsim: working directory " << dir << ", start " << station.NowText() << ", "
            << o.hours << " h, seed " << o.seed;
  if (!o.scenarioFile.empty()) {
    std::cout << ", scenario " << o.scenarioFile << " (" << scenario.steps.size() << " steps)";
  }
  std::cout << "\n";

  tally.Attach(console);
  std::map<const uv::Control*, std::string> shown;  // what was printed last, per control
  console.AddListener([&](const uv::Control& c, bool) {
    const bool line = &c == &console.Text_LogReport || &c == &console.Text_PowerWait ||
                      &c == &console.Text_Info;
    const bool start = &c == &console.Command_StartProgram;
    const bool table = &c == &console.Text_RunReport;
    if (!line && !start && !table) return;
    const std::string when = station.NowText();
    if (table) {
      const std::string newest = uv::NewestRunTableLine(c.Text());
      if (!newest.empty() && shown[&c] != newest) {
        shown[&c] = newest;
        std::cout << when << "  run table: " << newest << "\n";
      }
      return;
    }
    const std::string text = start ? "\"" + c.Caption() + "\"" + (c.Enabled() ? "" : " (disabled)")
                                   : c.Text();
    // The power-wait line shows the time every two seconds: printed when it
    // appears and when its words change.
    const std::string key = &c == &console.Text_PowerWait
                                ? (c.Visible() && text.size() > 20 ? text.substr(20) : "")
                                : text;
    if (key == shown[&c]) return;
    shown[&c] = key;
    if (start) {
      std::cout << when << "  Start button: " << text << "\n";
    } else if (!key.empty()) {
      std::cout << when << "  " << c.Name() << ": " << OneLine(text) << "\n";
    }
  });
  station.OnMessageBox([&](const uv::MessageRecord& m) {
    std::cout << station.NowText() << "  message box";
    if (!m.title.empty()) std::cout << " \"" << m.title << "\"";
    std::cout << ": " << OneLine(m.text) << " -> "
              << (m.answer == uv::MessageAnswer::Ok ? "OK" : "Cancel") << "\n";
  });
  if (o.runOption > 0) {
    const int run = o.runOption;
    const int source = o.source;
    station.When(uv::VirtualStation::Visible("Frame_RunOption"), [run, source](uv::ScriptedOperator& op) {
      op.Click("Command_Source(" + std::to_string(source) + ")");
      op.Click("Command_RunOption(" + std::to_string(run) + ")");
    });
  }
  error = uv::InstallScenario(scenario, sim, [&](const uv::ScenarioStep& step, bool accepted) {
    std::cout << station.NowText() << "  scenario line " << step.line << ": "
              << OneLine(uv::ScenarioActionText(step)) << (accepted ? "" : " (refused)") << "\n";
  });
  if (!error.empty()) {
    std::cerr << "uvsim: " << o.scenarioFile << ": " << error << "\n";
    return 2;
  }

  const auto wallStart = std::chrono::steady_clock::now();
  const std::string why = sim.Run(o.hours * 3600.0);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

  std::cout << "\nuvsim: stopped (" << why << ") at " << station.NowText() << "\n";
  char wallText[32];
  std::snprintf(wallText, sizeof wallText, "%.2f", wall);
  std::cout << "  virtual time " << station.Now() / 3600.0 << " h (" << station.Now()
            << " s), wall time " << wallText << " s\n";
  PrintSummary(tally, static_cast<int>(station.MessageBoxes().size()), dir);
  return 0;
}
