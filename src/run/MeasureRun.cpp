#include "run/MeasureRun.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "common/Format.h"
#include "console/Panels.h"
#include "hardware/Engine.h"
#include "hardware/GratingDrive.h"
#include "hardware/Homing.h"
#include "hardware/Port.h"
#include "hardware/SampleTables.h"
#include "hardware/ScanSampling.h"
#include "hardware/Statistics.h"
#include "program/Program.h"
#include "program/Waits.h"
#include "run/Diagnostics.h"
#include "run/RunDisplays.h"
#include "schedule/Clock.h"

namespace uv {
namespace {

// A code plus its phase's offset; one that would not fit 16 bits is held at
// 32767 so the result stays a plain hardware fault.
int16_t WithOffset(int code, int offset) {
  return static_cast<int16_t>(std::min(code + offset, 32767));
}

double Mean(const std::vector<double>& values) {
  return values.empty() ? 0.0
                        : std::accumulate(values.begin(), values.end(), 0.0) /
                              static_cast<double>(values.size());
}

class Run {
 public:
  Run(Program& p, InterfaceState& state, RunRecord& record, int16_t& result, int16_t& analogError)
      : p_(p),
        m_(p.settings),
        state_(state),
        record_(record),
        result_(result),
        analogError_(analogError),
        buffers_(p.settings.SpectSize, p.settings.AuxChns) {}

  void Execute() {
    result_ = 0;
    analogError_ = 0;
    p_.lastCentreMiss.reset();
    if (Sequence()) {
      PackRecordHeader(record_, p_, state_, stats_);
    } else if (result_ == -1) {
      int16_t code = 0;
      MoveGratings(p_, state_, 0, m_.WaveDark, 0.0f, 0.0f, code);
      if (code != 0) {
        analogError_ = WithOffset(code, 6500);
        result_ = 5;
      }
    }
    TidyUp();
    ShowDiagnosticErrors();
  }

 private:
  void Report(const char* text) { p_.console.Text_LogReport.SetText(text); }

  bool HatchInUse() const {
    return m_.HatchUsed != 0 && state_.MidnightFlag == 0 && state_.SourceOptionCode < 5;
  }
  // Any FwdOnly other than 0 means one forward scan alone.
  bool ForwardOnly() const { return m_.FwdOnly != 0; }

  // False with result set when the EHT is off or mains power is gone.
  bool StatusOk() {
    ReadStatusBits(p_, state_);
    if (state_.EHTOn == 0) return Fail(2);
    if (state_.Status32 == 0) return Fail(1);
    return true;
  }
  bool RainFree() {
    ReadStatusBits(p_, state_);
    return state_.Status16 == 1 ? Fail(3) : true;
  }
  bool HaltCheck() {
    const bool halt = OperatorHalt(p_);
    state_.HaltRequested = halt ? 1 : 0;
    return halt ? Fail(-1) : true;
  }
  bool Fail(int16_t result) {
    result_ = result;
    return false;
  }
  // A settling wait: mains failing during it ends the run as a failed
  // status check does; a halt ends the wait, and the dark after it then
  // reports the halt.
  bool Settle(float seconds) {
    return WaitInRun(p_, seconds) == RunWaitEnd::MainsFailed ? Fail(1) : true;
  }
  bool Fault(int code, int offset) {
    analogError_ = WithOffset(code, offset);
    return Fail(5);
  }
  // A dark or scan: positive codes are faults of the phase, -1 a halt.
  bool Scanned(int16_t code, int offset) {
    if (code > 0) return Fault(code, offset);
    if (code == -1) return Fail(-1);
    return true;
  }
  bool MoveToDark(int offset) {
    int16_t code = 0;
    MoveGratings(p_, state_, 0, m_.WaveDark, 0.0f, 0.0f, code);
    return code == 0 ? true : Fault(code, offset);
  }
  int16_t Dark() {
    int16_t code = 0;
    ScanSpectrum(p_, state_, 1, m_.WaveDark, 0.0f, buffers_, table_, code);
    return code;
  }
  // A diagnostic file that cannot be written costs the run nothing; the
  // failures are listed on Text_Info when the run ends.
  void Diagnostic(const char* name, const std::string& error) {
    if (!error.empty()) diagnosticErrors_ += std::string("\r\n") + name + " NOT WRITTEN: " + error;
  }
  void ShowDiagnosticErrors() {
    if (diagnosticErrors_.empty()) return;
    Control& info = p_.console.Text_Info;
    const std::string shown = info.Text();
    info.SetText(shown.empty() ? diagnosticErrors_.substr(2) : shown + diagnosticErrors_);
  }
  void DarkTable() {
    count_ = m_.SpectSize;
    BuildDarkTable(p_, table_, count_);
  }

