// uvlogger: the logging program. The console window on the desktop station,
// real time, the interface box on a parallel port (--port) or the simulated
// box as the instrument. The window starts operation by itself as soon as it
// is on screen; closing it ends the program.
//
//   uvlogger [--dir DIR] [--offscreen] [--transcript] [--status ADDR:PORT
//            [--status-token-file FILE]] [--port DEVICE] [--mains SOURCE]
//
// Every file the program keeps lies in the working directory (--dir, else
// the current directory). --offscreen runs the window on Qt's offscreen
// platform, for a station without a display. --transcript writes what the
// console shows, as it changes, to standard output. The program's status is
// written to status.json in the working directory and, with --status, served
// over HTTP. Started by a service manager, it reports readiness and sends
// watchdog pings. SIGINT and SIGTERM end it as closing the window does.
// Exit status: 0 when the window was closed or the program was stopped, 1
// when the program failed, 2 on a wrong command line, a missing working
// directory, a status address that cannot be used, or no display.
#include <unistd.h>

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "console/ConsoleModel.h"
#include "console/ConsoleTranscript.h"
#include "console/qt/ConsoleWindow.h"
#include "console/qt/EventBoundary.h"
#include "console/qt/FrameLimiter.h"
#include "console/qt/LastRunWindow.h"
#include "console/qt/QtWindowSystem.h"
#include "console/qt/StatusService.h"
#include "platform/DesktopStation.h"
#include "ppdev/PpdevDriver.h"
#include "program/Program.h"
#include "service/MainsSources.h"
#include "service/ServiceNotifier.h"
#include "service/StopSignals.h"
#include "sim/SimulatedBox.h"
#include "status/StatusKeeper.h"
#include "supervisor/ConsoleHandlers.h"

namespace {

constexpr int kBadStart = 2;

// "19 Sept 2002": the version the window's caption carries.
QString Version() {
  const QString caption = QString::fromLatin1(uv::ConsoleModel::kCaption);
  const QString mark = QStringLiteral("Version: ");
  const auto at = caption.indexOf(mark);
  return at < 0 ? QString() : caption.mid(at + mark.size()).trimmed();
}

void Fail(const QString& line) {
  std::fprintf(stderr, "uvlogger: %s\n", line.toLocal8Bit().constData());
}

// The command line is read before the application object exists (the
// platform must be chosen before it is made, and --help needs no display),
// so the parser has no program name of its own to put into the usage line.
QString Usage(const QCommandLineParser& parser) {
  return parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("uvlogger"));
}

// What cannot be opened when the window system does not start, with the
// way out: "cannot open the display ":99"; use --offscreen ...".
QString NoDisplay() {
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  const QString display = qEnvironmentVariable("DISPLAY");
  const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
  const QString way = QStringLiteral("; use --offscreen to run without one");
  const bool x11 = platform.startsWith(QStringLiteral("xcb"));
  const bool onWayland = platform.startsWith(QStringLiteral("wayland"));
  if (!platform.isEmpty() && !x11 && !onWayland) {
    return QStringLiteral("cannot start the Qt platform \"%1\"").arg(platform);
  }
  if (!onWayland && !display.isEmpty()) {
    return QStringLiteral("cannot open the display \"%1\"").arg(display) + way;
  }
  if (!x11 && !wayland.isEmpty()) {
    return QStringLiteral("cannot open the Wayland display \"%1\"").arg(wayland) + way;
  }
  return QStringLiteral("cannot open a display: %1 is not set")
             .arg(onWayland ? QStringLiteral("WAYLAND_DISPLAY") : QStringLiteral("DISPLAY")) +
         way;
}

// While the application object is made: Qt ends the process with an abort
// when no platform plugin starts (no display, or one nobody answers). That
// one message becomes the program's own line and exit status; every other
// message goes where it would have gone.
QtMessageHandler qtHandler = nullptr;

