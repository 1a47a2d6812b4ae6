/*
 * Keeps a table of ports by path and of open files by descriptor, and answers each call from the
 * driver out of those tables as a device would, with 0 or more for success and a negative errno
 * for failure. Register requests need a claimed descriptor and end at the connected hardware or at
 * plain values in the port. In real time a ticker thread and the driver's thread take turns
 * through one mutex and a small line state: Raised by the ticker, Taken by PPCLRIRQ, Idle again at
 * the next poll, a close or a timeout.
 */
#include "sim/FakePpdev.h"

#include <linux/ppdev.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace uv {
namespace {

// The fake whose ticker runs on this thread, if any.
thread_local const FakePpdev* tickerOf = nullptr;

}  // namespace

// The ticker uses the members and runs callbacks of the caller, so it must have ended before any
// member is destroyed.
FakePpdev::~FakePpdev() { StopRealTime(); }

void FakePpdev::AddDevice(const std::string& path, const Device& device) {
  const std::lock_guard<std::mutex> guard(lock_);
  ports_[path].device = device;
  // The first device added stands as the connected one until Connect names another, so interrupts
  // have a target even without hardware.
  if (connected_.empty()) connected_ = path;
}

void FakePpdev::Connect(const std::string& path, PortAccess& hardware) {
  const std::lock_guard<std::mutex> guard(lock_);
  // Only the pointer is kept: the hardware belongs to the caller and must live as long as requests
  // can reach it. A path not added before gets a port with default settings here.
  ports_[path].hardware = &hardware;
  connected_ = path;
}

// Expects lock_ to be held. An interrupt for an unclaimed port is dropped, not saved for a later
// claim.
void FakePpdev::Raise() {
  auto it = ports_.find(connected_);
  if (it == ports_.end() || it->second.claimant < 0) return;
  Port& port = it->second;
  ++port.pending;
  if (keepLatencies_) port.raisedAt.push_back(Clock::now());
  raised_.notify_all();
}

void FakePpdev::InterruptRaised() {
  // The mutex is not recursive, so locking it again on the ticker thread would deadlock. The
  // thread-local pointer tells that thread from others, which take the lock below and return
  // without holding the line.
  if (tickerOf == this && tickerGuard_ != nullptr) {
    // Inside the ticker's move of the hardware, which holds the lock.
    Raise();
    HoldLine(*tickerGuard_);
    return;
  }
  const std::lock_guard<std::mutex> guard(lock_);
  Raise();
}

// ---------------------------------------------------------------- real time

void FakePpdev::HoldLine(std::unique_lock<std::mutex>& guard) {
  // Set before the wait lets the lock go, so that a PPCLRIRQ arriving during the wait finds the
  // line raised and can move it to Taken.
  line_ = Line::Raised;
  lineFd_ = -1;
  const double window = window_ ? window_() : 0.0;
  const auto nextConversion = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(window));
  // With no window function, or a window of 0, the deadline is already reached and the line is not
  // held.
  lineMoved_.wait_until(guard, nextConversion,
                        [this] { return line_ != Line::Raised || tickerStop_; });
  if (line_ == Line::Taken) {
    // The service is under way: it ends when the service thread polls
    // again. A safety net only, for a thread that never comes back.
    lineMoved_.wait_for(guard, std::chrono::seconds(10),
                        [this] { return line_ != Line::Taken || tickerStop_; });
  }
  // Only the hold ends here; the port's count stays. If the service missed this interrupt and
  // another follows, its next PPCLRIRQ reads 2.
  line_ = Line::Idle;
}

void FakePpdev::RunInRealTime(std::function<void()> advance, std::chrono::microseconds tick,
                              std::function<double()> window) {
  // A running ticker is joined first: assigning to a std::thread that is still joinable ends the
  // program.
  StopRealTime();
  tick = std::max(tick, std::chrono::microseconds(50));  // never a spinning ticker
  {
    const std::lock_guard<std::mutex> guard(lock_);
    advance_ = std::move(advance);
    window_ = std::move(window);
    tickerStop_ = false;
    tickerRealtime_ = false;
  }
  ticker_ = std::thread([this, tick] {
    // Above the service thread's middle priority, when the process may.
    const int low = sched_get_priority_min(SCHED_FIFO);
    const int high = sched_get_priority_max(SCHED_FIFO);
    sched_param param{};
    // With the Linux range of 1 to 99 this gives 1 + 49 + 1 = 51, one above the middle. A refusal
    // is not an error: the ticker runs on at its ordinary priority and TickerRealtime reports
    // false.
    param.sched_priority = std::min(high, low + (high - low) / 2 + 1);
    const bool realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    // Held for the whole loop except inside the condition variable waits, so advance_ runs with
    // the lock held and must not call a method that takes it, other than InterruptRaised.
    std::unique_lock<std::mutex> guard(lock_);
    tickerRealtime_ = realtime;
    tickerOf = this;
    tickerGuard_ = &guard;
    auto next = Clock::now();
    while (!tickerStop_) {
      if (advance_) advance_();
      // Ticks missed are not made up in a burst. With a tick of 1000 us and an advance that began
      // at 0 and ended at 3500, the next is due at max(1000, 3500) = 3500, and the one after a
      // quick advance at 4500.
      next = std::max(next + tick, Clock::now());
      tickerWake_.wait_until(guard, next, [this] { return tickerStop_; });
    }
    // The pointer leads to a local of this thread, so it is cleared while the lock is still held,
    // before the guard goes.
    tickerGuard_ = nullptr;
    tickerOf = nullptr;
  });
}