  // The phases in order; each returns false with the result set when the run
  // must end there.
  bool Sequence() {
    Report("STARTING NEW MEASUREMENT RUN");
    if (RunWatcher* w = p_.runWatcher) w->RunStarted(m_.SpectSize);
    p_.console.Frame_AnalogData.SetVisible(true);
    p_.console.Command_DisplayStatus.SetVisible(true);
    return Park() && DarkMoveAndStatus() && Hatch() && FirstDark() && Scans() &&
           SettleAndSecondDark() && NoEHTDark() && ClosingChecks() && CentreCheck();
  }

  // Parks the gratings first when the settings ask for it or they are not
  // known to be ready, with the EHT off during the park when asked.
  bool Park() {
    if (m_.ParkBeforeScan == 0 && state_.GratingsReady) return true;
    if (m_.ParkEHTOff != 0) {
      Report("TURNING EHT OFF");
      state_.EHTEnable = 0;
      WriteControlLatch(p_, state_);
      WaitSeconds(p_, 5.0f);
    }
    Report("PARKING GRATINGS");
    int16_t code = 0;
    InitialiseGratings(p_, state_, code);
    if (code != 0) return Fault(code, 1400);
    // The EHT was switched off for the park; the status check below wants
    // it on, so it is switched on again here as the start-up does.
    if (m_.ParkEHTOff != 0) EnsureEHTOn(p_, state_);
    return true;
  }

  bool DarkMoveAndStatus() { return MoveToDark(1500) && StatusOk(); }

  // Opens the hatch and looks twice for rain; a sun-and-sky run latches
  // the outputs again half a second apart.
  bool Hatch() {
    if (HatchInUse()) {
      state_.Out16 = m_.HatchSwPol != 0 ? 1 : 0;
      WriteControlLatch(p_, state_);
      WaitSeconds(p_, 2.0f);
      if (!RainFree() || !RainFree()) return false;
    }
    if (state_.MidnightFlag == 0 && state_.SourceOptionCode == 1) {
      WriteControlLatch(p_, state_);
      WaitSeconds(p_, 0.5f);
      WriteControlLatch(p_, state_);
    }
    return true;
  }

  bool FirstDark() {
    ShowSampleTiming(p_, state_);
    if (!HaltCheck()) return false;
    DarkTable();
    Report("FIRST DARK MEASUREMENT IN PROGRESS");
    if (!Scanned(Dark(), 2000)) return false;
    if (!StatusOk()) return false;
    stats_.firstDark = DarkRangeStatistics(m_, buffers_.SignalSeries());
    ShowFirstDark(p_, stats_.firstDark);
    if (RunWatcher* w = p_.runWatcher) w->DarkMeasured(1, Mean(buffers_.SignalSeries()));
    if (m_.DeBugSwitch > 1)
      Diagnostic("Dark1.dat", WriteDarkFile(p_, "Dark1.dat", buffers_.SignalSeries(), count_));
    Report("");
    return HaltCheck();
  }

  // The reverse and the forward scan, or the forward scan alone.
  bool Scans() {
    count_ = m_.SpectSize;
    BuildScanTable(p_, state_, table_, count_);
    state_.Out32 = 0;
    WriteControlLatch(p_, state_);
    WaitSeconds(p_, 0.5f);

    for (int16_t direction = -1; direction <= 1; direction += 2) {
      if (!HaltCheck()) return false;
      if (ForwardOnly()) direction = 1;
      if (!Scan(direction)) return false;
    }

    state_.Out32 = 1;
    WriteControlLatch(p_, state_);
    WaitSeconds(p_, 0.5f);
    return HaltCheck();
  }

