// A whole program on the simulated box for the end-to-end tests: the settings
// written to Mode.Dat, the start-ups counted, every status-line text kept, and
// actions hooked to status texts; and a reader of the data files' cells.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/Simulation.h"
#include "support/TempDir.h"

namespace uv::testing {

constexpr const char* kLogHeader = "'Yr  Mn Dy  Hr Mn Sc   SZA   R S      File     Rec#";

// Bytes of a record at the default SpectSize of 825.
constexpr size_t kRecordBytes = 10500;

// Cell (row, col) of record k (from 1) of a data file's bytes, R rows a column.
inline float Cell(const std::string& bytes, int rows, int k, int row, int col) {
  const size_t at = static_cast<size_t>(k - 1) * rows * 12 +
                    (static_cast<size_t>(col - 1) * rows + static_cast<size_t>(row - 1)) * 4;
  uint32_t bits = 0;
  for (int b = 3; b >= 0; --b) bits = (bits << 8) | static_cast<unsigned char>(bytes.at(at + b));
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

struct StationRun {
  // Starts at 10:00 on 21 December 2026 at the default site with these
  // settings and the run option preselected, the sun as the source.
  void Start(const std::string& modeLines, const std::string& runOption = "Immed",
             LocalStart start = {2026, 12, 21, 10, 0, 0}) {
    dir_.Write("Mode.Dat", "RunOption=" + runOption + "\r\nSourceOption=Sun+Sky\r\n" + modeLines);
    sim_ = std::make_unique<Simulation>(start, dir_.str());
    ConsoleModel& c = sim_->console();
    c.AddListener([this, &c](const Control& control, bool) {
      if (&control == &c.Frame_InitElects && control.Visible()) ++startUps_;
      if (&control == &c.Text_LogReport) {
        shown_.push_back(control.Text());
        for (auto& [text, act] : onShown_) {
          if (act && control.Text().find(text) != std::string::npos) std::exchange(act, nullptr)();
        }
      }
    });
  }
  // Acts once, when the status line first shows a text containing text.
  void OnShown(const std::string& text, std::function<void()> act) {
    onShown_.emplace_back(text, std::move(act));
  }
  bool Shown(const std::string& text) const {
    for (const std::string& s : shown_)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> LogLines(const std::string& month = "UVx26DEC") const {
    return CrLfLines(dir_.Read(month + ".LOG"));
  }
  bool NoDataFiles() const {
    for (const std::string& name : dir_.Files())
      if (name.find(".FPN") != std::string::npos) return false;
    return true;
  }

  TempDir dir_;
  std::unique_ptr<Simulation> sim_;
  int startUps_ = 0;
  std::vector<std::string> shown_;
  std::vector<std::pair<std::string, std::function<void()>>> onShown_;
};

}  // namespace uv::testing