void PlatformStartMessages(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
  if (type == QtFatalMsg && message.contains(QStringLiteral("platform plugin"))) {
    Fail(NoDisplay());
    std::fflush(stdout);
    _exit(kBadStart);
  }
  if (qtHandler != nullptr) {
    qtHandler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
}

// A working directory named on the command line must exist and be one;
// false after saying what it is not.
bool CheckWorkDir(const QString& dir) {
  std::error_code ec;
  const auto status = std::filesystem::status(dir.toLocal8Bit().toStdString(), ec);
  if (!std::filesystem::exists(status)) {
    Fail(QStringLiteral("the working directory \"%1\" does not exist").arg(dir));
    return false;
  }
  if (!std::filesystem::is_directory(status)) {
    Fail(QStringLiteral("the working directory \"%1\" is not a directory").arg(dir));
    return false;
  }
  return true;
}

// What the command line chose.
struct CommandLine {
  std::string workDir = ".";
  bool offscreen = false;
  bool transcript = false;
  uv::StatusServiceOptions status;
  // --mains, read: where the AC line status comes from.
  std::optional<uv::MainsChoice> mains;
  // --port: the parallel port the interface box is on; "" for the simulated box.
  std::string port;
};

// Reads the command line. An exit status when the program ends here (after
// the help or the version, or a wrong command line or working directory);
// none when it goes on.
std::optional<int> ReadCommandLine(int argc, char** argv, CommandLine& line) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "The logging program of the scanning UV spectroradiometer: the console window on\n"
      "the real clock, with the interface box on a parallel port (--port) or the\n"
      "simulated box as the instrument. Operation starts by itself as soon as the\n"
      "window is shown; closing it ends the program."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Shows this help and exits."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Shows the program's version and exits."));
  const QCommandLineOption dir(
      QStringLiteral("dir"),
      QStringLiteral("The working directory, which must exist: Mode.Dat, the data files, "
                     "the run log and every other file of the program lie there "
                     "(default: the current directory)."),
      QStringLiteral("DIR"));
  const QCommandLineOption offscreen(
      QStringLiteral("offscreen"),
      QStringLiteral("Runs the window on Qt's offscreen platform, without a display; it "
                     "works as on a screen, but nobody sees it."));
  const QCommandLineOption transcript(
      QStringLiteral("transcript"),
      QStringLiteral("Writes what the console shows to standard output as it changes (the "
                     "status line, the Start button, the run table, the information box, "
                     "the next run, message boxes), each line after the local time."));
  const QCommandLineOption status(
      QStringLiteral("status"),
      QStringLiteral("Serves the program's status over HTTP on ADDR:PORT (PORT alone: the "
                     "loopback address): /status.json, /metrics and a status page. Off "
                     "unless given."),
      QStringLiteral("ADDR:PORT"));
  const QCommandLineOption token(
      QStringLiteral("status-token-file"),
      QStringLiteral("A file whose first line is the bearer token every status request "
                     "must carry; give one whenever the status is served beyond loopback."),
      QStringLiteral("FILE"));
  const QCommandLineOption mains(
      QStringLiteral("mains"),
      QStringLiteral("Where the mains status comes from: power-supply (the kernel's first "
                     "supply of type Mains), power-supply:NAME, or nut:UPS@HOST[:PORT] (a "
                     "Network UPS Tools server). Without it mains power counts as present."),
      QStringLiteral("SOURCE"));
  const QCommandLineOption port(
      QStringLiteral("port"),
      QStringLiteral("Drives the interface box on this parallel port (a Linux ppdev device, "
                     "/dev/parport0) instead of the simulated box."),
      QStringLiteral("DEVICE"));
  parser.addOptions({help, version, dir, offscreen, transcript, status, token, mains, port});

  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
    Fail(parser.positionalArguments().isEmpty()
             ? parser.errorText()
             : QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments()[0]));
    std::fputs(Usage(parser).toLocal8Bit().constData(), stderr);
    return kBadStart;
  }
  if (parser.isSet(help)) {
    std::fputs(Usage(parser).toLocal8Bit().constData(), stdout);
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("uvlogger Version: %s\n", Version().toLocal8Bit().constData());
    return 0;
  }
  if (parser.isSet(dir)) {
    if (!CheckWorkDir(parser.value(dir))) return kBadStart;
    line.workDir = parser.value(dir).toLocal8Bit().toStdString();
  }
  line.offscreen = parser.isSet(offscreen);
  line.transcript = parser.isSet(transcript);
  line.status.listen = parser.value(status).toLocal8Bit().toStdString();
  line.status.tokenFile = parser.value(token).toLocal8Bit().toStdString();
  if (!line.status.tokenFile.empty() && line.status.listen.empty()) {
    Fail(QStringLiteral("--status-token-file needs --status"));
    return kBadStart;
  }
  line.port = parser.value(port).toLocal8Bit().toStdString();
  if (parser.isSet(port) && line.port.empty()) {
    Fail(QStringLiteral("--port: no device named"));
    return kBadStart;
  }
  if (parser.isSet(mains)) {
    uv::MainsChoice choice;
    std::string error;
    if (!uv::ParseMainsOption(parser.value(mains).toStdString(), choice, error)) {
      Fail(QStringLiteral("--mains: %1").arg(QString::fromStdString(error)));
      return kBadStart;
    }
    line.mains = choice;
  }
  return std::nullopt;
}