  // The PMT settles at the dark wavelength for a time that grows with the
  // scans' peak signal; then the second dark.
  bool SettleAndSecondDark() {
    Report("WAITING FOR PMT TO SETTLE");
    DarkTable();
    if (!MoveToDark(5000)) return false;
    StartFreeRun(p_, state_);
    if (!Settle(m_.WaitDark * maxSignal_ / 10.0f)) return false;

    Report("SECOND DARK MEASUREMENT IN PROGRESS");
    if (!Scanned(Dark(), 5500)) return false;
    stats_.secondDark = DarkRangeStatistics(m_, buffers_.SignalSeries());
    ShowSecondDark(p_, stats_.secondDark);
    if (RunWatcher* w = p_.runWatcher) w->DarkMeasured(2, Mean(buffers_.SignalSeries()));
    if (m_.DeBugSwitch >= 2)
      Diagnostic("Dark2.dat", WriteDarkFile(p_, "Dark2.dat", buffers_.SignalSeries(), count_));
    Report("");
    WaitSeconds(p_, 2.0f);
    return StatusOk() && HaltCheck();
  }

  // A dark with the EHT off, when the settings ask for it and always in the
  // midnight run; stats_ starts with the no-EHT dark at -999 throughout.
  bool NoEHTDark() {
    if (m_.EHTOffDark == 0 && state_.MidnightFlag == 0) return true;
    state_.EHTEnable = 0;
    WriteControlLatch(p_, state_);
    Report("WAITING EHT OFF TO SETTLE");
    StartFreeRun(p_, state_);
    if (!Settle(m_.WaitEHT)) return false;
    DarkTable();
    Report("NO-EHT DARK IN PROGRESS");
    if (!Scanned(Dark(), 6000)) return false;
    Report("");
    stats_.noEHTDark = DarkRangeStatistics(m_, buffers_.SignalSeries());
    stats_.noEHTDarkEHT = DarkEHTStatistics(m_, buffers_.Reader(), count_);
    if (m_.DeBugSwitch > 0) p_.console.Text_Info.SetText(NoEHTDarkLine(m_, stats_.noEHTDark));
    if (m_.DeBugSwitch >= 2)
      Diagnostic("EHTOff.dat", WriteDarkFile(p_, "EHTOff.dat", buffers_.SignalSeries(), count_));
    EnsureEHTOn(p_, state_);
    // The status inputs are captured only by interrupts, and switching the
    // EHT on stopped them: without fresh ones the closing check would read
    // the EHT as it was during this dark (off) and fail a sound run.
    StartFreeRun(p_, state_);
    WaitSeconds(p_, 0.2f);
    return true;
  }

  // The last status and rain checks, then the scan file and the scan times.
  bool ClosingChecks() {
    if (!StatusOk()) return false;
    if (HatchInUse() && !RainFree()) return false;

    if (m_.DeBugSwitch >= 2) Diagnostic("SCAN.DAT", WriteScanFile(p_, record_, state_));
    // With DeBugSwitch 0 or below Text_Info keeps what it showed before.
    if (m_.DeBugSwitch > 0) {
      const std::string times = ScanTimesLine(ForwardOnly(), reverseStart_, reverseEnd_,
                                              forwardStart_, forwardEnd_, state_.CentreSerial);
      p_.console.Text_Info.SetText(times);
      if (m_.DeBugSwitch > 1) Diagnostic("Time_Err.DAT", AppendTimeErrorEntry(p_, state_, times));
    }
    return true;
  }

  // The measured centre is the turning point between the scans (the middle
  // of a forward scan alone); it must lie within TimeErrMax of the scheduled
  // one unless TimeErrMax switches the check off.
  bool CentreCheck() {
    const double centre =
        ForwardOnly() ? (forwardStart_ + forwardEnd_) / 2 : (reverseEnd_ + forwardStart_) / 2;
    timeError_ = static_cast<float>(state_.CentreSerial - centre);
    p_.lastCentreMiss = timeError_;
    if (m_.TimeErrMax > 0 && std::fabs(timeError_) > m_.TimeErrMax) {
      ShowCentringAdvice();
      return Fail(4);
    }
    stats_.forwardStart = forwardStart_;
    stats_.reverseStart = reverseStart_;
    return true;
  }