void FakePpdev::StopRealTime() {
  {
    // The ticker may be waiting between ticks or holding the line, so both conditions are
    // notified. The lock is let go before the join because the ticker needs it to wake and leave
    // its loop. It does no harm when no ticker runs.
    const std::lock_guard<std::mutex> guard(lock_);
    tickerStop_ = true;
    tickerWake_.notify_all();
    lineMoved_.notify_all();
  }
  if (ticker_.joinable()) ticker_.join();
  const std::lock_guard<std::mutex> guard(lock_);
  // Cleared only after the join, when nothing can be calling them; whatever they captured is
  // released here.
  advance_ = nullptr;
  window_ = nullptr;
}

bool FakePpdev::TickerRealtime() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return tickerRealtime_;
}

// ---------------------------------------------------------------- inspection

int FakePpdev::OpenFiles() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(files_.size());
}

bool FakePpdev::Claimed(const std::string& path) const {
  const std::lock_guard<std::mutex> guard(lock_);
  auto it = ports_.find(path);
  return it != ports_.end() && it->second.claimant >= 0;
}

bool FakePpdev::ClaimedExclusively(const std::string& path) const {
  const std::lock_guard<std::mutex> guard(lock_);
  auto it = ports_.find(path);
  return it != ports_.end() && it->second.claimant >= 0 && it->second.exclusive;
}

int FakePpdev::Pending() const {
  const std::lock_guard<std::mutex> guard(lock_);
  auto it = ports_.find(connected_);
  return it == ports_.end() ? 0 : it->second.pending;
}

void FakePpdev::KeepAccesses(bool on) {
  const std::lock_guard<std::mutex> guard(lock_);
  keepAccesses_ = on;
}

std::vector<FakePpdev::Access> FakePpdev::TakeAccesses() {
  const std::lock_guard<std::mutex> guard(lock_);
  // Leaves an empty list behind, so each call returns just what was recorded since the one before.
  return std::exchange(accesses_, {});
}

void FakePpdev::SetStatus(uint8_t status) {
  const std::lock_guard<std::mutex> guard(lock_);
  // Applies to the ports known now; one added later starts with its defaults.
  for (auto& [path, port] : ports_) port.status = status;
}

void FakePpdev::SetInputLines(uint8_t lines) {
  const std::lock_guard<std::mutex> guard(lock_);
  for (auto& [path, port] : ports_) port.inputLines = lines;
}

void FakePpdev::KeepLatencies(bool on) {
  const std::lock_guard<std::mutex> guard(lock_);
  keepLatencies_ = on;
  // Half-finished measurements are dropped, so that switching on again cannot pair an old raise
  // with a new service. Finished ones stay until they are taken.
  if (!on) {
    for (auto& [path, port] : ports_) {
      port.raisedAt.clear();
      port.awaitingService.reset();
      port.serviceStart.reset();
    }
  }
}

std::vector<double> FakePpdev::TakeLatencies() {
  const std::lock_guard<std::mutex> guard(lock_);
  return std::exchange(latencies_, {});
}

std::vector<double> FakePpdev::TakeServiceTimes() {
  const std::lock_guard<std::mutex> guard(lock_);
  return std::exchange(serviceTimes_, {});
}

void FakePpdev::Record(const char* request, int value) {
  if (keepAccesses_) accesses_.push_back({request, value});
}

// ---------------------------------------------------------------- calls

FakePpdev::File* FakePpdev::FileOf(int fd) {
  auto it = files_.find(fd);
  return it == files_.end() ? nullptr : &it->second;
}

