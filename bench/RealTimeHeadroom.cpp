// uvheadroom: how fast the converters may run on the real clock before a
// whole scan faults. For each conversion time (the setting IntTimeAds, ms) it
// builds the program as uvlogger does - the desktop station on the system
// clock with real sleeps, the simulated interface box timed by the monotonic
// clock - brings the interface up from cold, then makes whole spectrum scans
// (reverse, then forward) and prints each scan's code, wall time,
// conversions and the process's CPU time. The last line names the fastest
// rate at which the interface came up and every scan ended with code 0, as a
// multiple of the default 500 conversions per second.
//
//   uvheadroom [--ms 2,1,0.5,...] [--scans N] [--cycles fixed|scaled]
//              [--no-floor] [--ring N] [--qt] [--trace]
//
// --cycles scaled (the default) scales IntCycles 4/2/1 with the box's rate so
//   that every scan samples for about 2.2 s; fixed keeps 4/2/1.
// --no-floor lets the simulated converters run at the decimation ratio the
//   program writes even below their smallest ratio (19): a what-if for the
//   program's own loops beyond the converters' limit.
// --ring N gives the driver rings of N slots instead of the box's 1000: a
//   what-if for the rates a longer ring would carry.
// --qt pumps events through a Qt console window (offscreen unless
//   QT_QPA_PLATFORM says otherwise), as uvlogger does; without it the events
//   are pumped by a headless window system that delivers only the console's
//   timers.
// --trace prints the start-up's and the scans' status texts as they change.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/ConsoleModel.h"
#include "hardware/SampleTables.h"
#include "hardware/ScanSampling.h"
#include "hardware/Startup.h"
#include "platform/DesktopStation.h"
#include "program/Program.h"
#include "sim/SimulatedBox.h"
#include "supervisor/ConsoleHandlers.h"

#ifdef UV_HEADROOM_WITH_QT
#include <QApplication>

#include "console/qt/ConsoleWindow.h"
#include "console/qt/EventBoundary.h"
#include "console/qt/QtWindowSystem.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

std::string Fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Window services without a window: pumping delivers the console's timers
// on the real clock (a period from the moment a timer is switched on, late
// ticks coalesced, as a window toolkit does), message boxes are answered OK
// and printed.
class HeadlessWindows : public uv::WindowSystem {
 public:
  void Attach(uv::ConsoleModel& console, uv::ConsoleEvents& events) {
    console_ = &console;
    events_ = &events;
    console.AddListener([this](const uv::Control& c, bool) {
      Timer* t = Find(c);
      if (t == nullptr) return;
      t->enabled = c.Enabled();
      if (t->enabled) t->due = Clock::now() + std::chrono::milliseconds(c.IntervalMilliseconds());
    });
  }

  void PumpEvents() override {
    if (console_ == nullptr) return;
    Deliver(console_->Timer10MS, timer10_);
    Deliver(console_->Timer200MS, timer200_);
  }

  // Sleeps until the first timer falls due or the bound, then delivers.
  void AwaitEvents(double maxSeconds) override {
    auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(maxSeconds > 0 ? maxSeconds : 0));
    for (const Timer* t : {&timer10_, &timer200_}) {
      if (t->enabled && t->due < until) until = t->due;
    }
    std::this_thread::sleep_until(until);
    PumpEvents();
  }

  uv::MessageAnswer MessageBox(const std::string& text, const std::string& title,
                               uv::MessageButtons) override {
    std::cout << "  message box \"" << title << "\": " << text << " -> OK\n";
    return uv::MessageAnswer::Ok;
  }

 private:
  struct Timer {
    bool enabled = false;
    bool inHandler = false;
    Clock::time_point due{};
  };

  Timer* Find(const uv::Control& c) {
    if (console_ == nullptr) return nullptr;
    if (&c == &console_->Timer10MS) return &timer10_;
    if (&c == &console_->Timer200MS) return &timer200_;
    return nullptr;
  }

  void Deliver(uv::Control& timer, Timer& t) {
    if (!t.enabled || t.inHandler || !timer.Enabled()) return;
    const auto now = Clock::now();
    if (now < t.due) return;
    const auto period = std::chrono::milliseconds(timer.IntervalMilliseconds());
    t.due += period;
    if (t.due <= now) t.due = now + period;
    t.inHandler = true;
    events_->TimerTick(timer);
    t.inHandler = false;
  }

  uv::ConsoleModel* console_ = nullptr;
  uv::ConsoleEvents* events_ = nullptr;
  Timer timer10_, timer200_;
};

