/*
 * Turns window events into work for one program. Most buttons only leave a command or a choice,
 * which waiting code such as the calibration entry picks up on its next pass, while the Start
 * button and the first activation run their handler directly. The two timers drive the tick count
 * and the scheduler, and closing the window ends the program by an exception.
 */
#include "supervisor/ConsoleHandlers.h"

#include "program/Program.h"
#include "schedule/Scheduler.h"
#include "supervisor/Supervisor.h"

namespace uv {

void ConsoleHandlers::Loaded(int screenWidth, int screenHeight) {
  // Halving the space left over centres the window; a screen smaller than the window gives a
  // negative position.
  p_.console.Console.Move((screenWidth - ConsoleModel::kWindowWidth) / 2,
                          (screenHeight - ConsoleModel::kWindowHeight) / 2);
}

void ConsoleHandlers::Activated() {
  if (activated_) return;
  // Set before the call, so that an activation arriving while the handler is still running does
  // not start it again.
  activated_ = true;
  Command_StartProgram_Click(p_);
}

void ConsoleHandlers::Resized(int width) {
  if (width != ConsoleModel::kWindowWidth) {
    // The model may already hold the right width while the window does not.
    p_.console.Console.SetWidth(width);
    p_.console.Console.SetWidth(ConsoleModel::kWindowWidth);
  }
}

void ConsoleHandlers::Click(Control& control) {
  ConsoleModel& c = p_.console;
  if (&control == &c.Command_StartProgram) {
    Command_StartProgram_Click(p_);
  } else if (&control == &c.Command_CalAccept) {
    OperatorCommand(p_, "Accept");
  } else if (&control == &c.Command_CalAuto) {
    OperatorCommand(p_, "Auto");
  } else if (&control == &c.Command_CalManual) {
    OperatorCommand(p_, "Manual");
  } else if (&control == &c.Command_CalMenu(0) || &control == &c.Command_CalMenu(1)) {
    OperatorCommand(p_, "Logging Menu");
  } else if (&control == &c.Command_SetWavelength) {
    OperatorCommand(p_, "Set Wavelength");
  } else if (control.Name() == "Command_RunOption") {
    // The buttons of a group share one name, so the name finds the group and the index tells which
    // choice was made.
    RunOptionChoice(p_, static_cast<int16_t>(control.Index()));
  } else if (control.Name() == "Command_Source") {
    SourceOptionChoice(p_, static_cast<int16_t>(control.Index()));
  } else if (&control == &c.Command_DisplayStatus) {
    // The caption itself records whether the panel is open, so caption and visibility must change
    // together.
    if (c.Command_DisplayStatus.Caption() == "Show Interrupt Status") {
      c.Command_DisplayStatus.SetCaption("Hide Interrupt Status");
      c.Frame_Status.SetVisible(true);
    } else {
      c.Command_DisplayStatus.SetCaption("Show Interrupt Status");
      c.Frame_Status.SetVisible(false);
    }
  } else if (&control == &c.Exit) {
    Unload();
  }
}

void ConsoleHandlers::DoubleClick(Control& control) {
  if (&control == &p_.console.Text_Wavelength) p_.console.Text_Wavelength.SetText("");
}

void ConsoleHandlers::TimerTick(Control& timer) {
  if (&timer == &p_.console.Timer10MS) {
    ++p_.TickCount;
  } else if (&timer == &p_.console.Timer200MS) {
    ScheduleTick(p_);
  }
}

void ConsoleHandlers::Unload() {
  p_.Zelkor1.PutOpen(0);
  p_.console.Timer200MS.SetEnabled(false);
  p_.console.Timer10MS.SetEnabled(false);
  // The exception unwinds through Click when Exit was pressed, so the driver and timers have to be
  // dealt with before it, and callers must let it pass.
  throw ProgramEnd("the console window was closed");
}

}  // namespace uv
