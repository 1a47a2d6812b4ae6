// uvshots OUTDIR: draws the console window once for each phase of operation,
// with the panels and sample texts an operator sees in it, and writes
// OUTDIR/<n>-<phase>.png. It needs no display (QT_QPA_PLATFORM=offscreen),
// no instrument and no handlers: it sets the console model directly.
// Exits with 1 when a picture cannot be written, 2 on a wrong command line.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console/ConsoleEvents.h"
#include "console/ConsoleModel.h"
#include "console/Panels.h"
#include "console/qt/ConsoleWindow.h"
#include "console/qt/EventBoundary.h"

namespace {

using uv::ConsoleModel;
using uv::Control;

// Back to a bare window between phases, as the Start handler leaves it.
void Clear(ConsoleModel& m) {
  // All phases draw on the same model and each sets only what it needs, so whatever a stage
  // changes must be undone here or it shows in the next picture. The caption of
  // Command_StartProgram is not reset, so each stage has to set it.
  uv::HideAllPanels(m);
  m.Frame_SepMin.SetVisible(false);
  m.Text_PowerWait.SetVisible(false);
  m.Command_DisplayStatus.SetCaption("Show Interrupt Status");
  m.Text_LogReport.SetText("");
  m.Label_TimeAngle.SetCaption("");
  m.Text_Info.SetText("");
  // Undoes StageStartup, which disables the button. The next line does the same for the run table,
  // which StageRun disables.
  m.Command_StartProgram.SetEnabled(true);
  m.Text_RunReport.SetEnabled(true);
}

// The two arguments are what differs between phases: empty strings leave the next run's time and
// angle blank where no run is planned yet. The fixed samples agree with the newest row of
// ShowRunTable: the centre 12 05 07.3 appears there as 12 05 07, and the angle 20.31 as 020.3.
void ShowTimes(ConsoleModel& m, const std::string& next, const std::string& angleNext) {
  uv::ShowTimeAnglePanel(m);
  m.Text_TimeNext.SetText(next);
  m.Text_TimeCurrent.SetText("2026 12 21  12 01 55.6");
  m.Text_TimeCenter.SetText("2026 12 21  12 05 07.3");
  m.Text_AngleNext.SetText(angleNext);
  m.Text_AngleSZA.SetText("20.31");
  m.Text_AngleAzim.SetText("358.72");
}

// Sets a resting wavelength of 150.00, so a stage that needs another must set it after this call.
// The other readings fit the forward statistics in StageRun: 990.1 against 0990.10, 412.6 against
// 0412.58 and 24.8 against 0024.81.
void ShowAnalog(ConsoleModel& m) {
  m.Frame_AnalogData.SetVisible(true);
  m.L_SigVolts.SetCaption("0.0012345");
  m.L_Wavelength.SetCaption("150.00");
  m.L_Diode.SetCaption("412.6");
  m.L_EHT.SetCaption("990.1");
  m.L_Temperature.SetCaption("24.8");
  m.L_SigStd.SetCaption("0.0000321");
}

void ShowStatus(ConsoleModel& m) {
  m.Command_DisplayStatus.SetVisible(true);
  // The caption has to match the frame: it offers to hide while the frame is open. Clear puts the
  // "Show" caption back for stages that display the button without calling this function.
  m.Command_DisplayStatus.SetCaption("Hide Interrupt Status");
  m.Frame_Status.SetVisible(true);
  const std::pair<Control*, const char*> counters[] = {
      {&m.L_RingPointer, "1024"}, {&m.L_IntEnable, "-1"},   {&m.L_HwCounter, "48213"},
      {&m.L_IntCount, "48213"},   {&m.L_IntOverlap, "0"},   {&m.L_MotorOut, "2048"},
      {&m.L_InputCount, "1023"},  {&m.L_StatusByte, "127"}, {&m.L_Status24, "-1"},
  };
  for (const auto& [label, value] : counters) label->SetCaption(value);
  m.L_StatusLine.SetCaption("Interrupts Enabled");
}

void StageStartup(ConsoleModel& m) {
  m.Command_StartProgram.SetCaption("Start");
  m.Command_StartProgram.SetEnabled(false);
  // The two frames share the first coordinate and lie 840 apart in the second (1560 - 720), so
  // they do not start at the same place. Clear does not move them back.
  m.Frame_InitElects.Move(120, 720);
  m.Frame_InitElects.SetVisible(true);
  m.Label_InitElects.SetCaption("Interface Electronics Initialised");
  m.Text_InitElects.SetText("    Logic power on and DSYNC high for normal operation");
  m.Frame_Park.Move(120, 1560);
  m.Frame_Park.SetVisible(true);
  m.Label_Park.SetCaption("Parking Gratings");
  m.Text_ParkGrat1.SetText("Grating 1 steps, coarse/fine flags:      12  0  1");
  m.Text_ParkGrat2.SetText("Grating 2 steps, coarse/fine flags:     317  1  0");
}

void StageSelection(ConsoleModel& m) {
  m.Command_StartProgram.SetEnabled(true);
  m.Command_StartProgram.SetCaption("Stop");
  ShowTimes(m, "", "");
  m.Text_LogReport.SetText("WAITING FOR SELECTION OF RUN AND SOURCE OPTIONS");
  ShowAnalog(m);
  m.Command_DisplayStatus.SetVisible(true);
  m.Frame_RunOption.SetVisible(true);
  m.Frame_SourceOption.SetVisible(true);
  // The interval entry, as it appears once "Timed Series" is pressed.
  m.Frame_SepMin.SetVisible(true);
  m.Text_SepMin.SetText("15");
}

// Shows the same log text as StageSelection, but with the calibration frame in place of the run
// and source options.
void StageCalibration(ConsoleModel& m) {
  m.Command_StartProgram.SetCaption("Stop");
  ShowTimes(m, "", "");
  m.Text_LogReport.SetText("WAITING FOR SELECTION OF RUN AND SOURCE OPTIONS");
  ShowAnalog(m);
  m.Command_DisplayStatus.SetVisible(true);
  m.Frame_CalControl.SetVisible(true);
  const std::pair<Control*, const char*> boxes[] = {
      {&m.Text_CalResMv, "0"},      {&m.Text_CalResID, "R-07"},
      {&m.Text_CalDiodeVolts, "0"}, {&m.Text_CalLampVolts, "0"},
      {&m.Text_CalLampID, "12"},    {&m.Text_CalUnitTemp, "0"},
      {&m.Text_CalUnitID, "CU-2"},  {&m.Text_CalPowerSupplyID, "PS-41"},
      {&m.Text_CalDvmID, "DVM-3"},
  };
  for (const auto& [box, text] : boxes) {
    box->SetText(text);
    // Clear does not enable these boxes again. That has no effect on the present pictures, because
    // no other stage shows the calibration frame, but a new stage that does would find them
    // disabled.
    box->SetEnabled(false);
  }
}

void StageManual(ConsoleModel& m) {
  m.Command_StartProgram.SetCaption("Stop");
  ShowTimes(m, "", "");
  m.Label_TimeAngle.SetCaption("Manual Setting of Wavelength");
  m.Text_LogReport.SetText("MANUALLY SETTING WAVELENGTH");
  ShowAnalog(m);
  // Replaces the 150.00 that ShowAnalog has just set, so it must stay below that call. It matches
  // the 310 typed into the wavelength box.
  m.L_Wavelength.SetCaption("310.00");
  m.Command_DisplayStatus.SetVisible(true);
  m.Frame_SetWaveLength.SetVisible(true);
  m.Text_DeltaWGrat2.SetText("0.00");
  m.Text_Wavelength.SetText("310");
  m.Text_Wavelength.SetFocus();
}

// The rows run from the newest record to the oldest, 00012 down to 00010. StageWaiting and
// StageRun share this table, so their pictures agree.
void ShowRunTable(ConsoleModel& m) {
  m.Text_RunReport.SetVisible(true);
  m.Text_RunReport.SetText(
      "Yr  Mn Dy  Hr Mn Sc  SZA    R S           File            Rec#\r\n"
      "2026 12 21  12 05 07  020.3  1 1  UVx26DEC.FPN 00012\r\n"
      "2026 12 21  11 55 06  020.4  1 1  UVx26DEC.FPN 00011\r\n"
      "2026 12 21  11 45 07  020.9  1 1  UVx26DEC.FPN 00010\r\n");
}

void StageWaiting(ConsoleModel& m) {
  m.Command_StartProgram.SetCaption("Logging Menu");
  ShowTimes(m, "2026 12 21  12 15 00.0", "25");
  m.Label_TimeAngle.SetCaption(
      "SZA:   0 -  95,  5 deg steps  Time: 1200 - 1330, 10 min steps   Source = Sun + Sky");
  m.Text_LogReport.SetText("WAITING TO START NEXT MEASUREMENT RUN");
  ShowAnalog(m);
  ShowStatus(m);
  ShowRunTable(m);
}

// Keeps the next run's time, angle and schedule caption of StageWaiting, so the two pictures read
// as one session. The interrupt status stays out because ShowStatus is not called.
void StageRun(ConsoleModel& m) {
  m.Command_StartProgram.SetCaption("Halt Run");
  ShowTimes(m, "2026 12 21  12 15 00.0", "25");
  m.Label_TimeAngle.SetCaption(
      "SZA:   0 -  95,  5 deg steps  Time: 1200 - 1330, 10 min steps   Source = Sun + Sky");
  m.Text_LogReport.SetText("FORWARD SCAN IN PROGRESS");
  ShowAnalog(m);
  // Must follow ShowAnalog, which would otherwise set the wavelength back to 150.00. The value
  // 318.50 falls in the third range of the sample timing below, 310.0 to 449.8.
  m.L_Wavelength.SetCaption("318.50");
  m.Frame_IntSeq.SetVisible(true);
  m.Label_IntSeq.SetCaption("Sample Timing\r\nnm    (ms)    nm\r\n");
  m.Text_IntSeq.SetText("285.0 (800) 299.8\r\n300.0 (400) 309.8\r\n310.0 (080) 449.8");
  m.Frame_FirstDark.SetVisible(true);
  m.Label_FirstDark.SetCaption("First Dark Results\r\nIndex    Mean         Std      ");
  m.Text_FirstDark.SetText(
      "020  0.001234  0.000321\r\n050  0.001198  0.000287\r\n100  0.001211  0.000153");
  m.Frame_SecondDark.SetVisible(true);
  m.Label_SecondDark.SetCaption("Second Dark Results\r\nIndex    Mean         Std      ");
  m.Text_SecondDark.SetText(
      "020  0.001241  0.000318\r\n050  0.001203  0.000291\r\n100  0.001207  0.000149");
  m.Frame_RevStats.SetVisible(true);
  m.Label_RevStats.SetCaption("Reverse Scan Statistics\r\n          Mean       Std");
  m.Text_RevStats.SetText(
      "EHT   : 0990.00  001.20\r\nDiode: 0412.61  000.35\r\nDeg C: 0024.80  000.02");
  m.Frame_FwdStats.SetVisible(true);
  m.Label_FwdStats.SetCaption("Forward Scan Statistics\r\n          Mean       Std");
  m.Text_FwdStats.SetText(
      "EHT   : 0990.10  001.10\r\nDiode: 0412.58  000.33\r\nDeg C: 0024.81  000.02");
  ShowRunTable(m);
  m.Text_RunReport.SetEnabled(false);
  m.Text_Info.SetText("Rev/Fwd Start/End Times = -186.2    -51.0     -49.8    85.4   ");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Counted after the application object is made, because QApplication removes the arguments it
  // handles itself: "uvshots -platform offscreen out" leaves an argc of 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: uvshots OUTDIR\n");
    return 2;
  }
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  // mkpath also makes missing parent folders and succeeds when the folder already exists, so a
  // second run writes over the earlier pictures.
  if (!QDir().mkpath(outDir)) {
    std::fprintf(stderr, "uvshots: cannot create %s\n", argv[1]);
    return 1;
  }