struct ScanResult {
  int16_t direction = 0;
  int16_t code = 0;
  double wallSeconds = 0;   // the whole call: approach, settling, sampling
  int32_t conversions = 0;  // the table's
  int64_t served = 0;       // interrupts the box served during the call
  double cpuSeconds = 0;    // the process's CPU time during the call
};

struct RateResult {
  float intTimeAds = 0;
  bool priorityRaised = false;
  std::string fatal;
  double startupWallSeconds = 0;
  double boxConversionsPerSecond = 0;      // as the box runs
  double programConversionsPerSecond = 0;  // 1000 / the program's ConversionPeriod (ms)
  int16_t cycles[3] = {0, 0, 0};
  std::vector<ScanResult> scans;
  bool AllGood() const {
    if (!fatal.empty() || scans.empty()) return false;
    return std::all_of(scans.begin(), scans.end(), [](const ScanResult& s) { return s.code == 0; });
  }
};

struct Options {
  std::vector<float> intTimeAdsMs = {2.0f, 1.0f,  0.5f,  0.2f,  0.15f, 0.12f, 0.11f,
                                     0.1f, 0.06f, 0.05f, 0.04f, 0.02f, 0.01f};
  int scans = 2;
  bool scaledCycles = true;
  bool noFloor = false;
  bool qt = false;
  bool trace = false;
  int32_t ring = 0;  // 0: the box's own ring length
};

// The converters' smallest decimation ratio, as the simulated box keeps it.
constexpr int32_t kBoxMinDecimation = 19;