// --offscreen picks Qt's offscreen platform; otherwise a display must be
// named. False after saying there is none.
bool ChoosePlatform(bool offscreen) {
  if (offscreen) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
             qEnvironmentVariableIsEmpty("DISPLAY") &&
             qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    Fail(NoDisplay());
    return false;
  }
  return true;
}

// "2026-12-21 06:00:42.835": the local time a transcript line starts with.
std::string TimeText(const uv::ClockReading& r) {
  const double fraction = r.secondsSinceMidnight - std::floor(r.secondsSinceMidnight);
  const int ms = std::min(999, static_cast<int>(fraction * 1000.0));
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", r.year, r.month, r.day,
                r.hour, r.minute, r.second, ms);
  return text;
}

// Keeps the program's status: status.json at every change, the service
// manager's readiness, watchdog and status line, and the HTTP server when
// asked for. Before the scheduler ticks (the first start-up, a wait for
// mains power) every change of the console is a sign of life too, so a long
// start-up is not taken for a hang.
class StatusWatch {
 public:
  StatusWatch(uv::Program& program, uv::Station& station, const uv::LastRunWindow& lastRun)
      : keeper_(program, "uvlogger"), lastRun_(lastRun) {
    keeper_.OnTick([this, &station] {
      ticking_ = true;
      notifier_.Alive(station.MonotonicSeconds());
    });
    keeper_.OnSnapshot([this, &station](const uv::StatusSnapshot& s, const std::string& json) {
      if (!ticking_ || s.state == uv::StatusState::kWaitingForMains) {
        notifier_.Alive(station.MonotonicSeconds());
      }
      notifier_.Status(s.statusLine.empty() ? s.state : s.state + ": " + s.statusLine);
      if (serving_) service_.Publish(s, json, lastRun_.Scans());
      if (keeper_.LastWriteError() != writeError_) {
        writeError_ = keeper_.LastWriteError();
        if (!writeError_.empty()) {
          std::cerr << "uvlogger: " << uv::kStatusFile << " not written: " << writeError_ << "\n";
        }
      }
    });
  }

  // Starts the HTTP server; false after saying why it cannot.
  bool Serve(const uv::StatusServiceOptions& options) {
    std::string error, warning;
    if (!service_.Start(options, error, warning)) {
      std::cerr << "uvlogger: " << error << "\n";
      return false;
    }
    if (!warning.empty()) std::cerr << "uvlogger: warning: " << warning << "\n";
    std::cout << "uvlogger: status at " << service_.Url() << std::endl;
    serving_ = true;
    return true;
  }
  uv::StatusKeeper& Keeper() { return keeper_; }
  uv::ServiceNotifier& Notifier() { return notifier_; }

 private:
  uv::StatusKeeper keeper_;
  const uv::LastRunWindow& lastRun_;
  uv::ServiceNotifier notifier_;
  uv::StatusService service_;
  bool serving_ = false;
  bool ticking_ = false;
  std::string writeError_;
};

