// The run and source option selection and the calibration data entry, driven
// through the whole program on the virtual station by a scripted operator.
// What the selection stores is read from the scheduler's copy of the state
// record, which the supervisor writes as soon as a selection is complete.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sim/Simulation.h"
#include "supervisor/CalibrationEntry.h"
#include "supervisor/OptionSelection.h"
#include "support/TempDir.h"

namespace uv {
namespace {

using Condition = VirtualStation::Condition;
using Action = VirtualStation::Action;

// What the program showed and stored at one moment.
struct Snap {
  bool taken = false;
  double time = 0;
  std::string caption;
  bool selecting = false;  // both option panels shown
  bool calPanel = false;
  bool intervalBox = false;
  InterfaceState shared;
};

// One program at 10:00 on 21 December 2026, in a fresh directory, with an
// operator script whose steps act one after another.
class Bench {
 public:
  explicit Bench(const std::string& modeDat = "") {
    if (!modeDat.empty()) dir_.Write("Mode.Dat", modeDat);
    sim_ = std::make_unique<Simulation>(LocalStart{2026, 12, 21, 10, 0, 0}, dir_.str());
    // Every entry of the supervisor powers the interface up, showing its panel.
    ConsoleModel& c = sim_->console();
    c.AddListener([this, &c](const Control& control, bool) {
      if (&control == &c.Frame_InitElects && control.Visible()) ++startUps_;
    });
  }

  VirtualStation& station() { return sim_->station(); }
  ConsoleModel& console() { return sim_->console(); }
  const InterfaceState& shared() { return sim_->program().scheduler.Shared; }
  Zelkor& driver() { return sim_->driver(); }
  // The start-up on the simulated box is done well within this many virtual
  // seconds; script times are counted from then.
  static constexpr double kUp = 60;
  std::string Run(double seconds) { return sim_->Run(kUp + seconds); }
  int StartUps() const { return startUps_; }

  // The next step of the script: acts once the previous step has acted and
  // the condition holds.
  void Then(Condition condition, Action action) {
    const int index = armed_++;
    station().When(
        [this, index, condition](const ConsoleModel& c) { return acted_ == index && condition(c); },
        [this, action](ScriptedOperator& op) {
          action(op);
          ++acted_;
        });
  }
  // All steps of the script have acted.
  bool ScriptDone() const { return acted_ == armed_; }

  // Presses a source (0: none) and then a run option on the option panels.
  void Choose(int run, int source) {
    Then(Selecting(), [run, source](ScriptedOperator& op) {
      if (source > 0) {
        EXPECT_TRUE(op.Click("Command_Source(" + std::to_string(source) + ")"));
      }
      EXPECT_TRUE(op.Click("Command_RunOption(" + std::to_string(run) + ")"));
    });
  }
  void Click(Condition condition, const std::string& control) {
    Then(std::move(condition),
         [control](ScriptedOperator& op) { EXPECT_TRUE(op.Click(control)) << control; });
  }
  // Records the moment the next selection is complete.
  void RecordCompletion(Snap& into) {
    Then(Completed(), [this, &into](ScriptedOperator&) { into = Take(); });
  }
  void SnapAt(double t, Snap& into) {
    station().At(kUp + t, [this, &into](ScriptedOperator&) { into = Take(); });
  }

  Snap Take() {
    Snap s;
    s.taken = true;
    s.time = station().Now();
    s.caption = console().Command_StartProgram.Caption();
    s.selecting = console().Frame_RunOption.Shown() && console().Frame_SourceOption.Shown();
    s.calPanel = console().Frame_CalControl.Shown();
    s.intervalBox = console().Frame_SepMin.Shown();
    s.shared = shared();
    return s;
  }

  static Condition Selecting() { return VirtualStation::Visible("Frame_RunOption"); }
  static Condition CalPanel() { return VirtualStation::Visible("Frame_CalControl"); }
  static Condition BoxesUsable() {
    return [](const ConsoleModel& c) { return c.Text_CalResMv.Usable(); };
  }
  // A selection is complete when the Start button offers the menu again, or
  // for run option 6 when the wavelength panel opens.
  static Condition Completed() {
    return [](const ConsoleModel& c) {
      return c.Command_StartProgram.Caption() == "Logging Menu" || c.Frame_SetWaveLength.Shown();
    };
  }