int FakePpdev::Open(const std::string& path) {
  const std::lock_guard<std::mutex> guard(lock_);
  auto it = ports_.find(path);
  if (it == ports_.end()) return -ENOENT;
  if (it->second.device.openError != 0) return -it->second.device.openError;
  // Numbers count up and are not reused, so a descriptor kept after its close gets EBADF instead
  // of reaching a newer file.
  const int fd = nextFd_++;
  files_[fd] = File{path, false};
  return fd;
}

int FakePpdev::Close(int fd) {
  const std::lock_guard<std::mutex> guard(lock_);
  File* file = FileOf(fd);
  if (file == nullptr) return -EBADF;
  Port& port = ports_[file->path];
  // Closing the claiming descriptor also gives up the claim and its pending interrupts; closing
  // another descriptor on the same path leaves both alone.
  if (port.claimant == fd) {
    port.claimant = -1;
    port.pending = 0;
    port.raisedAt.clear();
  }
  files_.erase(fd);
  // The service that took the line can no longer poll on this descriptor, so the ticker is freed
  // now instead of waiting out its safety limit.
  if (lineFd_ == fd) {
    line_ = Line::Idle;
    lineMoved_.notify_all();
  }
  // Wakes a Poll waiting on this descriptor, which then finds the file gone and returns EBADF.
  raised_.notify_all();
  return 0;
}

int FakePpdev::Ioctl(int fd, unsigned long request) {
  const std::lock_guard<std::mutex> guard(lock_);
  File* file = FileOf(fd);
  if (file == nullptr) return -EBADF;
  Port& port = ports_[file->path];
  switch (request) {
    case PPEXCL:
      // Too late once the port is claimed, as the kernel has it.
      if (port.claimant == fd) return file->exclusive ? 0 : -EINVAL;
      file->exclusive = true;
      return 0;
    case PPCLAIM:
      // Claiming again is harmless and keeps the pending count; a fresh claim below starts from 0.
      if (port.claimant == fd) return 0;
      if (port.device.claimError != 0) return -port.device.claimError;
      // The fake does not wait for a holder to let go, as the kernel would.
      if (port.claimant >= 0) return -EBUSY;
      // Another driver stands in the way of an exclusive claim only; a shared one succeeds.
      if (file->exclusive && port.device.otherDriver) return -EBUSY;
      port.claimant = fd;
      port.exclusive = file->exclusive;
      port.pending = 0;
      port.raisedAt.clear();
      return 0;
    case PPRELEASE:
      if (port.claimant != fd) return -EINVAL;
      port.claimant = -1;
      port.pending = 0;
      port.raisedAt.clear();
      return 0;
    default:
      return -ENOTTY;
  }
}

// Expects lock_ to be held, and the pointer is good only under it. The error is set just when null
// is returned.
FakePpdev::Port* FakePpdev::ClaimedPort(int fd, int& error) {
  File* file = FileOf(fd);
  if (file == nullptr) {
    error = -EBADF;
    return nullptr;
  }
  Port& port = ports_[file->path];
  if (port.claimant != fd) {
    error = -EINVAL;  // "claim the port first"
    return nullptr;
  }
  return &port;
}

// Called at the start of each register request, before the hardware is touched; only the first
// after a PPCLRIRQ finds a time waiting. Raised at 0, cleared at 40 us and first register request
// at 55 us gives a latency of 55 us; a poll at 90 us then gives a service time of 35 us.
void FakePpdev::Serviced(Port& port) {
  if (!port.awaitingService) return;
  const auto now = Clock::now();
  latencies_.push_back(std::chrono::duration<double>(now - *port.awaitingService).count());
  port.awaitingService.reset();
  port.serviceStart = now;
}

// The control lines as the hardware sees them: bits 0-4 as written, bit 5
// the direction.
void FakePpdev::ToHardware(Port& port) {
  // For example, control 0x1C with the data lines as inputs reaches the hardware as 0x3C.
  const auto control = static_cast<uint8_t>(port.control | (port.input ? 0x20 : 0));
  if (port.hardware != nullptr) port.hardware->Write(PortAccess::kControl, control);
}

int FakePpdev::Ioctl(int fd, unsigned long request, int* argument) {
  const std::lock_guard<std::mutex> guard(lock_);
  int error = 0;
  Port* port = ClaimedPort(fd, error);
  if (port == nullptr) return error;
  if (argument == nullptr) return -EFAULT;
  switch (request) {
    case PPDATADIR: {
      Serviced(*port);
      const bool input = *argument != 0;
      Record("PPDATADIR", input ? 1 : 0);
      // A repeated direction is recorded but causes no control write to the hardware.
      if (input == port->input) return 0;
      port->input = input;
      ToHardware(*port);
      return 0;
    }
    case PPCLRIRQ:
      *argument = port->pending;
      // Only a request that really takes an interrupt moves the line, and it remembers the
      // descriptor so that Poll can tell whose return ends the service.
      if (port->pending > 0 && line_ == Line::Raised) {
        line_ = Line::Taken;
        lineFd_ = fd;
        lineMoved_.notify_all();
      }
      port->pending = 0;
      if (!port->raisedAt.empty()) {
        // One service answers for all the interrupts counted, so its latency runs from the oldest.
        port->awaitingService = port->raisedAt.front();
        port->raisedAt.clear();
      }
      return 0;
    default:
      return -ENOTTY;
  }
}