// Makes the application, the program on the desktop station and its window,
// and runs the window until the program ends; the exit status.
int RunWindow(int& argc, char** argv, const CommandLine& line, uv::StopSignals& stop) {
  qtHandler = qInstallMessageHandler(PlatformStartMessages);
  QApplication app(argc, argv);
  qInstallMessageHandler(qtHandler);

  uv::ConsoleModel console;
  uv::EventBoundary boundary;
  uv::QtWindowSystem windows(boundary, console);
  const auto started = std::chrono::steady_clock::now();
  // The mains status from the PC's UPS when one is named, else present.
  std::unique_ptr<uv::MainsSource> mains;
  if (line.mains) {
    std::string error;
    mains = uv::OpenMainsSource(
        *line.mains, [](const std::string& said) { std::cerr << "uvlogger: " << said << "\n"; },
        error);
    if (!mains) {
      Fail(QStringLiteral("--mains: %1").arg(QString::fromStdString(error)));
      return kBadStart;
    }
    std::cerr << "uvlogger: mains power from " << mains->Description() << "\n";
  } else if (!line.port.empty()) {
    std::cerr << "uvlogger: no UPS named (--mains): mains power counts as present\n";
  }
  auto acLine = [&mains] { return mains ? mains->ACLineStatus() : int16_t{1}; };
  uv::DesktopStation station(windows, acLine);
  // The instrument: the interface box on a parallel port, its interrupts
  // served by the driver's thread; or the simulated box on the real clock,
  // which serves its interrupts whenever the program touches it.
  std::unique_ptr<uv::Zelkor> driver;
  uv::SystemPpdev system;
  if (!line.port.empty()) {
    uv::PpdevDriver::Options options;
    options.device = line.port;
    driver = std::make_unique<uv::PpdevDriver>(system, options, [](const std::string& said) {
      std::cerr << "uvlogger: " << said << "\n";
    });
  } else {
    driver = std::make_unique<uv::SimulatedBox>(
        uv::SimulatedBox::Config::Defaults(),
        [started] {
          return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        },
        [&station] { return station.ReadClock(); }, [acLine] { return acLine() != 0; });
  }
  uv::Program program(station, console, *driver);
  program.workDir = line.workDir;
  std::optional<uv::ConsoleTranscript> transcript;
  if (line.transcript) {
    transcript.emplace(
        console, [&station] { return TimeText(station.ReadClock()); }, std::cout);
    windows.OnMessageBox([&transcript](const std::string& title, const std::string& text,
                                       std::optional<bool> answeredOk) {
      transcript->MessageBox(title, text, answeredOk);
    });
  }
  uv::ConsoleHandlers handlers(program);
  uv::ConsoleWindow window(console, handlers, boundary, {});
  windows.SetParentWindow(&window);
  // View > Last run: the spectra of the run in progress, drawn as they are
  // measured.
  auto* lastRun = new uv::LastRunWindow(&window);
  uv::AddViewMenu(window, *lastRun);
  program.runWatcher = &lastRun->Collector();
  // Twenty-five frames a second at most: the creep's step counts change a
  // hundred times a second.
  new uv::FrameLimiter(&window, 40);

  StatusWatch status(program, station, *lastRun);
  if (!line.status.listen.empty() && !status.Serve(line.status)) return kBadStart;
  // A quiet spell's last change is written within a second.
  QTimer statusTimer;
  QObject::connect(&statusTimer, &QTimer::timeout, [&status] { status.Keeper().Poll(); });
  statusTimer.start(500);
  // A stop signal closes the window, from its own event loop.
  stop.OnStop([&window](int) {
    QMetaObject::invokeMethod(
        &window, [&window] { window.close(); }, Qt::QueuedConnection);
  });
  if (stop.Requested()) {
    QMetaObject::invokeMethod(
        &window, [&window] { window.close(); }, Qt::QueuedConnection);
  }
  // Operation starts from the event loop: ready from then on.
  QTimer::singleShot(0, [&status] { status.Notifier().Ready(); });
  // Whatever ends the program, the status says so last.
  struct Ending {
    StatusWatch& status;
    uv::StopSignals& stop;
    ~Ending() {
      stop.OnStop(nullptr);
      status.Notifier().Stopping();
    }
  } ending{status, stop};

  // The window starts operation from the event loop once it is on screen.
  window.show();
  try {
    // A handler that ended the program before the event loop ran.
    if (!boundary.HasPending()) QApplication::exec();
    boundary.RethrowPending();
  } catch (const uv::ProgramEnd& e) {
    status.Keeper().Ended(stop.Requested() ? "stopped by a signal" : e.what());
    return 0;
  } catch (const std::exception& e) {
    status.Keeper().Ended(e.what());
    std::cerr << "uvlogger: " << e.what() << "\n";
    return 1;
  }
  status.Keeper().Ended("the program ended");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any other thread: SIGINT and SIGTERM end the program cleanly.
  uv::StopSignals stop;
  // A file that reaches the file-size limit must fail its write, which the
  // program takes back, not end the process in the middle of a record.
  std::signal(SIGXFSZ, SIG_IGN);
  QCoreApplication::setApplicationName(QStringLiteral("uvlogger"));
  QCoreApplication::setApplicationVersion(Version());
  CommandLine line;
  if (const std::optional<int> status = ReadCommandLine(argc, argv, line)) return *status;
  if (!ChoosePlatform(line.offscreen)) return kBadStart;
  return RunWindow(argc, argv, line, stop);
}
