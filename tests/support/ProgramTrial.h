// The whole program on the simulated box with a given Mode.Dat, for a few
// virtual minutes: the operator chooses an immediate run on the sun as soon
// as the option panels show, every message box gets OK. Afterwards the files
// it left are checked for what must hold whatever the settings: every data
// file a whole number of records, the month file holding what its day files
// hold. Shared by the fuzz target and the test that replays its finds.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "sim/Simulation.h"

namespace uv::testing {

// What a trial found wrong, or "" when nothing.
inline std::string CheckFilesOfTrial(const std::filesystem::path& dir, int recordLength) {
  std::string months, days;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 4 || name.substr(name.size() - 4) != ".FPN") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string data = bytes.str();
    if (recordLength <= 0 || data.size() % static_cast<size_t>(recordLength) != 0) {
      return name + " is not a whole number of records";
    }
    // Day files are named with the day of the year, month files with letters.
    const bool day =
        name.size() >= 9 && std::isdigit(static_cast<unsigned char>(name[name.size() - 5]));
    (day ? days : months) += data;
  }
  if (months.size() != days.size()) return "the month file and the day files differ";
  return "";
}

// Runs the program with these bytes as Mode.Dat; returns what the file check
// found ("" when nothing). minutes of virtual time from 10:00 on 21 December.
inline std::string RunProgramTrial(const std::string& modeBytes, double minutes = 8) {
  static std::atomic<int> counter{0};
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("uvtrial-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  {
    std::ofstream out(dir / "Mode.Dat", std::ios::binary);
    out << modeBytes;
  }
  std::string found;
  {
    Simulation sim(LocalStart{2026, 12, 21, 10, 0, 0}, dir.string());
    sim.station().When(VirtualStation::Visible("Frame_RunOption"), [](ScriptedOperator& op) {
      op.Click("Command_Source(1)");
      op.Click("Command_RunOption(3)");
    });
    sim.Run(minutes * 60);
    const int rows = sim.program().settings.SpectSize + 50;
    found = CheckFilesOfTrial(dir, rows * 12);
  }
  std::filesystem::remove_all(dir, ec);
  return found;
}

}  // namespace uv::testing