int FakePpdev::Ioctl(int fd, unsigned long request, unsigned char* argument) {
  const std::lock_guard<std::mutex> guard(lock_);
  int error = 0;
  Port* port = ClaimedPort(fd, error);
  if (port == nullptr) return error;
  if (argument == nullptr) return -EFAULT;
  PortAccess* hardware = port->hardware;
  switch (request) {
    case PPWDATA:
      Serviced(*port);
      Record("PPWDATA", *argument);
      port->data = *argument;
      if (hardware != nullptr) hardware->Write(PortAccess::kData, *argument);
      return 0;
    case PPRDATA:
      Serviced(*port);
      if (hardware != nullptr) {
        *argument = hardware->Read(PortAccess::kData);
      } else {
        *argument = port->input ? port->inputLines : port->data;
      }
      Record("PPRDATA", *argument);
      return 0;
    case PPRSTATUS:
      Serviced(*port);
      *argument = hardware != nullptr ? hardware->Read(PortAccess::kStatus) : port->status;
      Record("PPRSTATUS", *argument);
      return 0;
    case PPWCONTROL:
      Serviced(*port);
      Record("PPWCONTROL", *argument);
      // Bit 5 is cut off because the direction is set by PPDATADIR alone: a written 0x3C is
      // recorded as such but kept as 0x1C, and PPRCONTROL then reads 0x0C.
      port->control = static_cast<uint8_t>(*argument & 0x1F);
      ToHardware(*port);
      return 0;
    case PPRCONTROL:
      // The kernel's copy of the four control lines it drives.
      Serviced(*port);
      *argument = static_cast<unsigned char>(port->control & 0x0F);
      Record("PPRCONTROL", *argument);
      return 0;
    default:
      return -ENOTTY;
  }
}

int FakePpdev::Poll(int fd, int timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  File* file = FileOf(fd);
  if (file == nullptr) return -EBADF;
  // A copy, because Close may erase the file while the wait below has let the lock go.
  const std::string path = file->path;
  if (line_ == Line::Taken && lineFd_ == fd) {
    line_ = Line::Idle;  // back from the service
    lineMoved_.notify_all();
    Port& port = ports_[path];
    // Empty when the service made no register request or latencies were not kept; no service time
    // is recorded then.
    if (port.serviceStart && keepLatencies_) {
      serviceTimes_.push_back(
          std::chrono::duration<double>(Clock::now() - *port.serviceStart).count());
    }
    port.serviceStart.reset();
  }
  auto ready = [this, fd, &path] {
    auto it = ports_.find(path);
    return FileOf(fd) == nullptr || it == ports_.end() || it->second.pending > 0;
  };
  // A timeout of 0 or less only looks at the count; a negative one does not wait forever.
  if (timeoutMs > 0) raised_.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
  if (FileOf(fd) == nullptr) return -EBADF;
  return ports_[path].pending > 0 ? 1 : 0;
}

std::optional<std::string> FakePpdev::ReadText(const std::string& path) {
  const std::lock_guard<std::mutex> guard(lock_);
  const std::string prefix = "/proc/sys/dev/parport/";
  const std::string suffix = "/irq";
  // The length test makes sure that at least one character is left for the name between prefix and
  // suffix.
  if (path.rfind(prefix, 0) != 0 || path.size() <= prefix.size() + suffix.size() ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  const std::string name = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  for (const auto& [device, port] : ports_) {
    const size_t slash = device.find_last_of('/');
    // The name is matched with the last part of a device path: ".../parport/parport0/irq" finds
    // "/dev/parport0". A path without a slash is compared whole.
    if (device.substr(slash == std::string::npos ? 0 : slash + 1) == name) {
      return port.device.irqText;
    }
  }
  return std::nullopt;
}

int FakePpdev::RaiseToRealtime() {
  // Both settings are atomic, so this is the one call of the driver's that does not take the lock.
  if (refuseRealtime_ != 0) return -refuseRealtime_;
  return systemPriorities_ ? SystemPpdev().RaiseToRealtime() : 0;
}

}  // namespace uv
