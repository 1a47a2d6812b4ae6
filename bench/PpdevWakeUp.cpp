// uvwakeup: how soon the ppdev driver's service thread starts serving after
// the port's interrupt, and what share of a CPU it takes, on the real clock:
// the driver with its thread and poll() against the simulated box at the
// port level, through the fake ppdev whose ticker moves the box on. For each
// conversion rate it runs an endless free run (every interrupt served with
// the whole of its port traffic) for a few seconds, with other load on the
// machine, and prints the wake-up latency from the interrupt raised to the
// service's first register request (median, 99th percentile, max), how long
// one service takes (median, first request to the next poll), the thread's
// CPU share, and the interrupts served and lost. Rates go up from
// the default 500 a second, doubling, until one loses interrupts; the last
// line names the highest that lost none.
//
//   uvwakeup [--seconds S] [--load N] [--rates R1,R2,...] [--no-rt]
//
// --load N: N busy threads beside it (default: the machine's CPUs - 1).
// --no-rt: the service thread is refused real-time priority, as for a user
//   without the right (the ticker, standing for the hardware, still asks).
// The service's CPU time includes the simulated box's own work at each
// register request (the conversion's words, the serial line), which a real
// port does in hardware.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/PpdevRigs.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
  double rate = 0;
  int64_t served = 0, lost = 0, raised = 0;
  double median = 0, p99 = 0, max = 0;  // wake-up, microseconds
  double serviceMedian = 0;             // one service's time, microseconds
  double cpuShare = 0;
  int64_t faults = 0;
  bool realtime = false;
  bool kept = false;
};

double Quantile(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  const size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

Result Measure(double rate, double seconds, bool realtime) {
  uv::PpdevRealTime::Options options;
  options.rate = rate;
  options.realtime = realtime;
  options.tick = std::chrono::microseconds(50);
  uv::PpdevRealTime rig(options);
  rig.Open();
  rig.ppdev().KeepLatencies(true);
  rig.Start(-1);
  // The first second settles (threads started, priorities taken).
  std::this_thread::sleep_for(std::chrono::seconds(1));
  rig.ppdev().TakeLatencies();
  const uv::ServiceCounters before = rig.Counters();
  const double cpuBefore = rig.driver().ServiceCpuSeconds();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const uv::ServiceCounters after = rig.Counters();
  const double cpu = rig.driver().ServiceCpuSeconds() - cpuBefore;
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> latencies = rig.ppdev().TakeLatencies();
  std::vector<double> services = rig.ppdev().TakeServiceTimes();
  Result r;
  r.realtime = rig.driver().ServiceRealtime();
  rig.Stop();
  r.rate = rate;
  r.served = int64_t{after.intCount} - before.intCount;
  r.raised = int64_t{after.hwCounter} - before.hwCounter;
  r.lost = int64_t{after.intOverlap} - before.intOverlap;
  for (double& l : latencies) l *= 1e6;
  r.median = Quantile(latencies, 0.5);
  r.p99 = Quantile(latencies, 0.99);
  r.max = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
  for (double& t : services) t *= 1e6;
  r.serviceMedian = Quantile(services, 0.5);
  r.cpuShare = wall > 0 ? cpu / wall : 0;
  r.faults = rig.box().ProtocolFaults();
  // Kept up: every conversion of the span served, none lost, the box content.
  const double expected = rate * wall;
  r.kept = r.lost == 0 && r.faults == 0 && static_cast<double>(r.served) >= 0.95 * expected;
  return r;
}

std::vector<double> ParseList(const std::string& text) {
  std::vector<double> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::atof(item.c_str()));
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 4;
  int load = static_cast<int>(std::thread::hardware_concurrency()) - 1;
  bool realtime = true;
  std::vector<double> rates;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (a == "--load" && i + 1 < argc) {
      load = std::atoi(argv[++i]);
    } else if (a == "--rates" && i + 1 < argc) {
      rates = ParseList(argv[++i]);
    } else if (a == "--no-rt") {
      realtime = false;
    } else {
      std::fprintf(stderr,
                   "usage: uvwakeup [--seconds S] [--load N] [--rates R1,R2,...] [--no-rt]\n");
      return 2;
    }
  }
  load = std::max(load, 0);
  const bool search = rates.empty();
  if (search) rates = {500};

  std::atomic<bool> busy{true};
  std::vector<std::thread> loaders;
  for (int i = 0; i < load; ++i) {
    loaders.emplace_back([&busy] {
      volatile uint64_t x = 0;
      while (busy.load(std::memory_order_relaxed)) x = x + 1;
    });
  }
  std::printf("uvwakeup: %u CPUs, %d busy threads beside it, %.0f s a rate\n",
              std::thread::hardware_concurrency(), load, seconds);
  std::printf("%9s %4s %9s %6s %8s %8s %8s %8s %7s %6s\n", "rate/s", "rt", "served", "lost",
              "med us", "p99 us", "max us", "svc us", "cpu %", "kept");
  double best = 0;
  for (size_t i = 0; i < rates.size(); ++i) {
    const Result r = Measure(rates[i], seconds, realtime);
    std::printf("%9.0f %4s %9lld %6lld %8.1f %8.1f %8.1f %8.1f %7.1f %6s\n", r.rate,
                r.realtime ? "yes" : "no", static_cast<long long>(r.served),
                static_cast<long long>(r.lost), r.median, r.p99, r.max, r.serviceMedian,
                100 * r.cpuShare, r.kept ? "yes" : "no");
    std::fflush(stdout);
    if (r.kept) best = std::max(best, r.rate);
    if (search && r.kept && rates.size() < 12) rates.push_back(2 * rates[i]);
  }
  busy = false;
  for (std::thread& t : loaders) t.join();
  std::printf("highest rate kept up with: %.0f conversions a second\n", best);
  return 0;
}