RateResult MeasureRate(float intTimeAds, const Options& options) {
  RateResult r;
  r.intTimeAds = intTimeAds;
  auto config = uv::SimulatedBox::Config::Defaults();
  if (options.ring > 0) config.ringLength = options.ring;

  uv::ConsoleModel console;
  std::unique_ptr<uv::WindowSystem> windows;
  HeadlessWindows* headless = nullptr;
#ifdef UV_HEADROOM_WITH_QT
  uv::EventBoundary boundary;
  uv::QtWindowSystem* qtWindows = nullptr;
  if (options.qt) {
    auto w = std::make_unique<uv::QtWindowSystem>(boundary, console);
    qtWindows = w.get();
    windows = std::move(w);
  }
#endif
  if (!windows) {
    auto w = std::make_unique<HeadlessWindows>();
    headless = w.get();
    windows = std::move(w);
  }

  const auto started = Clock::now();
  uv::DesktopStation station(*windows, [] { return int16_t{1}; });
  uv::SimulatedBox box(
      config, [started] { return SecondsSince(started); },
      [&station] { return station.ReadClock(); }, [] { return true; });
  uv::Program p(station, console, box);
  uv::ConsoleHandlers handlers(p);
  if (headless != nullptr) headless->Attach(console, handlers);
#ifdef UV_HEADROOM_WITH_QT
  // The window shows the console and drives its timers; operation is not
  // started on activation, this program calls the procedures itself.
  std::unique_ptr<uv::ConsoleWindow> window;
  if (qtWindows != nullptr) {
    window = std::make_unique<uv::ConsoleWindow>(console, handlers, boundary,
                                                 uv::ConsoleWindow::Options{true, false});
    qtWindows->SetParentWindow(window.get());
    window->show();
  }
#endif

  if (options.trace) {
    // The start-up's and the scan's texts, with the seconds since the start.
    console.AddListener([&console, started](const uv::Control& c, bool) {
      if (&c != &console.L_StatusLine && &c != &console.Label_Park &&
          &c != &console.Text_InitElects && &c != &console.Label_InitElects)
        return;
      std::cout << "    " << Fixed(SecondsSince(started), 3) << " " << c.Name() << ": "
                << (c.Text().empty() ? c.Caption() : c.Text()) << "\n";
    });
  }

  p.settings = config.settings;
  p.settings.IntTimeAds = intTimeAds;
  p.processHandle = station.CurrentProcess();
  r.priorityRaised = station.SetPriorityClass(p.processHandle, uv::kHighPriorityClass);

  uv::InterfaceState state{};
  for (int k = 1; k <= 31; ++k) state.BitMask(k) = static_cast<int32_t>(1u << (k - 1));
  state.BitMask(32) = static_cast<int32_t>(0x80000000u);

  if (options.noFloor) {
    int32_t decimation = 0;
    float periodMs = 0;
    uv::CommandValue(state, intTimeAds, decimation, periodMs);
    if (decimation > 0 && decimation < kBoxMinDecimation) {
      box.SetRateFactor(static_cast<double>(kBoxMinDecimation) / decimation);
    }
  }

  const auto upStart = Clock::now();
  uv::InitialiseInterface(p, state, r.fatal);
  r.startupWallSeconds = SecondsSince(upStart);
  r.boxConversionsPerSecond = 1.0 / box.ConversionPeriodSeconds();
  r.programConversionsPerSecond =
      state.ConversionPeriod > 0 ? 1000.0 / state.ConversionPeriod : 0.0;
  if (!r.fatal.empty()) return r;

  // IntCycles 4/2/1, or scaled so that every scan samples for about as long
  // as 4/2/1 does at 500 per second.
  const double scale =
      options.scaledCycles ? std::max(1.0, std::round(r.boxConversionsPerSecond / 500.0)) : 1.0;
  const int16_t base[3] = {4, 2, 1};
  for (int i = 0; i < 3; ++i) {
    r.cycles[i] = static_cast<int16_t>(std::min(32767.0, base[i] * scale));
    p.settings.IntCycles(i + 1) = r.cycles[i];
  }
  p.settings.IntCycles(4) = 0;

  uv::SampleTable table{};
  int16_t count = p.settings.SpectSize;
  uv::BuildScanTable(p, state, table, count);
  uv::ScanBuffers buffers(p.settings.SpectSize, p.settings.AuxChns);
  for (int i = 0; i < options.scans; ++i) {
    ScanResult s;
    s.direction = i % 2 == 0 ? -1 : 1;
    s.conversions = uv::ScanConversions(table);
    const int64_t before = box.InterruptsServed();
    const double cpuBefore = CpuSeconds();
    const auto t0 = Clock::now();
    uv::ScanSpectrum(p, state, s.direction, p.settings.WaveStart, p.settings.WaveStep, buffers,
                     table, s.code);
    s.wallSeconds = SecondsSince(t0);
    s.cpuSeconds = CpuSeconds() - cpuBefore;
    s.served = box.InterruptsServed() - before;
    r.scans.push_back(s);
    if (s.code != 0) break;
  }
  box.PutOpen(0);
  return r;
}

bool ParseList(const std::string& text, std::vector<float>& out) {
  out.clear();
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    const float v = std::strtof(item.c_str(), &end);
    if (end == item.c_str() || *end != '\0' || !(v > 0)) return false;
    out.push_back(v);
  }
  return !out.empty();
}