  // The model, the handlers and the boundary are declared before the window that is given them, so
  // they are destroyed after it.
  ConsoleModel model;
  uv::IgnoredConsoleEvents handlers;
  uv::EventBoundary boundary;
  uv::ConsoleWindow window(model, handlers, boundary,
                           {.driveTimers = false, .startOnActivation = false});
  window.show();
  // There is no exec() in this program, so events are handled only where processEvents is called.
  // This call deals with those from showing the window before the first phase is set.
  QApplication::processEvents();

  // The first part of each pair becomes the file name, and its leading number keeps the files in
  // the order of the phases.
  const std::vector<std::pair<const char*, std::function<void(ConsoleModel&)>>> phases = {
      {"1-startup", StageStartup},         {"2-selection", StageSelection},
      {"3-calibration", StageCalibration}, {"4-manual", StageManual},
      {"5-waiting", StageWaiting},         {"6-run", StageRun},
  };
  for (const auto& [name, stage] : phases) {
    // The order matters: Clear removes the previous phase, the stage fills the model, and the
    // pending events are handled before Render takes the picture.
    Clear(model);
    stage(model);
    QApplication::processEvents();
    const QString path = QDir(outDir).filePath(QString::fromLatin1(name) + ".png");
    // The first failure ends the program, and pictures written before it stay. A path is printed
    // only after its file was saved, so standard output lists just the finished ones.
    if (!window.Render().save(path, "PNG")) {
      std::fprintf(stderr, "uvshots: cannot write %s\n", path.toLocal8Bit().constData());
      return 1;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
  }
  return 0;
}
