// uvlogger: the logging program. The console window on the desktop station,
// real time, the simulated interface box as the instrument, the working
// directory is the current directory. The window
// starts operation when it is first shown; closing it ends the program.
#include <QApplication>
#include <chrono>
#include <csignal>
#include <exception>
#include <iostream>

#include "console/ConsoleModel.h"
#include "console/qt/ConsoleWindow.h"
#include "console/qt/EventBoundary.h"
#include "console/qt/QtWindowSystem.h"
#include "platform/DesktopStation.h"
#include "sim/SimulatedBox.h"
#include "supervisor/ConsoleHandlers.h"
#include "supervisor/Program.h"

int main(int argc, char** argv) {
  // A file that reaches the file-size limit must fail its write, which the
  // program takes back, not end the process in the middle of a record.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);
  QApplication::setApplicationName("uvlogger");

  uv::ConsoleModel console;
  uv::EventBoundary boundary;
  uv::QtWindowSystem windows(boundary, console);
  // The simulated interface box stands in for the instrument on the real
  // clock: it serves its interrupts whenever the program touches it. There
  // is no UPS here, so mains power is always present.
  const auto started = std::chrono::steady_clock::now();
  uv::DesktopStation station(windows, [] { return int16_t{1}; });
  uv::SimulatedBox driver(
      uv::SimulatedBox::Config::Defaults(),
      [started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      },
      [&station] { return station.ReadClock(); }, [] { return true; });
  uv::Program program(station, console, driver);
  uv::ConsoleHandlers handlers(program);
  uv::ConsoleWindow window(console, handlers, boundary, {});
  windows.SetParentWindow(&window);

  window.show();
  try {
    // A handler that ended the program before the event loop ran.
    if (!boundary.HasPending()) QApplication::exec();
    boundary.RethrowPending();
  } catch (const uv::ProgramEnd&) {
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "uvlogger: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