 private:
  testing::TempDir dir_;
  std::unique_ptr<Simulation> sim_;
  int startUps_ = 0;
  int armed_ = 0;
  int acted_ = 0;
};

void ExpectNoCalibrationData(const InterfaceState& s) {
  EXPECT_EQ(s.CalResMv, 0.0f);
  EXPECT_EQ(s.CalResID, 0);
  EXPECT_EQ(s.CalDiodeVolts, 0.0f);
  EXPECT_EQ(s.CalLampVolts, 0.0f);
  EXPECT_EQ(s.CalLampID, 0);
  EXPECT_EQ(s.CalUnitTemp, 0.0f);
  EXPECT_EQ(s.CalUnitID, 0);
  EXPECT_EQ(s.CalPowerSupplyID, 0);
  EXPECT_EQ(s.CalDvmID, 0);
  EXPECT_EQ(s.WhiteCIntFlag, 0);
}

// --- the option selection ---

TEST(OptionSelection, PressesCompleteTheSelection) {
  struct Case {
    const char* what;
    int run, source;
    int16_t runCode, sourceCode;
    const char* caption;
  };
  const Case cases[] = {
      {"Sky, then SZA Only", 4, 2, 4, 2, "Logging Menu"},
      {"Dark, then Time Only", 2, 8, 2, 8, "Logging Menu"},
      // Set WaveL needs no source and drops one that was pressed.
      {"Moon, then Set WaveL", 6, 4, 6, 0, "Stop"},
      {"Set WaveL alone", 6, 0, 6, 0, "Stop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    b.Choose(c.run, c.source);
    Snap done;
    b.RecordCompletion(done);
    b.Run(60);
    ASSERT_TRUE(done.taken);
    EXPECT_EQ(done.shared.RunOptionCode, c.runCode);
    EXPECT_EQ(done.shared.SourceOptionCode, c.sourceCode);
    EXPECT_EQ(done.caption, c.caption);
    EXPECT_FALSE(done.selecting);
    EXPECT_FALSE(done.calPanel);
    EXPECT_FALSE(done.intervalBox);
  }
}

TEST(OptionSelection, ARunOptionAloneKeepsWaitingForASource) {
  Bench b;
  b.Choose(4, 0);
  Snap later;
  b.SnapAt(50, later);
  b.Run(60);
  EXPECT_TRUE(later.selecting);
  EXPECT_EQ(later.caption, "Stop");
  EXPECT_EQ(later.shared.RunOptionCode, 0);
}

// The interval box of a timed series: an interval that is missing or not a
// positive number keeps the selection open; otherwise it is rounded so that
// it divides the hour.
TEST(OptionSelection, TimedSeriesWaitsForAnIntervalAndRoundsIt) {
  struct Case {
    const char* typed;  // null: nothing typed
    bool completes;
    float minutes;
  };
  const Case cases[] = {
      {nullptr, false, 0},         {"7", true, 7.5f}, {"-20", true, 20},
      {"Mins Apart=15", true, 15}, {"90", true, 60},  {"abc", false, 0},
      {"Mins Apart=", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "(nothing)");
    Bench b;
    b.Choose(5, 1);
    Snap before, done;
    b.SnapAt(30, before);
    if (c.typed) {
      const std::string typed = c.typed;
      b.station().At(Bench::kUp + 40, [typed](ScriptedOperator& op) {
        EXPECT_TRUE(op.SetText("Text_SepMin", typed));
      });
    }
    b.RecordCompletion(done);
    b.Run(60);

    // With the box still empty the selection waits, showing the box.
    EXPECT_TRUE(before.selecting);
    EXPECT_TRUE(before.intervalBox);
    EXPECT_EQ(before.shared.RunOptionCode, 0);
    ASSERT_EQ(done.taken, c.completes);
    if (c.completes) {
      EXPECT_GT(done.time, Bench::kUp + 40);
      EXPECT_EQ(done.shared.RunOptionCode, 5);
      EXPECT_EQ(done.shared.SourceOptionCode, 1);
      EXPECT_FLOAT_EQ(done.shared.SepMinutes, c.minutes);
    } else {
      EXPECT_TRUE(b.console().Frame_SepMin.Shown());
      EXPECT_EQ(b.console().Command_StartProgram.Caption(), "Stop");
    }
  }
}

TEST(OptionSelection, SettingsPreselectAtTheFirstSelectionByExactCaption) {
  struct Case {
    const char* modeDat;
    bool completes;
    int16_t runCode, sourceCode;
  };
  const Case cases[] = {
      {"RunOption=SZA+Midday\r\nSourceOption=Sun+Sky\r\n", true, 1, 1},
      {"RunOption=SZAOnly\r\nSourceOption=Sky\r\n", true, 4, 2},
      // The caption's blanks are removed before the comparison.
      {"RunOption=SetWaveL\r\n", true, 6, 0},
      // Letter case matters.
      {"RunOption=sza+midday\r\nSourceOption=Sun+Sky\r\n", false, 0, 0},
      {"RunOption=SZA+Midday\r\nSourceOption=sun+sky\r\n", false, 0, 0},
      // The default 0 names no button.
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modeDat);
    Bench b(c.modeDat);
    Snap done;
    b.RecordCompletion(done);
    b.Run(60);
    ASSERT_EQ(done.taken, c.completes);
    if (c.completes) {
      EXPECT_EQ(done.shared.RunOptionCode, c.runCode);
      EXPECT_EQ(done.shared.SourceOptionCode, c.sourceCode);
    } else {
      EXPECT_TRUE(b.console().Frame_RunOption.Shown());
    }
  }
}

TEST(OptionSelection, PreselectionIsNotRepeatedAfterACompletedSelection) {
  Bench b("RunOption=SZAOnly\r\nSourceOption=Sky\r\n");
  Snap first, again;
  b.RecordCompletion(first);
  b.Click(Bench::Completed(), "Command_StartProgram");  // "Logging Menu"
  b.SnapAt(80, again);
  b.Run(90);
  ASSERT_TRUE(first.taken);
  EXPECT_TRUE(again.selecting);
  EXPECT_EQ(again.caption, "Stop");
  EXPECT_EQ(again.shared.RunOptionCode, 0);
}

TEST(OptionSelection, StopEndsTheSupervisorFromThePanelsAndFromTheCalibrationEntry) {
  struct Case {
    const char* what;
    std::function<void(Bench&)> script;
  };
  const Case cases[] = {
      {"option panels", [](Bench& b) { b.Click(Bench::Selecting(), "Command_StartProgram"); }},
      {"timed series awaiting its interval",
       [](Bench& b) {
         b.Choose(5, 1);
         b.Click(VirtualStation::Visible("Frame_SepMin"), "Command_StartProgram");
       }},
      {"calibration entry",
       [](Bench& b) {
         b.Choose(4, 6);
         b.Click(Bench::CalPanel(), "Command_CalManual");
         b.Click(Bench::BoxesUsable(), "Command_StartProgram");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    c.script(b);
    b.Run(60);
    EXPECT_TRUE(b.ScriptDone());
    EXPECT_EQ(b.console().Command_StartProgram.Caption(), "Start");
    EXPECT_TRUE(b.console().Command_StartProgram.Enabled());
    EXPECT_FALSE(b.console().Timer200MS.Enabled());
    EXPECT_FALSE(b.console().Frame_CalControl.Shown());
    EXPECT_EQ(b.driver().GetOpen(), 0);
    EXPECT_EQ(b.StartUps(), 1);  // ended, not restarted
    EXPECT_EQ(b.shared().RunOptionCode, 0);
  }
}

// --- sources that carry calibration data ---

TEST(CalibrationEntry, CalibrationSourcesAreStoredAfterAcceptWithTheWhiteLampFlag) {
  struct Case {
    const char* what;
    int source;
    int16_t sourceCode, flag;
  };
  const Case cases[] = {
      {"White: FEL", 6, 6, 0},
      {"White: C.Cur", 7, 7, 0},
      {"Experimental", 9, 9, 0},
      {"White: C.Int", 10, 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench b;
    ASSERT_EQ(b.console().Command_Source(c.source).Caption(), c.what);
    b.Choose(4, c.source);
    Snap open, done;
    b.Then(Bench::CalPanel(), [&](ScriptedOperator& op) {
      open = b.Take();
      EXPECT_TRUE(op.Click("Command_CalAccept"));
    });
    b.RecordCompletion(done);
    b.Run(60);
    ASSERT_TRUE(done.taken);
    // The selection waits in the entry: nothing is handed on before Accept.
    EXPECT_EQ(open.caption, "Stop");
    EXPECT_FALSE(open.selecting);
    EXPECT_EQ(open.shared.RunOptionCode, 0);
    EXPECT_EQ(done.shared.RunOptionCode, 4);
    EXPECT_EQ(done.shared.SourceOptionCode, c.sourceCode);
    EXPECT_EQ(done.shared.WhiteCIntFlag, c.flag);
    EXPECT_FALSE(done.calPanel);
    EXPECT_FALSE(done.selecting);
  }
}

TEST(CalibrationEntry, AnotherSourceClearsCalibrationDataOfAnEarlierSelection) {
  Bench b("CalResID=11\r\nCalLampID=12\r\nCalUnitID=13\r\nCalPowerSupplyID=14\r\nCalDvmID=15\r\n");
  b.Choose(4, 10);
  b.Click(Bench::CalPanel(), "Command_CalManual");
  b.Then(Bench::BoxesUsable(), [](ScriptedOperator& op) {
    for (const char* box :
         {"Text_CalResMv", "Text_CalDiodeVolts", "Text_CalLampVolts", "Text_CalUnitTemp"}) {
      EXPECT_TRUE(op.SetText(box, "1.5"));
    }
    EXPECT_TRUE(op.Click("Command_CalAccept"));
  });
  Snap calibrated, sun;
  b.RecordCompletion(calibrated);
  b.Click(Bench::Completed(), "Command_StartProgram");  // "Logging Menu"
  b.Choose(4, 3);
  b.RecordCompletion(sun);
  b.Run(120);

  ASSERT_TRUE(calibrated.taken);
  EXPECT_EQ(calibrated.shared.CalDvmID, 15);
  EXPECT_EQ(calibrated.shared.CalUnitTemp, 1.5f);
  EXPECT_EQ(calibrated.shared.WhiteCIntFlag, 1);
  ASSERT_TRUE(sun.taken);
  EXPECT_EQ(sun.shared.SourceOptionCode, 3);
  ExpectNoCalibrationData(sun.shared);
}

TEST(CalibrationEntry, PanelOpensWithTheSettingsIdentitiesAndLockedBoxes) {
  Bench b("CalResID=-3\r\nCalLampID=12\r\n");
  b.Choose(1, 6);
  ConsoleModel& c = b.console();
  b.Then(Bench::CalPanel(), [&](ScriptedOperator& op) {
    EXPECT_EQ(c.Text_CalLampID.Text(), "12");
    EXPECT_EQ(c.Text_CalResID.Text(), "-3");
    EXPECT_EQ(c.Text_CalUnitID.Text(), "0");
    EXPECT_FALSE(c.Frame_RunOption.Shown());
    EXPECT_FALSE(c.Frame_SourceOption.Shown());
    EXPECT_EQ(c.Text_LogReport.Text(), "WAITING FOR SELECTION OF RUN AND SOURCE OPTIONS");
    // Read-only until "Manual"; "Automatic" cannot be used at all.
    for (const char* box : {"Text_CalResMv", "Text_CalResID", "Text_CalDiodeVolts",
                            "Text_CalLampVolts", "Text_CalLampID", "Text_CalUnitTemp",
                            "Text_CalUnitID", "Text_CalPowerSupplyID", "Text_CalDvmID"}) {
      EXPECT_FALSE(op.SetText(box, "5")) << box;
    }
    EXPECT_FALSE(op.Click("Command_CalAuto"));
    EXPECT_TRUE(op.Click("Command_CalManual"));
  });
  b.Then(Bench::BoxesUsable(), [&](ScriptedOperator& op) {
    EXPECT_TRUE(op.SetText("Text_CalDvmID", "77"));
    EXPECT_FALSE(op.Click("Command_CalAuto"));
    EXPECT_FALSE(c.Command_CalAuto.Enabled());
  });
  b.Run(60);
  EXPECT_TRUE(b.ScriptDone());
  // "Manual" stays the command; the boxes stay usable and "Automatic" off.
  EXPECT_TRUE(c.Text_CalDvmID.Usable());
  EXPECT_FALSE(c.Command_CalAuto.Enabled());
}

// Each box lands in its own field: readings as their leading number,
// identities rounded to the nearest whole number with ties to even; both are
// held within the range of their field.
TEST(CalibrationEntry, ManualEntryStoresEachBoxInItsField) {
  struct Box {
    const char* name;
    const char* typed;  // null: left as the panel showed it
  };
  const Box boxes[] = {
      {"Text_CalResMv", "  2.5 mV"},   {"Text_CalResID", "7.5"},
      {"Text_CalDiodeVolts", nullptr}, {"Text_CalLampVolts", "12.4"},
      {"Text_CalLampID", "6.5"},       {"Text_CalUnitTemp", "1e39"},
      {"Text_CalUnitID", "40000"},     {"Text_CalPowerSupplyID", "-40000"},
      {"Text_CalDvmID", ""},
  };
  Bench b("CalDvmID=9\r\n");
  b.Choose(4, 9);
  b.Click(Bench::CalPanel(), "Command_CalManual");
  b.Then(Bench::BoxesUsable(), [&](ScriptedOperator& op) {
    for (const Box& box : boxes) {
      if (box.typed) {
        EXPECT_TRUE(op.SetText(box.name, box.typed)) << box.name;
      }
    }
    EXPECT_TRUE(op.Click("Command_CalAccept"));
  });
  Snap done;
  b.RecordCompletion(done);
  b.Run(60);
  ASSERT_TRUE(done.taken);
  const InterfaceState& s = done.shared;
  EXPECT_FLOAT_EQ(s.CalResMv, 2.5f);
  EXPECT_EQ(s.CalResID, 8);
  EXPECT_EQ(s.CalDiodeVolts, 0.0f);
  EXPECT_FLOAT_EQ(s.CalLampVolts, 12.4f);
  EXPECT_EQ(s.CalLampID, 6);
  EXPECT_EQ(s.CalUnitTemp, std::numeric_limits<float>::max());
  EXPECT_EQ(s.CalUnitID, 32767);
  EXPECT_EQ(s.CalPowerSupplyID, -32768);
  EXPECT_EQ(s.CalDvmID, 0);
  EXPECT_EQ(s.WhiteCIntFlag, 0);
  EXPECT_EQ(s.SourceOptionCode, 9);
}

TEST(CalibrationEntry, IdentitiesRoundToNearestWithTiesToEven) {
  struct Case {
    const char* typed;
    int16_t stored;
  };
  const Case cases[] = {{"0.5", 0},  {"1.5", 2},         {"2.5", 2},         {"-2.5", -2},
                        {"2.51", 3}, {"32767.4", 32767}, {"32767.6", 32767}, {"-32768.6", -32768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Bench b;
    b.Choose(4, 6);
    b.Click(Bench::CalPanel(), "Command_CalManual");
    const std::string typed = c.typed;
    b.Then(Bench::BoxesUsable(), [typed](ScriptedOperator& op) {
      EXPECT_TRUE(op.SetText("Text_CalLampID", typed));
      EXPECT_TRUE(op.Click("Command_CalAccept"));
    });
    Snap done;
    b.RecordCompletion(done);
    b.Run(60);
    ASSERT_TRUE(done.taken);
    EXPECT_EQ(done.shared.CalLampID, c.stored);
  }
}

TEST(CalibrationEntry, AcceptWithoutManualStoresTheSettingsIdentitiesAndZeroReadings) {
  Bench b("CalResID=11\r\nCalLampID=12\r\nCalUnitID=13\r\nCalPowerSupplyID=14\r\nCalDvmID=15\r\n");
  b.Choose(4, 7);
  b.Click(Bench::CalPanel(), "Command_CalAccept");
  Snap done;
  b.RecordCompletion(done);
  b.Run(60);
  ASSERT_TRUE(done.taken);
  const InterfaceState& s = done.shared;
  EXPECT_EQ(s.CalResID, 11);
  EXPECT_EQ(s.CalLampID, 12);
  EXPECT_EQ(s.CalUnitID, 13);
  EXPECT_EQ(s.CalPowerSupplyID, 14);
  EXPECT_EQ(s.CalDvmID, 15);
  EXPECT_EQ(s.CalResMv, 0.0f);
  EXPECT_EQ(s.CalDiodeVolts, 0.0f);
  EXPECT_EQ(s.CalLampVolts, 0.0f);
  EXPECT_EQ(s.CalUnitTemp, 0.0f);
}

// "Back To Main Menu" stores nothing and starts the whole selection again:
// new presses are needed, and the panel opens afresh with its readings
// emptied and the boxes locked again.
TEST(CalibrationEntry, BackToMainMenuStartsTheSelectionAgain) {
  Bench b;
  b.Choose(4, 6);
  b.Click(Bench::CalPanel(), "Command_CalManual");
  b.Then(Bench::BoxesUsable(), [](ScriptedOperator& op) {
    EXPECT_TRUE(op.SetText("Text_CalResMv", "2.5"));
    EXPECT_TRUE(op.SetText("Text_CalLampID", "44"));
    EXPECT_TRUE(op.Click("Command_CalMenu(0)"));
  });
  Snap back, waiting, done;
  b.Then(Bench::Selecting(), [&](ScriptedOperator&) { back = b.Take(); });
  b.SnapAt(40, waiting);  // no new presses yet: still on the option panels
  b.station().At(Bench::kUp + 45, [](ScriptedOperator& op) {
    EXPECT_TRUE(op.Click("Command_Source(6)"));
    EXPECT_TRUE(op.Click("Command_RunOption(4)"));
  });
  b.Then(Bench::CalPanel(), [&](ScriptedOperator& op) {
    EXPECT_GE(b.station().Now(), Bench::kUp + 45);
    EXPECT_EQ(b.console().Text_CalResMv.Text(), "");
    EXPECT_EQ(b.console().Text_CalLampID.Text(), "0");
    EXPECT_FALSE(b.console().Text_CalResMv.Enabled());
    EXPECT_TRUE(op.Click("Command_CalAccept"));
  });
  b.RecordCompletion(done);
  b.Run(90);

  ASSERT_TRUE(back.taken);
  EXPECT_TRUE(back.selecting);
  EXPECT_FALSE(back.calPanel);
  EXPECT_EQ(back.caption, "Stop");
  // No selection was handed to the scheduler on the way back.
  EXPECT_EQ(back.shared.RunOptionCode, 0);
  EXPECT_EQ(back.shared.SourceOptionCode, 0);
  EXPECT_TRUE(waiting.selecting);
  EXPECT_FALSE(waiting.calPanel);
  ASSERT_TRUE(done.taken);
  EXPECT_EQ(done.shared.SourceOptionCode, 6);
  EXPECT_EQ(done.shared.CalResMv, 0.0f);
  EXPECT_EQ(done.shared.CalLampID, 0);
}

// While the first selection is still to be made, going back from the entry
// makes the preselection again, which leads straight back into a fresh entry.
TEST(CalibrationEntry, BackToMainMenuRepeatsAPreselection) {
  Bench b("RunOption=SZAOnly\r\nSourceOption=White:C.Int\r\n");
  b.Click(Bench::CalPanel(), "Command_CalManual");
  b.Then(Bench::BoxesUsable(), [](ScriptedOperator& op) {
    EXPECT_TRUE(op.SetText("Text_CalResMv", "2.5"));
    EXPECT_TRUE(op.Click("Command_CalMenu(0)"));
  });
  b.Click(
      [](const ConsoleModel& c) {
        return c.Frame_CalControl.Shown() && !c.Text_CalResMv.Enabled() &&
               c.Text_CalResMv.Text().empty();
      },
      "Command_CalAccept");
  Snap done;
  b.RecordCompletion(done);
  b.Run(60);
  ASSERT_TRUE(done.taken);
  EXPECT_EQ(done.shared.RunOptionCode, 4);
  EXPECT_EQ(done.shared.SourceOptionCode, 7);
  EXPECT_EQ(done.shared.WhiteCIntFlag, 1);
  EXPECT_EQ(done.shared.CalResMv, 0.0f);
}

TEST(CalibrationEntry, PowerFailureDuringTheEntryRestartsAndTheSelectionComesBack) {
  Bench b;
  b.Choose(4, 6);
  double failedAt = 0;
  b.Then(Bench::CalPanel(), [&](ScriptedOperator& op) {
    EXPECT_TRUE(op.Click("Command_CalManual"));
    failedAt = b.station().Now() + 1;
    b.station().SetMains(failedAt, false);
    b.station().SetMains(failedAt + 30, true);
  });
  Snap back;
  b.Then(Bench::Selecting(), [&](ScriptedOperator&) { back = b.Take(); });
  b.Run(120);

  ASSERT_TRUE(back.taken);
  EXPECT_GT(back.time, failedAt + 30);
  EXPECT_EQ(b.StartUps(), 2);
  EXPECT_FALSE(back.calPanel);
  EXPECT_EQ(back.caption, "Stop");
  EXPECT_EQ(back.shared.RunOptionCode, 0);
  ExpectNoCalibrationData(back.shared);
}

}  // namespace
}  // namespace uv