  bool Scan(int16_t direction) {
    const bool forward = direction == 1;
    Report(forward ? "FORWARD SCAN IN PROGRESS" : "REVERSE SCAN IN PROGRESS");
    DateRecord date;
    TimeRecord time;
    ReadClock(p_, date, time, forward ? forwardStart_ : reverseStart_);
    if (RunWatcher* w = p_.runWatcher) w->ScanStarted(direction, FormatTimestamp(date, time));
    int16_t code = 0;
    ScanSpectrum(p_, state_, direction, m_.WaveStart, m_.WaveStep, buffers_, table_, code);
    if (!Scanned(code, forward ? 4000 : 3000)) return false;
    ReadClock(p_, date, time, forward ? forwardEnd_ : reverseEnd_);
    if (!StatusOk()) return false;

    const int column = forward ? 1 : 2;
    maxSignal_ = 0.0f;
    for (int i = 1; i <= m_.SpectSize; ++i) {
      const float value = static_cast<float>(buffers_.Signal(i));
      record_(i, column) = value;
      maxSignal_ = std::max(maxSignal_, value);
    }
    // Odd rows take the forward scan's diode, even rows the reverse scan's.
    for (int i = forward ? 1 : 2; i <= count_; i += 2)
      record_(i, 3) = static_cast<float>(buffers_.Aux(i, 2) * 1000.0);

    ChannelStatistics& channels = forward ? stats_.forward : stats_.reverse;
    channels = ScanChannelStatistics(m_, buffers_.Reader(), count_);
    ShowScanStatistics(p_, direction, channels);
    if (RunWatcher* w = p_.runWatcher)
      w->ScanMeasured(direction, m_.WaveStart, m_.WaveStep, buffers_.SignalSeries());
    Report("");
    return true;
  }

  // A run that missed its centre says by how much, and which PTime would
  // have centred it: the scheduler places a run half its estimate before the
  // centre, and PTime is counted once in that half.
  void ShowCentringAdvice() {
    const float miss = timeError_;
    const std::string line = std::string(kCentreMissedPrefix) + Format(std::fabs(miss), "0.0") +
                             " s " + (miss > 0 ? "EARLY" : "LATE") +
                             ": PTime=" + Format(m_.PTime - miss, "0.0") +
                             " WOULD CENTRE RUNS LIKE THIS ONE";
    ShowInfoLine(p_.console, kCentreMissedPrefix, line);
  }

  void TidyUp() {
    ConsoleModel& c = p_.console;
    if (m_.HatchUsed != 0) {
      state_.Out16 = m_.HatchSwPol != 0 ? 0 : 1;
      WriteControlLatch(p_, state_);
    }
    StartFreeRun(p_, state_);
    WaitSeconds(p_, 5.0f);
    Report("");
    for (Control* frame :
         {&c.Frame_FirstDark, &c.Frame_SecondDark, &c.Frame_FwdStats, &c.Frame_RevStats})
      frame->SetVisible(false);
    for (Control* text :
         {&c.Label_FirstDark, &c.Text_FirstDark, &c.Label_SecondDark, &c.Text_SecondDark,
          &c.Label_FwdStats, &c.Text_FwdStats, &c.Label_RevStats, &c.Text_RevStats})
      text->SetText("");
    ClearAnalogLabels(c);
    c.Frame_AnalogData.SetVisible(false);
    c.Frame_IntSeq.SetVisible(false);
  }

  Program& p_;
  const ModeSettings& m_;
  InterfaceState& state_;
  RunRecord& record_;
  int16_t& result_;
  int16_t& analogError_;
  ScanBuffers buffers_;
  SampleTable table_{};
  int16_t count_ = 0;
  RunStatistics stats_;
  double reverseStart_ = 0.0, reverseEnd_ = 0.0, forwardStart_ = 0.0, forwardEnd_ = 0.0;
  float maxSignal_ = 0.0f;
  float timeError_ = 0.0f;
  std::string diagnosticErrors_;  // each failure after a CR LF
};

}  // namespace

void MeasureRun(Program& p, InterfaceState& state, RunRecord& record, int16_t& result,
                int16_t& analogError) {
  Run(p, state, record, result, analogError).Execute();
}

}  // namespace uv
