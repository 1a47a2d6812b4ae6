// uvsim: the logging program in virtual time, headless. It runs the real
// supervisor against the virtual station from a given local date and time,
// in a working directory of its own, and prints what the console shows as it
// changes: the status line, the power-wait line, the information box, new
// run-table lines, the Start button's caption and every message box.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "sim/Simulation.h"

namespace {

struct Options {
  uv::LocalStart start{2026, 12, 21, 6, 0, 0};
  double hours = 24;
  std::string dir;
  std::string modeFile;
  int runOption = 0;
  int source = 0;
};

void Usage() {
  std::cerr << "usage: uvsim [--start YYYY-MM-DDTHH:MM[:SS]] [--hours H] [--dir DIR]\n"
               "             [--mode FILE] [--select RUN,SOURCE]\n"
               "  --start   local date and time the station clock starts at (2026-12-21T06:00)\n"
               "  --hours   how long to run, in virtual hours (24)\n"
               "  --dir     working directory; it is created and must not hold a Mode.Dat\n"
               "            unless --mode is not given (default: a new folder uvsim-N here)\n"
               "  --mode    a Mode.Dat to copy into the working directory first\n"
               "  --select  press Command_RunOption(RUN) and Command_Source(SOURCE) when the\n"
               "            option panels show\n";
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

std::string NewFolder() {
  for (int n = 1; n < 100000; ++n) {
    const std::string name = "uvsim-" + std::to_string(n);
    if (!std::filesystem::exists(name)) return name;
  }
  return "uvsim-run";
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

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!ParseOptions(argc, argv, o, error)) {
    std::cerr << "uvsim: " << error << "\n";
    Usage();
    return 2;
  }
  const std::string dir = o.dir.empty() ? NewFolder() : o.dir;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::cerr << "uvsim: cannot create the working directory " << dir << ": " << ec.message()
              << "\n";
    return 2;
  }
  if (!o.modeFile.empty()) {
    std::filesystem::copy_file(o.modeFile, std::filesystem::path(dir) / "Mode.Dat",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      std::cerr << "uvsim: cannot copy " << o.modeFile << ": " << ec.message() << "\n";
      return 2;
    }
  }

  uv::Simulation sim(o.start, dir);
  uv::VirtualStation& station = sim.station();
  uv::ConsoleModel& console = sim.console();
  std::cout << "uvsim: working directory " << dir << ", start " << station.NowText() << ", "
            << o.hours << " h\n";

  console.AddListener([&](const uv::Control& c, bool) {
    if (&c != &console.Text_LogReport && &c != &console.Text_PowerWait &&
        &c != &console.Text_Info && &c != &console.Command_StartProgram &&
        &c != &console.Text_RunReport) {
      return;
    }
    const std::string when = station.NowText();
    if (&c == &console.Text_LogReport || &c == &console.Text_PowerWait ||
        &c == &console.Text_Info) {
      if (!c.Text().empty()) std::cout << when << "  " << c.Name() << ": " << OneLine(c.Text()) << "\n";
    } else if (&c == &console.Command_StartProgram) {
      std::cout << when << "  Start button: \"" << c.Caption() << "\""
                << (c.Enabled() ? "" : " (disabled)") << "\n";
    } else if (&c == &console.Text_RunReport) {
      // The newest line sits right under the header.
      const std::string& t = c.Text();
      const auto first = t.find("\r\n");
      if (first == std::string::npos) return;
      const auto second = t.find("\r\n", first + 2);
      const std::string newest = t.substr(first + 2, second == std::string::npos
                                                         ? std::string::npos
                                                         : second - first - 2);
      if (!newest.empty()) std::cout << when << "  run table: " << newest << "\n";
    }
  });
  station.OnMessageBox([&](const uv::MessageRecord& m) {
    std::cout << station.NowText() << "  message box \"" << m.title << "\": " << OneLine(m.text)
              << " -> " << (m.answer == uv::MessageAnswer::Ok ? "OK" : "Cancel") << "\n";
  });
  if (o.runOption > 0) {
    const int run = o.runOption;
    const int source = o.source;
    station.When(uv::VirtualStation::Visible("Frame_RunOption"), [run, source](uv::ScriptedOperator& op) {
      op.Click("Command_Source(" + std::to_string(source) + ")");
      op.Click("Command_RunOption(" + std::to_string(run) + ")");
    });
  }

  const auto wallStart = std::chrono::steady_clock::now();
  const std::string why = sim.Run(o.hours * 3600.0);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

  std::cout << "\nuvsim: stopped (" << why << ") at " << station.NowText() << "\n";
  std::cout << "  virtual time " << station.Now() / 3600.0 << " h, wall time " << wall << " s\n";
  std::cout << "  message boxes " << station.MessageBoxes().size() << "\n";
  std::cout << "  files in " << dir << ":\n";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      std::cout << "    " << entry.path().filename().string() << "  " << entry.file_size()
                << " bytes\n";
    }
  }
  return 0;
}