int Usage(const char* why) {
  std::cerr << "uvheadroom: " << why << "\n"
            << "usage: uvheadroom [--ms 2,1,0.5,...] [--scans N] [--cycles fixed|scaled] "
               "[--no-floor] [--ring N] [--qt] [--trace]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ms" && i + 1 < argc) {
      if (!ParseList(argv[++i], options.intTimeAdsMs)) return Usage("bad --ms list");
    } else if (a == "--scans" && i + 1 < argc) {
      options.scans = std::atoi(argv[++i]);
      if (options.scans < 1) return Usage("bad --scans");
    } else if (a == "--cycles" && i + 1 < argc) {
      const std::string v = argv[++i];
      if (v != "fixed" && v != "scaled") return Usage("bad --cycles");
      options.scaledCycles = v == "scaled";
    } else if (a == "--no-floor") {
      options.noFloor = true;
    } else if (a == "--ring" && i + 1 < argc) {
      options.ring = std::atoi(argv[++i]);
      if (options.ring < 100 || options.ring > 32767) return Usage("bad --ring (100..32767)");
    } else if (a == "--trace") {
      options.trace = true;
    } else if (a == "--qt") {
      options.qt = true;
    } else {
      return Usage(("unknown option " + a).c_str());
    }
  }

#ifdef UV_HEADROOM_WITH_QT
  std::unique_ptr<QApplication> app;
  if (options.qt) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app = std::make_unique<QApplication>(argc, argv);
  }
#else
  if (options.qt) return Usage("built without Qt: --qt is not available");
#endif

  std::cout << "uvheadroom: real clock, "
            << (options.qt ? "Qt console window" : "headless window system") << ", "
            << options.scans << " scan(s) per rate, IntCycles "
            << (options.scaledCycles ? "4/2/1 scaled with the rate" : "4/2/1")
            << (options.noFloor ? ", converters without their smallest ratio" : "")
            << (options.ring > 0 ? ", rings of " + std::to_string(options.ring) + " slots" : "")
            << "\n";
  std::cout << "  IntTimeAds ms | box conv/s | x500 | start-up | IntCycles | scan | code |"
               " wall s | conversions | served | CPU %\n";

  std::vector<RateResult> results;
  for (float ms : options.intTimeAdsMs) {
    const RateResult r = MeasureRate(ms, options);
    results.push_back(r);
    const std::string head = "  " + Fixed(ms, 3) + " | " + Fixed(r.boxConversionsPerSecond, 0) +
                             " | " + Fixed(r.boxConversionsPerSecond / 500.0, 2) + " | ";
    if (!r.fatal.empty()) {
      std::cout << head << "FAILED after " << Fixed(r.startupWallSeconds, 1) << " s: " << r.fatal
                << " (program expects " << Fixed(1000.0 / ms, 0) << "/s)\n";
      continue;
    }
    const std::string cycles = std::to_string(r.cycles[0]) + "/" + std::to_string(r.cycles[1]) +
                               "/" + std::to_string(r.cycles[2]);
    for (const ScanResult& s : r.scans) {
      std::cout << head << Fixed(r.startupWallSeconds, 1) << " s | " << cycles << " | "
                << (s.direction < 0 ? "rev" : "fwd") << " | " << s.code << " | "
                << Fixed(s.wallSeconds, 2) << " | " << s.conversions << " | " << s.served << " | "
                << Fixed(100.0 * s.cpuSeconds / s.wallSeconds, 1) << "\n";
    }
    std::cout.flush();
  }

  const RateResult* best = nullptr;
  for (const RateResult& r : results) {
    if (r.AllGood() &&
        (best == nullptr || r.boxConversionsPerSecond > best->boxConversionsPerSecond))
      best = &r;
  }
  const bool raised = !results.empty() && results.front().priorityRaised;
  std::cout << "process priority raised: " << (raised ? "yes" : "no (refused, kept normal)")
            << "\n";
  if (best == nullptr) {
    std::cout << "no rate completed its scans with code 0\n";
    return 1;
  }
  std::cout << "highest rate with code 0: IntTimeAds " << Fixed(best->intTimeAds, 3) << " ms, "
            << Fixed(best->boxConversionsPerSecond, 0)
            << " conversions/s = " << Fixed(best->boxConversionsPerSecond / 500.0, 2)
            << " x 500/s\n";
  return 0;
}
